# make_deployment --start reads times as the haru tool does: each TEXT=SECONDS case writes a
# deployment whose first file starts at SECONDS since 1970 (as haru info reads it back), and a
# text that is no time is refused with the tool's message. An option where the directory belongs
# makes no folder of its name.
foreach(case "2010-01-01T00:00Z=1262304000.0" "2010-01-01T09:30+09:30=1262304000.0"
             "20100101T000000.25Z=1262304000.25" "1262304000.5=1262304000.5")
    string(REGEX MATCH "^(.*)=(.*)$" _ "${case}")
    set(text "${CMAKE_MATCH_1}")
    set(seconds "${CMAKE_MATCH_2}")
    file(REMOVE_RECURSE ${WORK})
    execute_process(COMMAND ${MAKE_DEPLOYMENT} ${WORK} --files 1 --seconds 1 --rate 100
                            --start ${text}
                    RESULT_VARIABLE rc ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "--start ${text}: make_deployment failed (${rc}): ${err}")
    endif()
    execute_process(COMMAND ${HARU} info --json ${WORK}/DEPLOY.001 OUTPUT_VARIABLE info
                    RESULT_VARIABLE rc)
    string(REPLACE "." "\\." pattern "\"start_time\":${seconds},")
    if(NOT rc EQUAL 0 OR NOT info MATCHES "${pattern}")
        message(FATAL_ERROR "--start ${text}: not ${seconds} s since 1970: ${info}")
    endif()
endforeach()

execute_process(COMMAND ${MAKE_DEPLOYMENT} ${WORK} --files 1 --start yesterday
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 2 OR NOT err MATCHES "^make_deployment: --start: 'yesterday' is not a time; give ")
    message(FATAL_ERROR "--start yesterday: exit ${rc}, ${err}")
endif()

# An option where the directory belongs writes nothing: --help prints the usage (status 0), any
# other is a usage error (status 2).
get_filename_component(parent ${WORK} DIRECTORY)
foreach(case "--help=0" "--files=2")
    string(REGEX MATCH "^(.*)=(.*)$" _ "${case}")
    set(first "${CMAKE_MATCH_1}")
    execute_process(COMMAND ${MAKE_DEPLOYMENT} ${first} 2 WORKING_DIRECTORY ${parent}
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL CMAKE_MATCH_2 OR EXISTS ${parent}/${first}
       OR NOT "${out}${err}" MATCHES "^usage: make_deployment DIR ")
        message(FATAL_ERROR "make_deployment ${first}: exit ${rc}, ${out}${err}")
    endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
