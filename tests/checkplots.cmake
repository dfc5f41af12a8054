# Draws the pictures from the small fixture in tests/plots/ and checks the
# data files that gnuplot drew them from against the fixture's own figures:
#   cmake -DGNUPLOT=... -DFIXTURE=tests/plots -DWORK=<dir> -DPLOTS=bench/plots.cmake -P checkplots.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(COPY ${FIXTURE}/readers1.txt ${FIXTURE}/readers2.txt ${FIXTURE}/readers4.txt DESTINATION ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} -DGNUPLOT=${GNUPLOT} -DCROSSOVER=${FIXTURE}/crossover.json
    -DWAITS=${WORK} -DOUT=${WORK} -P ${PLOTS} RESULT_VARIABLE result OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "plots.cmake failed:\n${log}")
endif()

set(failures "")
# A number as the fixture writes it, in the form CMake reads JSON numbers.
function(number literal variable)
    string(JSON value GET "[${literal}]" 0)
    set(${variable} ${value} PARENT_SCOPE)
endfunction()
function(expectlines file)
    file(STRINGS ${WORK}/${file} lines)
    if(NOT lines STREQUAL ARGN)
        string(REPLACE ";" "\n  " got "${lines}")
        string(REPLACE ";" "\n  " want "${ARGN}")
        set(failures "${failures}${file}:\n  got\n  ${got}\n  wanted\n  ${want}\n" PARENT_SCOPE)
    endif()
endfunction()

# The crossover at the greatest reader count, 2: the median and its spread,
# the sum alone placed at 10 ns.
set(expected "")
foreach(kind mutex one_word)
    set(lines_${kind} "")
endforeach()
foreach(row "mutex 10 2.15e+07 1.23e+07 2.16e+07" "mutex 100000 9.5e+03 9.4e+03 9.6e+03"
        "one_word 10 4.03e+08 3.89e+08 4.59e+08" "one_word 100000 1.99e+04 1.98e+04 2e+04")
    separate_arguments(fields UNIX_COMMAND "${row}")
    list(GET fields 0 kind)
    list(GET fields 1 hold)
    set(line "${hold}")
    foreach(index 2 3 4)
        list(GET fields ${index} literal)
        number(${literal} value)
        string(APPEND line " ${value}")
    endforeach()
    list(APPEND lines_${kind} "${line}")
endforeach()
expectlines(crossover_mutex.dat ${lines_mutex})
expectlines(crossover_one_word.dat ${lines_one_word})

# The waits: each kind's bar at its place, then readers, median, longest,
# asks and starved asks, and the bar's label.
expectlines(waits.dat
    "-27 1 4642.0 93343.1 79 0 \"79 asks\""
    "73 1 30.3 65.8 800 0 \"800 asks\""
    "173 1 9.1 201500.0 800 0 \"2 of 800 late\""
    "273 1 0.2 0.7 800 0 \"800 asks\""
    "0 2 229.6 43881.5 173 0 \"173 asks\""
    "100 2 200101 200103 122 67 \"67 of 122 starved\""
    "200 2 8.8 57.5 800 0 \"800 asks\""
    "300 2 0.1 1.0 800 0 \"800 asks\""
    "27 4 657.8 92858.6 133 0 \"133 asks\""
    "127 4 200102 200108 4 4 \"4 of 4 starved\""
    "227 4 9.1 60.5 800 0 \"800 asks\""
    "327 4 0.3 1.1 771 0 \"771 asks\"")

foreach(picture crossover waits)
    file(READ ${WORK}/${picture}.svg svg)
    if(NOT svg MATCHES "2 processors, a test fixture")
        string(APPEND failures "${picture}.svg does not name the machine of its data\n")
    endif()
endforeach()
if(failures)
    message(FATAL_ERROR "${failures}")
endif()
