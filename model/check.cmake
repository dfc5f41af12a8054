# Checks the model with spin, every interleaving (no partial-order reduction).
#   cmake -DSPIN=... -DCC=... -DMODEL=pair.pml -DWORK=<dir> -DHOLDS=ON|OFF -P check.cmake
# With the holds, the check must find no error. Without them, it must find the
# assertion violated, and the replayed trail must print a torn sum, 180 or 24.
if(HOLDS)
    set(defines "")
else()
    set(defines "-DNOHOLDS")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/spin.cmake)
run_spin(${MODEL} ${WORK} "${defines}")

if(HOLDS)
    if(NOT out MATCHES "errors: 0\n")
        message(FATAL_ERROR "with the holds, the model has an interleaving that fails")
    endif()
    return()
endif()

if(NOT out MATCHES "assertion violated \\(sum==102\\)")
    message(FATAL_ERROR "without the holds, no interleaving was found that breaks the sum")
endif()
get_filename_component(model ${MODEL} NAME)
execute_process(COMMAND ${SPIN} -t -p ${defines} ${model} WORKING_DIRECTORY ${WORK}
    OUTPUT_VARIABLE out ERROR_VARIABLE out)
message("${out}")
if(NOT out MATCHES "sum = (180|24)\n")
    message(FATAL_ERROR "the trail does not show a sum of 180 or 24")
endif()
