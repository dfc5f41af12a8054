# Draws the pictures of doc/ from measurements, with gnuplot:
#   cmake -DGNUPLOT=... -DCROSSOVER=<crossover's --out JSON> -DWAITS=<dir>
#         [-DWRITERWAIT=<writerwait>] -DOUT=<dir> -P plots.cmake
# where <dir> of WAITS holds writerwait's tables for 1, 2 and 4 readers, as
# readers1.txt, readers2.txt and readers4.txt; given WRITERWAIT, they are
# measured first. Nothing here is typed in: every figure drawn comes from
# those files, through the data files written beside them (crossover_*.dat,
# waits.dat), which the tests compare with what they were drawn from.
cmake_minimum_required(VERSION 3.25)
foreach(variable GNUPLOT CROSSOVER WAITS OUT)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "plots.cmake needs -D${variable}=...")
    endif()
endforeach()
file(MAKE_DIRECTORY ${OUT} ${WAITS})
set(work ${WAITS})
set(redraw "drawn by: cmake --workflow --preset plots")

if(DEFINED WRITERWAIT)
    foreach(readers 1 2 4)
        execute_process(COMMAND ${WRITERWAIT} ${readers} OUTPUT_FILE ${WAITS}/readers${readers}.txt
            RESULT_VARIABLE result)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "writerwait ${readers} failed")
        endif()
    endforeach()
endif()

# The crossover: every kind's median reads a second at the greatest reader
# count, with the least and the greatest of the windows as the spread.
file(READ ${CROSSOVER} json)
string(JSON machine GET "${json}" machine)
string(JSON repetitions GET "${json}" repetitions)
string(JSON windowns GET "${json}" window_ns)
math(EXPR windowms "${windowns} / 1000000")
# A run that was too busy to measure says so on its picture too. A file
# written before the field existed has none.
string(JSON toobusy ERROR_VARIABLE notoobusy GET "${json}" too_busy)
set(busy_label "")
if(toobusy STREQUAL "ON")
    set(busy_label "set label 1 'the machine was too busy to measure: over a quarter of the windows were marked' at graph 0.5, graph 0.06 center textcolor rgb 'red' noenhanced")
endif()
string(JSON count LENGTH "${json}" rows)
if(count EQUAL 0)
    message(FATAL_ERROR "${CROSSOVER} holds no rows")
endif()
math(EXPR last "${count} - 1")
set(greatest 1)
foreach(i RANGE ${last})
    string(JSON readers GET "${json}" rows ${i} readers)
    if(readers GREATER greatest)
        set(greatest ${readers})
    endif()
endforeach()
set(kinds "")
foreach(i RANGE ${last})
    string(JSON readers GET "${json}" rows ${i} readers)
    if(NOT readers EQUAL greatest)
        continue()
    endif()
    string(JSON kind GET "${json}" rows ${i} kind)
    string(JSON hold GET "${json}" rows ${i} hold_ns)
    string(JSON rate GET "${json}" rows ${i} reads_per_s)
    # A row that no unmarked window supports has no figure to draw.
    if(rate STREQUAL "")
        continue()
    endif()
    string(JSON least GET "${json}" rows ${i} least)
    string(JSON most GET "${json}" rows ${i} greatest)
    string(MAKE_C_IDENTIFIER "${kind}" id)
    if(NOT id IN_LIST kinds)
        list(APPEND kinds ${id})
        set(name_${id} "${kind}")
        set(data_${id} "")
    endif()
    # The sum alone has no work to place it by: it stands at 10 ns.
    if(hold EQUAL 0)
        set(hold 10)
    endif()
    string(APPEND data_${id} "${hold} ${rate} ${least} ${most}\n")
endforeach()
set(plot_lines "")
set(colour 0)
foreach(id IN LISTS kinds)
    math(EXPR colour "${colour} + 1")
    file(WRITE ${work}/crossover_${id}.dat "${data_${id}}")
    # gnuplot has eight colours: past them the lines are dashed.
    math(EXPR dash "(${colour} - 1) / 8 + 1")
    string(APPEND plot_lines "'${work}/crossover_${id}.dat' using 1:2:3:4 with yerrorlines lc ${colour} dt ${dash} lw 2 pt 7 ps 0.6 title '${name_${id}}', ")
endforeach()
string(REGEX REPLACE ", $" "" plot_lines "${plot_lines}")
if(greatest EQUAL 1)
    set(reader_words "1 reader")
else()
    set(reader_words "${greatest} readers")
endif()

file(WRITE ${work}/crossover.gp "\
set terminal svg size 820,560 dynamic font 'sans,12' background rgb 'white'
set output '${OUT}/crossover.svg'
set title \"Reads of the pair a second, ${reader_words} together, under each kind of guard\\nmedian of ${repetitions} windows of ${windowms} ms each, bars from the least to the greatest\\n${machine}\\n${redraw}\" noenhanced
set logscale xy
set xrange [7:150000]
set format y '10^{%L}'
set xtics ('sum alone' 10, '100 ns' 100, '1 us' 1000, '10 us' 10000, '100 us' 100000)
set xlabel 'work inside each read'
set ylabel 'reads a second, all readers'
set key inside top right maxrows 4 font ',10' noenhanced
set grid
${busy_label}
plot ${plot_lines}
")

# The sizes: each kind's median reads a second against the record's size,
# at one write rate, 1000 a second where the run has it, else its least
# above 0; at each size the row with the most readers at that rate, so that
# 8 bytes stands beside the writer as the larger sizes do. A file written
# before the mixed rows existed has none, and draws no sizes picture.
set(scripts crossover)
set(size_kinds "")
string(JSON mixedcount ERROR_VARIABLE nomixed LENGTH "${json}" mixed_rows)
if(nomixed OR mixedcount EQUAL 0)
    message(STATUS "${CROSSOVER} holds no mixed_rows, from a run before they existed: no sizes.svg")
else()
    math(EXPR last "${mixedcount} - 1")
    set(writes "")
    foreach(i RANGE ${last})
        string(JSON rate GET "${json}" mixed_rows ${i} writes_per_s)
        if(rate GREATER 0 AND (writes STREQUAL "" OR rate EQUAL 1000 OR (NOT writes EQUAL 1000 AND rate LESS writes)))
            set(writes ${rate})
        endif()
    endforeach()
    set(sizes "")
    foreach(i RANGE ${last})
        string(JSON rate GET "${json}" mixed_rows ${i} writes_per_s)
        if(writes STREQUAL "" OR NOT rate EQUAL writes)
            continue()
        endif()
        string(JSON bytes GET "${json}" mixed_rows ${i} bytes)
        string(JSON readers GET "${json}" mixed_rows ${i} readers)
        if(NOT bytes IN_LIST sizes)
            list(APPEND sizes ${bytes})
            set(most_${bytes} ${readers})
        elseif(readers GREATER most_${bytes})
            set(most_${bytes} ${readers})
        endif()
    endforeach()
    set(drawn_readers "")
    foreach(i RANGE ${last})
        string(JSON rate GET "${json}" mixed_rows ${i} writes_per_s)
        if(writes STREQUAL "" OR NOT rate EQUAL writes)
            continue()
        endif()
        string(JSON bytes GET "${json}" mixed_rows ${i} bytes)
        string(JSON readers GET "${json}" mixed_rows ${i} readers)
        string(JSON status GET "${json}" mixed_rows ${i} status)
        string(JSON rate GET "${json}" mixed_rows ${i} reads_per_s)
        # A kind that does not fit, a writer with no processor, or a row that
        # no unmarked window supports has no figure to draw.
        if(NOT readers EQUAL most_${bytes} OR NOT status STREQUAL "ran" OR rate STREQUAL "")
            continue()
        endif()
        string(JSON least GET "${json}" mixed_rows ${i} least)
        string(JSON most GET "${json}" mixed_rows ${i} greatest)
        string(JSON kind GET "${json}" mixed_rows ${i} kind)
        string(MAKE_C_IDENTIFIER "${kind}" id)
        if(NOT id IN_LIST size_kinds)
            list(APPEND size_kinds ${id})
            set(name_${id} "${kind}")
            set(sizes_${id} "")
        endif()
        if(NOT readers IN_LIST drawn_readers)
            list(APPEND drawn_readers ${readers})
        endif()
        string(APPEND sizes_${id} "${bytes} ${rate} ${least} ${most}\n")
    endforeach()
    if(size_kinds STREQUAL "")
        message(STATUS "${CROSSOVER} holds no mixed row with writes that ran: no sizes.svg")
    endif()
endif()
if(NOT size_kinds STREQUAL "")
    list(APPEND scripts sizes)
    # One block a kind, for gnuplot's index; each kind keeps the colour it
    # has in the crossover.
    set(data "")
    set(plot_lines "")
    set(index 0)
    foreach(id IN LISTS size_kinds)
        string(APPEND data "# ${name_${id}}\n${sizes_${id}}\n\n")
        list(FIND kinds ${id} colour)
        if(colour EQUAL -1)
            list(APPEND kinds ${id})
            list(LENGTH kinds colour)
        else()
            math(EXPR colour "${colour} + 1")
        endif()
        math(EXPR dash "(${colour} - 1) / 8 + 1")
        string(APPEND plot_lines "'${work}/crossover_sizes.dat' index ${index} using 1:2:3:4 with yerrorlines lc ${colour} dt ${dash} lw 2 pt 7 ps 0.6 title '${name_${id}}', ")
        math(EXPR index "${index} + 1")
    endforeach()
    file(WRITE ${work}/crossover_sizes.dat "${data}")
    string(REGEX REPLACE ", $" "" plot_lines "${plot_lines}")
    list(SORT drawn_readers COMPARE NATURAL)
    list(GET drawn_readers 0 fewest)
    list(GET drawn_readers -1 most)
    if(NOT fewest EQUAL most)
        set(reader_words "${fewest} to ${most} readers")
    elseif(most EQUAL 1)
        set(reader_words "1 reader")
    else()
        set(reader_words "${most} readers")
    endif()
    file(WRITE ${work}/sizes.gp "\
set terminal svg size 820,560 dynamic font 'sans,12' background rgb 'white'
set output '${OUT}/sizes.svg'
set title \"Reads of the record a second by its size, ${reader_words} together beside a writer of ${writes} writes a second\\nmedian of ${repetitions} windows of ${windowms} ms each, bars from the least to the greatest\\n${machine}\\n${redraw}\" noenhanced
set logscale xy
set xrange [5:26000]
set format y '10^{%L}'
set xtics ('8' 8, '64' 64, '1024' 1024, '16384' 16384)
set xlabel 'bytes in the record, the sum alone inside each read'
set ylabel 'reads a second, all readers'
set key inside top right maxrows 4 font ',10' noenhanced
set grid
${busy_label}
plot ${plot_lines}
")
endif()
list(APPEND scripts waits)

# The writer's waits: for each kind and 1, 2 and 4 readers, the longest wait
# as a bar and the median as a point; a bar whose asks starved is hatched and
# says how many, the others how many asks they stand for.
set(data "")
set(kind_names "")
foreach(readers 1 2 4)
    file(STRINGS ${WAITS}/readers${readers}.txt rows)
    set(index 0)
    foreach(row IN LISTS rows)
        # name, asked, in time, late, starved (- where nothing bounds an
        # ask), median, longest, reads a second; not a kind left out.
        if(NOT row MATCHES "^([a-z_-]+( [a-z]+)?) +([0-9]+) +([0-9]+) +([0-9]+) +(-|[0-9]+) +([0-9.]+) +([0-9.]+) +([0-9]+)$")
            continue()
        endif()
        set(name "${CMAKE_MATCH_1}")
        set(asked ${CMAKE_MATCH_3})
        set(late ${CMAKE_MATCH_5})
        set(starved ${CMAKE_MATCH_6})
        set(median ${CMAKE_MATCH_7})
        set(longest ${CMAKE_MATCH_8})
        if(starved STREQUAL "-")
            set(starved 0)
        endif()
        if(readers EQUAL 1)
            list(APPEND kind_names "${name}")
        endif()
        # A wait under 0.1 us shows as 0.1 on the log scale.
        foreach(value median longest)
            if(${value} LESS 0.1)
                set(${value} 0.1)
            endif()
        endforeach()
        # Each kind at a whole number, its three bars in hundredths around it.
        if(readers EQUAL 1)
            set(offset -27)
        elseif(readers EQUAL 2)
            set(offset 0)
        else()
            set(offset 27)
        endif()
        math(EXPR place "${index} * 100 + ${offset}")
        if(starved GREATER 0)
            set(label "${starved} of ${asked} starved")
        elseif(late GREATER 0)
            set(label "${late} of ${asked} late")
        else()
            set(label "${asked} asks")
        endif()
        string(APPEND data "${place} ${readers} ${median} ${longest} ${asked} ${starved} \"${label}\"\n")
        math(EXPR index "${index} + 1")
    endforeach()
endforeach()
file(WRITE ${work}/waits.dat "${data}")
set(xtics "")
set(index 0)
foreach(name IN LISTS kind_names)
    string(APPEND xtics "'${name}' ${index}, ")
    math(EXPR index "${index} + 1")
endforeach()
string(REGEX REPLACE ", $" "" xtics "${xtics}")
math(EXPR right "${index}")
file(WRITE ${work}/waits.gp "\
set terminal svg size 900,560 dynamic font 'sans,12' background rgb 'white'
set output '${OUT}/waits.svg'
set title \"The writer's wait for the write side, readers working 10 us in each read\\nbar: the longest wait; point: the median; hatched: asks that got no hold within 200 ms\\n${machine}\\n${redraw}\" noenhanced
set logscale y
set yrange [0.1:10000000]
set xrange [-0.6:${right}-0.4]
set ytics ('0.1 us' 0.1, '1 us' 1, '10 us' 10, '100 us' 100, '1 ms' 1000, '10 ms' 10000, '100 ms' 100000, '1 s' 1000000)
set xtics (${xtics}) noenhanced rotate by -20 left offset -2,0
set ylabel 'wait'
set boxwidth 0.25
set style fill solid 0.7 border -1
set key below horizontal noenhanced
set grid ytics
ready(r, s, v) = (s == 0 ? v : 1/0)
starved(s, v) = (s > 0 ? v : 1/0)
plot '${work}/waits.dat' using (\$1/100.0):(\$2==1 ? ready(\$2, \$6, \$4) : 1/0) with boxes lc rgb '#9ab8e0' title '1 reader', \\
     '' using (\$1/100.0):(\$2==2 ? ready(\$2, \$6, \$4) : 1/0) with boxes lc rgb '#4f7fc0' title '2 readers', \\
     '' using (\$1/100.0):(\$2==4 ? ready(\$2, \$6, \$4) : 1/0) with boxes lc rgb '#1f3f80' title '4 readers', \\
     '' using (\$1/100.0):(starved(\$6, \$4)) with boxes fs pattern 4 border lc rgb '#b03030' lc rgb '#b03030' title 'starved', \\
     '' using (\$1/100.0):3 with points pt 7 ps 0.7 lc rgb 'black' title 'median', \\
     '' using (\$1/100.0):(\$4*1.6):7 with labels rotate by 90 left font 'sans,8' notitle
")

foreach(script IN LISTS scripts)
    execute_process(COMMAND ${GNUPLOT} ${work}/${script}.gp RESULT_VARIABLE result ERROR_VARIABLE errors)
    if(NOT result EQUAL 0 OR errors MATCHES "warning|error")
        message(FATAL_ERROR "gnuplot failed on ${script}.gp:\n${errors}")
    endif()
    message(STATUS "Drew ${script}.svg in ${OUT}")
endforeach()
