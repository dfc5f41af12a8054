# Draws the two pictures of doc/ from measurements, with gnuplot:
#   cmake -DGNUPLOT=... -DCROSSOVER=<crossover_bench's JSON> -DWAITS=<dir>
#         [-DWRITERWAIT=<writerwait>] -DOUT=<dir> -P plots.cmake
# where <dir> of WAITS holds writerwait's tables for 1, 2 and 4 readers, as
# readers1.txt, readers2.txt and readers4.txt; given WRITERWAIT, they are
# measured first. Nothing here is typed in: every figure drawn comes from
# those files.
foreach(variable GNUPLOT CROSSOVER WAITS OUT)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "plots.cmake needs -D${variable}=...")
    endif()
endforeach()
file(MAKE_DIRECTORY ${OUT} ${WAITS})
set(work ${WAITS})

if(DEFINED WRITERWAIT)
    foreach(readers 1 2 4)
        execute_process(COMMAND ${WRITERWAIT} ${readers} OUTPUT_FILE ${WAITS}/readers${readers}.txt
            RESULT_VARIABLE result)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "writerwait ${readers} failed")
        endif()
    endforeach()
endif()

# The machine, named in both pictures.
cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
file(STRINGS /proc/cpuinfo processor REGEX "^model name" LIMIT_COUNT 1)
string(REGEX REPLACE "^model name[ \t]*:[ \t]*" "" processor "${processor}")
set(machine "${cores} cores, ${processor}")

# The crossover: each benchmark's median reads per second, with one reader's
# beside it, so that gnuplot divides them into the efficiency.
file(READ ${CROSSOVER} json)
string(JSON count LENGTH "${json}" benchmarks)
math(EXPR last "${count} - 1")
set(series "")
foreach(i RANGE ${last})
    string(JSON name GET "${json}" benchmarks ${i} name)
    if(NOT name MATCHES "^BM_(readhold|mutexhold)/hold_ns:([0-9]+)/readers:([0-9]+)/manual_time_median$")
        continue()
    endif()
    set(kind ${CMAKE_MATCH_1})
    set(hold ${CMAKE_MATCH_2})
    set(readers ${CMAKE_MATCH_3})
    string(JSON rate GET "${json}" benchmarks ${i} items_per_second)
    set(rate_${kind}_${hold}_${readers} ${rate})
    list(APPEND series ${kind}_${readers})
    list(APPEND holds_${kind}_${readers} ${hold})
endforeach()
list(REMOVE_DUPLICATES series)
if(NOT series)
    message(FATAL_ERROR "${CROSSOVER} holds no medians: run the benchmark with repetitions")
endif()

# The sum alone has no work to measure its length by: it stands at 10 ns.
set(plotlines "")
set(colours 1 2 4 8)
foreach(entry IN LISTS series)
    string(REGEX MATCH "^([a-z]+)_([0-9]+)$" _ ${entry})
    set(kind ${CMAKE_MATCH_1})
    set(readers ${CMAKE_MATCH_2})
    set(data "")
    foreach(hold IN LISTS holds_${kind}_${readers})
        if(hold EQUAL 0)
            set(x 10)
        else()
            set(x ${hold})
        endif()
        string(APPEND data "${x} ${rate_${kind}_${hold}_${readers}} ${rate_${kind}_${hold}_1} ${readers}\n")
    endforeach()
    file(WRITE ${work}/crossover_${entry}.dat "${data}")
    list(FIND colours ${readers} colour)
    math(EXPR colour "${colour} + 1")
    if(kind STREQUAL "readhold")
        set(style "dt 1")
        set(title "${readers} readers, read hold")
    else()
        set(style "dt 2")
        set(title "${readers} readers, mutex")
    endif()
    if(readers EQUAL 1)
        string(REPLACE "readers" "reader" title "${title}")
    endif()
    string(APPEND plotlines "'${work}/crossover_${entry}.dat' using 1:(\$2/(\$4*\$3)) with linespoints lc ${colour} ${style} lw 2 pt 7 title '${title}', ")
endforeach()
string(REGEX REPLACE ", $" "" plotlines "${plotlines}")

file(WRITE ${work}/crossover.gp "\
set terminal svg size 800,480 dynamic font 'sans,12'
set output '${OUT}/crossover.svg'
set title \"When the read hold pays off\\n${machine}\\ndrawn by: cmake --build --preset bench --target plots\"
set logscale x
set xrange [7:150000]
set yrange [0:1.1]
set xtics ('sum alone' 10, '100 ns' 100, '1 us' 1000, '10 us' 10000, '100 us' 100000)
set xlabel 'work inside each hold'
set ylabel 'efficiency: reads/s with N readers / (N x one reader)'
set key outside right top
set grid
plot ${plotlines}
")

# The writer's waits: median and longest on each lock, from writerwait's rows.
set(data "")
foreach(readers 1 2 4)
    file(STRINGS ${WAITS}/readers${readers}.txt rows REGEX "^(reader-first \\(default\\)|writer-first) ")
    set(line "${readers}")
    foreach(row IN LISTS rows)
        string(REGEX REPLACE "^(reader-first \\(default\\)|writer-first) +" "" numbers "${row}")
        string(REGEX REPLACE " +" ";" numbers "${numbers}")
        list(GET numbers 3 median)
        list(GET numbers 4 longest)
        # A wait under 1 us shows as 1 on the log scale.
        foreach(value median longest)
            if(${value} LESS 1)
                set(${value} 1)
            endif()
        endforeach()
        string(APPEND line " ${median} ${longest}")
    endforeach()
    string(APPEND data "${line}\n")
endforeach()
file(WRITE ${work}/waits.dat "${data}")
file(WRITE ${work}/waits.gp "\
set terminal svg size 800,480 dynamic font 'sans,12'
set output '${OUT}/waits.svg'
set title \"The writer's wait for the write hold, readers holding 10 us each\\n${machine}\\ndrawn by: cmake --build --preset bench --target plots\"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.8 border -1
set logscale y
set yrange [1:5000000]
set ytics ('1 us' 1, '10 us' 10, '100 us' 100, '1 ms' 1000, '10 ms' 10000, '100 ms' 100000, '1 s' 1000000)
set xlabel 'readers'
set ylabel 'wait'
set key outside right top
set grid ytics
plot '${work}/waits.dat' using 2:xtic(1) lc rgb '#e6a0a0' title 'reader-first (default), median', \
     '' using 3 lc rgb '#b03030' title 'reader-first (default), longest', \
     '' using 4 lc rgb '#a0b8e6' title 'writer-first, median', \
     '' using 5 lc rgb '#3050b0' title 'writer-first, longest'
")

foreach(script crossover waits)
    execute_process(COMMAND ${GNUPLOT} ${work}/${script}.gp RESULT_VARIABLE result ERROR_VARIABLE errors)
    if(NOT result EQUAL 0 OR errors MATCHES "warning|error")
        message(FATAL_ERROR "gnuplot failed on ${script}.gp:\n${errors}")
    endif()
    message(STATUS "Drew ${script}.svg")
endforeach()
