# Checks the model with spin, every interleaving (no partial-order reduction).
#   cmake -DSPIN=... -DCC=... -DMODEL=pair.pml -DWORK=<dir> -DHOLDS=ON|OFF -P check.cmake
# With the holds, the check must find no error. Without them, it must find the
# assertion violated, and the replayed trail must print a torn sum, 180 or 24.
if(HOLDS)
    set(defines "")
else()
    set(defines "-DNOHOLDS")
endif()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(COPY ${MODEL} DESTINATION ${WORK})
get_filename_component(model ${MODEL} NAME)

function(step)
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK}
        OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE result)
    set(out "${out}" PARENT_SCOPE)
    set(result "${result}" PARENT_SCOPE)
endfunction()

step(${SPIN} -a ${defines} ${model})
if(NOT result EQUAL 0)
    message(FATAL_ERROR "spin -a failed:\n${out}")
endif()
step(${CC} -O2 -DNOREDUCE -o pan pan.c)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "pan.c does not build:\n${out}")
endif()
step(./pan)
message("${out}")

if(HOLDS)
    if(NOT out MATCHES "errors: 0\n")
        message(FATAL_ERROR "with the holds, the model has an interleaving that fails")
    endif()
    return()
endif()

if(NOT out MATCHES "assertion violated \\(sum==102\\)")
    message(FATAL_ERROR "without the holds, no interleaving was found that breaks the sum")
endif()
step(${SPIN} -t -p ${defines} ${model})
message("${out}")
if(NOT out MATCHES "sum = (180|24)\n")
    message(FATAL_ERROR "the trail does not show a sum of 180 or 24")
endif()
