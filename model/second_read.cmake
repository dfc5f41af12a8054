# Checks the second read hold with spin, every interleaving.
#   cmake -DSPIN=... -DCC=... -DMODEL=second_read.pml -DWORK=<dir> -DWRITERFIRST=ON|OFF -P second_read.cmake
# Reader-first: no error. Writer-first: spin must find the invalid end state,
# the reader and the writer each waiting for the other.
if(WRITERFIRST)
    set(defines "-DWRITERFIRST")
else()
    set(defines "")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/spin.cmake)
run_spin(${MODEL} ${WORK} "${defines}")
if(WRITERFIRST)
    if(NOT out MATCHES "pan:[0-9]+: invalid end state")
        message(FATAL_ERROR "writer-first: no interleaving was found in which the second read hold deadlocks")
    endif()
elseif(NOT out MATCHES "errors: 0\n")
    message(FATAL_ERROR "reader-first: the model has an interleaving that fails")
endif()
