# run_spin(<model> <work dir> <defines>): checks the model with spin in every
# interleaving (no partial-order reduction), in a fresh work dir, and leaves
# what pan printed in `out`.
function(run_spin model work defines)
    file(REMOVE_RECURSE ${work})
    file(MAKE_DIRECTORY ${work})
    file(COPY ${model} DESTINATION ${work})
    get_filename_component(name ${model} NAME)
    execute_process(COMMAND ${SPIN} -a ${defines} ${name} WORKING_DIRECTORY ${work}
        OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "spin -a failed:\n${log}")
    endif()
    execute_process(COMMAND ${CC} -O2 -DNOREDUCE -o pan pan.c WORKING_DIRECTORY ${work}
        OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "pan.c does not build:\n${log}")
    endif()
    execute_process(COMMAND ./pan WORKING_DIRECTORY ${work} OUTPUT_VARIABLE log ERROR_VARIABLE log)
    message("${log}")
    set(out "${log}" PARENT_SCOPE)
endfunction()
