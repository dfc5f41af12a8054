# Checks the second read hold with spin, every interleaving.
#   cmake -DSPIN=... -DCC=... -DMODEL=secondread.pml -DWORK=<dir> -DWRITERFIRST=ON|OFF -P secondread.cmake
# Reader-first: no error. Writer-first: spin must find the invalid end state,
# the reader and the writer each waiting for the other.
if(WRITERFIRST)
    set(defines "-DWRITERFIRST")
else()
    set(defines "")
endif()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(COPY ${MODEL} DESTINATION ${WORK})
get_filename_component(model ${MODEL} NAME)
foreach(command IN ITEMS "${SPIN};-a;${defines};${model}" "${CC};-O2;-DNOREDUCE;-o;pan;pan.c" "./pan")
    list(REMOVE_ITEM command "")
    execute_process(COMMAND ${command} WORKING_DIRECTORY ${WORK}
        OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE result)
    if(NOT command MATCHES "^\\./pan" AND NOT result EQUAL 0)
        message(FATAL_ERROR "${command} failed:\n${out}")
    endif()
endforeach()
message("${out}")
if(WRITERFIRST)
    if(NOT out MATCHES "pan:[0-9]+: invalid end state")
        message(FATAL_ERROR "writer-first: no interleaving was found in which the second read hold deadlocks")
    endif()
elseif(NOT out MATCHES "errors: 0\n")
    message(FATAL_ERROR "reader-first: the model has an interleaving that fails")
endif()
