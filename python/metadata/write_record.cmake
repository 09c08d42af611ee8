# Writes the installed distribution's RECORD (the files it installed, relative to the site
# directory) and INSTALLER, so that Python's packaging tools can list and remove it.
# Set by the install step: HARU_SITE (the site directory), HARU_DIST_INFO (haru-VERSION.dist-info).
file(GLOB_RECURSE files RELATIVE ${HARU_SITE} ${HARU_SITE}/haru/* ${HARU_SITE}/${HARU_DIST_INFO}/*)
list(FILTER files EXCLUDE REGEX "__pycache__|/RECORD$")
file(WRITE ${HARU_SITE}/${HARU_DIST_INFO}/INSTALLER "cmake\n")
list(APPEND files ${HARU_DIST_INFO}/INSTALLER)
list(SORT files)
set(record "")
foreach(file ${files})
    file(SIZE ${HARU_SITE}/${file} size)
    string(APPEND record "${file},,${size}\n")
endforeach()
string(APPEND record "${HARU_DIST_INFO}/RECORD,,\n")
file(WRITE ${HARU_SITE}/${HARU_DIST_INFO}/RECORD "${record}")
