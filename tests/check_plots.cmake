# Draws the pictures from the small fixture in tests/plots/ and checks the
# data files that gnuplot drew them from against the fixture's own figures:
#   cmake -DGNUPLOT=... -DFIXTURE=tests/plots -DWORK=<dir> -DPLOTS=bench/plots.cmake -P check_plots.cmake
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
# Blank lines only part gnuplot's blocks.
function(expect_lines file)
    file(STRINGS ${WORK}/${file} lines REGEX .)
    if(NOT lines STREQUAL ARGN)
        string(REPLACE ";" "\n  " got "${lines}")
        string(REPLACE ";" "\n  " want "${ARGN}")
        set(failures "${failures}${file}:\n  got\n  ${got}\n  wanted\n  ${want}\n" PARENT_SCOPE)
    endif()
endfunction()

# A line of a data file from figures as the fixture writes them.
function(data_line variable)
    set(line "")
    foreach(literal IN LISTS ARGN)
        number(${literal} value)
        string(APPEND line " ${value}")
    endforeach()
    string(STRIP "${line}" line)
    set(${variable} "${line}" PARENT_SCOPE)
endfunction()

# The crossover at the greatest reader count, 3: the median and its spread,
# the sum alone placed at 10 ns.
foreach(kind mutex one_word)
    set(lines_${kind} "")
endforeach()
foreach(row "mutex 10 22770000.0 22400000.0 25220000.0" "mutex 100 4328000.0 3973000.0 4722000.0"
        "mutex 1000 616000.0 545000.0 617000.0" "mutex 10000 72000.0 71000.0 73000.0"
        "mutex 100000 9000.0 9000.0 10000.0"
        "one_word 10 3078656000.0 3011584000.0 3145728000.0" "one_word 100 30072000.0 29992000.0 30344000.0"
        "one_word 1000 3032000.0 2967000.0 3183000.0" "one_word 10000 311000.0 289000.0 313000.0"
        "one_word 100000 30000.0 29000.0 31000.0")
    separate_arguments(fields UNIX_COMMAND "${row}")
    list(POP_FRONT fields kind)
    data_line(line ${fields})
    list(APPEND lines_${kind} "${line}")
endforeach()
expect_lines(crossover_mutex.dat ${lines_mutex})
expect_lines(crossover_one_word.dat ${lines_one_word})

# The sizes at 1000 writes a second, not 100000 nor the 0 of 3 readers, each
# from the row of 2 readers beside the writer, at 8 bytes too, not that of 1:
# the median and its spread; the one word fits 8 bytes alone.
set(lines "")
foreach(row "# mutex" "8 23982000.0 17246000.0 27004000.0" "64 17424000.0 15640000.0 23104000.0"
        "1024 5722000.0 5405000.0 6856000.0" "16384 1056000.0 938000.0 1226000.0"
        "# one word" "8 1933824000.0 1896448000.0 2074624000.0"
        "# no guard" "8 1746944000.0 1699840000.0 2086912000.0" "64 251776000.0 233344000.0 270208000.0"
        "1024 11008000.0 10304000.0 11208000.0" "16384 900000.0 776000.0 962000.0")
    if(NOT row MATCHES "^#")
        separate_arguments(fields UNIX_COMMAND "${row}")
        data_line(row ${fields})
    endif()
    list(APPEND lines "${row}")
endforeach()
expect_lines(crossover_sizes.dat ${lines})
file(READ ${WORK}/sizes.svg svg)
if(NOT svg MATCHES "2 readers together beside a writer of 1000 writes a second")
    string(APPEND failures "sizes.svg does not say the readers and the writes of its data\n")
endif()

# The waits: each kind's bar at its place, then readers, median, longest,
# asks and starved asks, and the bar's label.
expect_lines(waits.dat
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

foreach(picture crossover sizes waits)
    file(READ ${WORK}/${picture}.svg svg)
    if(NOT svg MATCHES "4 processors, a test fixture")
        string(APPEND failures "${picture}.svg does not name the machine of its data\n")
    endif()
endforeach()
if(failures)
    message(FATAL_ERROR "${failures}")
endif()
