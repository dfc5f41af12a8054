# The arrows between crossover's rooms run one way: measure/ and judge/
# include neither each other nor show/, show/ includes no part of
# measure/, judge/ includes no lock header, and no room includes the
# program's own files above them. Run as cmake -DCROSSOVER=<folder> -P.
set(rules
    "measure|judge/|show/|crossover/[a-z_]+\\.hpp"
    "judge|measure/|show/|locks/|crossover/[a-z_]+\\.hpp"
    "show|measure/|locks/|crossover/[a-z_]+\\.hpp")
set(broken "")
foreach(rule IN LISTS rules)
    string(REPLACE "|" ";" parts "${rule}")
    list(POP_FRONT parts room)
    list(JOIN parts "|" forbidden)
    file(GLOB files ${CROSSOVER}/${room}/*.cpp ${CROSSOVER}/${room}/*.hpp)
    foreach(file IN LISTS files)
        file(STRINGS ${file} includes REGEX "^#include \"")
        foreach(line IN LISTS includes)
            if(line MATCHES "(${forbidden})" AND NOT line MATCHES "crossover/records\\.hpp")
                file(RELATIVE_PATH name ${CROSSOVER} ${file})
                string(APPEND broken "${name}: ${line}\n")
            endif()
        endforeach()
    endforeach()
endforeach()
if(broken)
    message(FATAL_ERROR "An include runs against the rooms' arrows:\n${broken}")
endif()
