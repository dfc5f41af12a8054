# apple_add_program(name SOURCES file... [LIBRARIES target...])
#
# One of the project's programs: its executable, its install, and its manual
# page, doc/<name>.1.in, which doc/CMakeLists.txt makes, compresses, installs
# and tests for every program added here. A stripped install (cmake --install
# --strip, and the package) also drops the compiler's .comment section, as
# Debian's own tools do.
function(apple_add_program name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES")
    add_executable(${name} ${arg_SOURCES})
    target_link_libraries(${name} PRIVATE ${arg_LIBRARIES})
    install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(CODE "
if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${name}\"
        COMMAND_ERROR_IS_FATAL ANY)
endif()")
    set_property(GLOBAL APPEND PROPERTY apple_programs ${name})
endfunction()
