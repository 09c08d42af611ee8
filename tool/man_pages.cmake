# Writes the manual pages of the tool and of each of its commands into OUT (haru.1.gz,
# haru-info.1.gz, ...) with help2man, from `haru --help` and `haru COMMAND --help`, so that the
# pages say what the help says. Set: TOOL, HELP2MAN, VERSION, OUT.
execute_process(COMMAND ${TOOL} --help OUTPUT_VARIABLE help COMMAND_ERROR_IS_FATAL ANY)
# The commands and what each does, from the "Subcommands:" part of the help.
string(REGEX REPLACE ".*\nSubcommands:\n" "" listing "${help}")
string(REGEX REPLACE "\n\n.*" "" listing "${listing}")
string(REPLACE "\n" ";" listing "${listing}")
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})

function(write_page program name summary)
    execute_process(COMMAND ${HELP2MAN} --no-info --no-discard-stderr --version-string=${VERSION}
                            --name=${summary} --output=${OUT}/${name}.1 ${program}
                    COMMAND_ERROR_IS_FATAL ANY)
    # help2man titles every page after the program's file name; each command's is its own.
    string(TOUPPER ${name} title)
    file(READ ${OUT}/${name}.1 page)
    string(REGEX REPLACE "\n\\.TH [^ ]+ " "\n.TH ${title} " page "${page}")
    file(WRITE ${OUT}/${name}.1 "${page}")
    execute_process(COMMAND gzip -9nf ${OUT}/${name}.1 COMMAND_ERROR_IS_FATAL ANY)
endfunction()

write_page(${TOOL} haru "HaruII sound files and deployments of them")
foreach(line ${listing})
    if(line MATCHES "^  ([a-z]+) +(.+)$")
        write_page("${TOOL} ${CMAKE_MATCH_1}" haru-${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
    endif()
endforeach()
