# Installs the package haru where the interpreter looks for packages below the prefix of this
# installation (known only now: `cmake --install BUILD --prefix P`, /usr for the Debian package),
# with its distribution's metadata, and writes the RECORD and INSTALLER that Python's packaging
# tools list and remove it by.
# Set by the install step: HARU_PYTHON, HARU_INSTALL_DIR_SCRIPT, HARU_SITE_DIR (empty: ask the
# interpreter), HARU_PACKAGE_DIR and HARU_PACKAGE_FILES (the files of the package in the build
# tree), HARU_DIST_INFO (the metadata's directory in the build tree).
if(HARU_SITE_DIR STREQUAL "")
    execute_process(COMMAND ${HARU_PYTHON} ${HARU_INSTALL_DIR_SCRIPT} ${CMAKE_INSTALL_PREFIX}
                    OUTPUT_VARIABLE HARU_SITE_DIR OUTPUT_STRIP_TRAILING_WHITESPACE
                    COMMAND_ERROR_IS_FATAL ANY)
endif()
set(site ${CMAKE_INSTALL_PREFIX}/${HARU_SITE_DIR})
foreach(file ${HARU_PACKAGE_FILES})
    get_filename_component(directory ${site}/haru/${file} DIRECTORY)
    file(INSTALL ${HARU_PACKAGE_DIR}/${file} DESTINATION ${directory})
endforeach()
get_filename_component(dist_info ${HARU_DIST_INFO} NAME)
file(INSTALL ${HARU_DIST_INFO}/METADATA ${HARU_DIST_INFO}/entry_points.txt
             ${HARU_DIST_INFO}/top_level.txt
     DESTINATION ${site}/${dist_info})

# RECORD: every file installed, relative to the site directory (DESTDIR included, as where the
# files are now).
set(root "$ENV{DESTDIR}${site}")
file(WRITE ${root}/${dist_info}/INSTALLER "cmake\n")
set(files ${dist_info}/METADATA ${dist_info}/entry_points.txt ${dist_info}/top_level.txt
          ${dist_info}/INSTALLER)
foreach(file ${HARU_PACKAGE_FILES})
    list(APPEND files haru/${file})
endforeach()
list(SORT files)
set(record "")
foreach(file ${files})
    file(SIZE ${root}/${file} size)
    string(APPEND record "${file},,${size}\n")
endforeach()
string(APPEND record "${dist_info}/RECORD,,\n")
file(WRITE ${root}/${dist_info}/RECORD "${record}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES ${site}/${dist_info}/INSTALLER ${site}/${dist_info}/RECORD)
