# Fails unless every relative link of the Markdown documents in DIR resolves
# to a file there: a link the reader follows must lead somewhere. With BUILD,
# the documents are first installed into a scratch folder and the
# documentation folder, DIR under it, is the one checked.
#   cmake -DDIR=<folder> [-DBUILD=<doc's build folder> -DWORK=<scratch>] -P check_links.cmake
# Only doc/'s own install script runs, not `cmake --install`: that would
# write the build's install_manifest.txt and the uninstall's record, with
# this scratch folder's paths in place of the user's own install.
if(DEFINED BUILD)
    file(REMOVE_RECURSE ${WORK})
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${WORK}
        ${CMAKE_COMMAND} -DCMAKE_INSTALL_PREFIX=/usr -P ${BUILD}/cmake_install.cmake
        OUTPUT_QUIET RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "installing ${BUILD} failed")
    endif()
    set(DIR ${WORK}/${DIR})
endif()
file(GLOB documents ${DIR}/*.md ${DIR}/doc/*.md)
if(NOT documents)
    message(FATAL_ERROR "no Markdown document in ${DIR}")
endif()
set(broken 0)
foreach(document IN LISTS documents)
    file(READ ${document} text)
    get_filename_component(here ${document} DIRECTORY)
    string(REGEX MATCHALL "\\]\\([^)]+\\)" links "${text}")
    foreach(link IN LISTS links)
        string(REGEX REPLACE "^\\]\\(([^)#]*).*$" "\\1" target "${link}")
        if(target STREQUAL "" OR target MATCHES "^[a-z]+:")
            continue()
        endif()
        if(NOT EXISTS ${here}/${target})
            file(RELATIVE_PATH name ${DIR} ${document})
            message(SEND_ERROR "${name} links to ${target}, which is not there")
            set(broken 1)
        endif()
    endforeach()
endforeach()
if(broken)
    message(FATAL_ERROR "broken links in ${DIR}")
endif()
list(LENGTH documents count)
message(STATUS "every link resolves in the ${count} documents of ${DIR}")
