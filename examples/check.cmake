# Regenerates the examples into WORK and compares them with the committed ones in EXAMPLES.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${GENERATOR} ${WORK} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "The generator failed (${rc}).")
endif()
foreach(name sweeps.dat pulses.dat)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${EXAMPLES}/${name} ${WORK}/${name}
                    RESULT_VARIABLE differ)
    if(NOT differ EQUAL 0)
        message(FATAL_ERROR "examples/${name} is not what the generator writes; "
                            "run `cmake --build BUILD --target examples_generate` and commit it.")
    endif()
endforeach()
