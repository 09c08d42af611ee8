# Installs the build into PREFIX and runs CHECK with the installed package alone on PYTHONPATH:
# not the build tree, not HARU_MODULE_PATH, from the root directory.
# SITE is where the package went below PREFIX: HARU_PYTHON_SITE when the build sets it, else
# where the interpreter looks (SITE_SCRIPT tells), as the installation itself chose.
include(${CMAKE_CURRENT_LIST_DIR}/../../tests/install_prefix.cmake)
if(SITE STREQUAL "")
    execute_process(COMMAND ${PYTHON} ${SITE_SCRIPT} ${PREFIX}
                    OUTPUT_VARIABLE SITE OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=HARU_MODULE_PATH
                        PYTHONPATH=${PREFIX}/${SITE} PYTHONNOUSERSITE=1 PYTHONDONTWRITEBYTECODE=1
                        ${PYTHON} ${CHECK} ${PREFIX} ${EXAMPLE}
                WORKING_DIRECTORY /
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "The installed package failed (${rc}): ${out}${err}")
endif()
file(REMOVE_RECURSE ${PREFIX})
