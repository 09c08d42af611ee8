# Fails when a file of core/ includes a header of a folder above its own. LAYERS lists the folders
# lower first (core/CMakeLists.txt); a folder may include from its own and those before it, and
# from outside core/ (the host's headers). SHELLS are the folders of the programs over the
# libraries (tool/, server/, python/), which map the datasets library and so include none of it.
#   cmake -DCORE=core -DLAYERS="base;recordings;..." -DSHELLS="tool;server" -P check_layers.cmake
file(GLOB_RECURSE sources RELATIVE ${CORE} ${CORE}/*.h ${CORE}/*.cpp)
set(problems "")
foreach(source IN LISTS sources)
    string(REGEX MATCH "^[^/]+" folder "${source}")
    list(FIND LAYERS "${folder}" own)
    if(own EQUAL -1)
        string(APPEND problems "core/${source}: its folder ${folder}/ is in no layer\n")
        continue()
    endif()
    file(STRINGS ${CORE}/${source} includes REGEX "^#include \"[a-z_0-9]+/")
    foreach(line IN LISTS includes)
        string(REGEX REPLACE "^#include \"([a-z_0-9]+)/.*" "\\1" included "${line}")
        list(FIND LAYERS "${included}" theirs)
        if(theirs GREATER own)
            string(APPEND problems
                   "core/${source}: ${line}: ${included}/ lies above ${folder}/\n")
        endif()
    endforeach()
endforeach()
foreach(shell IN LISTS SHELLS)
    file(GLOB_RECURSE sources ${shell}/*.h ${shell}/*.cpp)
    foreach(source IN LISTS sources)
        file(STRINGS ${source} includes REGEX "^#include \"datasets/")
        foreach(line IN LISTS includes)
            string(APPEND problems "${source}: ${line}: the datasets library is mapped when "
                                   "levels are computed (levels/levels_library.h), not linked\n")
        endforeach()
    endforeach()
endforeach()
if(problems)
    message(NOTICE "${problems}")
    message(FATAL_ERROR "Includes against the layer order, lower first: ${LAYERS}")
endif()
