# What each install put, so that `cmake --build <build> --target uninstall`
# takes away that and nothing else. An install records, in installs/ of the
# build folder, the DESTDIR and prefix it used, the files it put and the
# folders it created; install_begin.cmake runs before the first file is put,
# install_end.cmake after the last. Included from the top-level CMakeLists.txt
# before its first install(), only where the project is the top level.
set(apple_installs ${PROJECT_BINARY_DIR}/installs)
# In every component, so that an install of one alone is recorded too.
install(CODE "set(apple_installs \"${apple_installs}\")" ALL_COMPONENTS)
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/install_begin.cmake ALL_COMPONENTS)
add_custom_target(uninstall
    COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/uninstall.sh ${apple_installs}
    COMMENT "Taking away what the latest install with this DESTDIR put"
    VERBATIM)
