# Style checks, registered as tests with the label "lint".
find_program(CLANG_FORMAT clang-format REQUIRED)
find_program(CLANG_TIDY clang-tidy REQUIRED)
find_program(CPPCHECK cppcheck REQUIRED)

file(GLOB_RECURSE apple_lint_sources CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/src/*.cpp ${PROJECT_SOURCE_DIR}/src/*.hpp
    ${PROJECT_SOURCE_DIR}/tests/*.cpp ${PROJECT_SOURCE_DIR}/tests/*.hpp
    ${PROJECT_SOURCE_DIR}/bench/*.cpp ${PROJECT_SOURCE_DIR}/bench/*.hpp
    ${PROJECT_SOURCE_DIR}/common/*.hpp
    ${PROJECT_SOURCE_DIR}/companions/*.cpp ${PROJECT_SOURCE_DIR}/companions/*.hpp
    ${PROJECT_SOURCE_DIR}/locks/*.cpp ${PROJECT_SOURCE_DIR}/locks/*.hpp)
set(apple_lint_units ${apple_lint_sources})
list(FILTER apple_lint_units INCLUDE REGEX "\\.cpp$")

add_test(NAME lint.format COMMAND ${CLANG_FORMAT} --dry-run --Werror ${apple_lint_sources})

# crossover's rooms include each other only as their arrows run.
add_test(NAME lint.rooms COMMAND ${CMAKE_COMMAND} -DCROSSOVER=${PROJECT_SOURCE_DIR}/companions/crossover
    -P ${PROJECT_SOURCE_DIR}/cmake/check_rooms.cmake)

# One test a file, so that CTest can run them side by side. The compile
# commands are gcc's, link-time optimisation included: clang ignores
# -fno-fat-lto-objects, and is told not to warn that it does.
set(apple_lint_tests lint.format lint.cppcheck lint.rooms)
foreach(unit IN LISTS apple_lint_units)
    file(RELATIVE_PATH name ${PROJECT_SOURCE_DIR} ${unit})
    add_test(NAME lint.clang-tidy.${name} COMMAND ${CLANG_TIDY} -p ${PROJECT_BINARY_DIR} --quiet
        --extra-arg=-Wno-ignored-optimization-argument ${unit})
    list(APPEND apple_lint_tests lint.clang-tidy.${name})
endforeach()

# unusedStructMember: the test tables' fields are read through gtest's GetParam(), which cppcheck does not follow.
# useStlAlgorithm: a plain loop reads better than std::transform for the few loops it names.
# typed_tests.cfg: cppcheck's googletest library has no TYPED_TEST, and without it
# cppcheck stops at a file's first typed test with a syntax error.
# constParameterCallback: a benchmark's loop over its state changes the state, which cppcheck does not see.
add_test(NAME lint.cppcheck COMMAND ${CPPCHECK}
    --project=${PROJECT_BINARY_DIR}/compile_commands.json
    --std=c++20 --language=c++ --library=googletest,posix,gnu
    --library=${PROJECT_SOURCE_DIR}/cmake/typed_tests.cfg
    --enable=warning,style,performance,portability --inline-suppr --error-exitcode=1 --quiet
    --suppress=missingIncludeSystem --suppress=unusedStructMember:${PROJECT_SOURCE_DIR}/tests/*
    --suppress=useStlAlgorithm --suppress=constParameterCallback:${PROJECT_SOURCE_DIR}/bench/*)

# clang-tidy's static analyzer takes most of every unit's time, and the
# units that instantiate every kind take the most: on an idle processor,
# crossover's readers (every kind at every record size) took 212 s, the
# kinds' typed tests 133 s, the copy-on-write kinds' 85 s and the sequence
# locks' 81 s, where most units take under 30 s. Four at a time on two
# busy processors, locks_test ran past 300 s; the limits below give each unit
# some eight times its idle time or more. The costs start the longest first,
# so that the others fill the processors beside them.
set_tests_properties(${apple_lint_tests} PROPERTIES LABELS lint TIMEOUT 900)
set_tests_properties(lint.clang-tidy.companions/crossover/measure/readers.cpp PROPERTIES TIMEOUT 1800 COST 212)
set_tests_properties(lint.clang-tidy.tests/locks_test.cpp PROPERTIES COST 133)
set_tests_properties(lint.clang-tidy.tests/copy_kinds_test.cpp PROPERTIES COST 85)
set_tests_properties(lint.clang-tidy.tests/seq_pair_test.cpp PROPERTIES COST 81)
