# cmake -DNM=<nm> -DPROGRAM=<program> -P check_time64.cmake: the program,
# built with 64-bit time on 32-bit x86, calls glibc's 64-bit names of the
# timed asks, and not the 32-bit ones.
execute_process(COMMAND ${NM} -D --undefined-only ${PROGRAM} OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
foreach(name IN ITEMS clockrdlock timedrdlock clockwrlock timedwrlock)
    if(NOT symbols MATCHES "__pthread_rwlock_${name}64")
        message(FATAL_ERROR "${PROGRAM} does not call __pthread_rwlock_${name}64")
    endif()
    if(symbols MATCHES "[ \n]pthread_rwlock_${name}[@\n]")
        message(FATAL_ERROR "${PROGRAM} calls the 32-bit pthread_rwlock_${name}")
    endif()
endforeach()
message(STATUS "${PROGRAM} calls the 64-bit names")
