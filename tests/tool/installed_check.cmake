# Installs the build into PREFIX and runs the installed tool on an example.
include(${CMAKE_CURRENT_LIST_DIR}/../install_prefix.cmake)
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=HARU_MODULE_PATH ${PREFIX}/bin/haru info
                        ${EXAMPLE}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "2003-02-14 12:34:56.78 UTC")
    message(FATAL_ERROR "The installed haru failed (${rc}): ${out}${err}")
endif()
file(REMOVE_RECURSE ${PREFIX})
