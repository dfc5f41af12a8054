# Fails unless PROGRAM's only shared-library dependency is the C library.
execute_process(COMMAND readelf --dynamic ${PROGRAM}
    OUTPUT_VARIABLE dynamic RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "readelf failed on ${PROGRAM}")
endif()
string(REGEX MATCHALL "Shared library: \\[[^]]*\\]" needed "${dynamic}")
if(NOT needed STREQUAL "Shared library: [libc.so.6]")
    message(FATAL_ERROR "${PROGRAM} needs more than libc: ${needed}")
endif()
message(STATUS "${PROGRAM} needs only libc.so.6")
