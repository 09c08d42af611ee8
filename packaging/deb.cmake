# The Debian package (`make deb`, or cpack in the build tree): the tool, the libraries, the format
# module, the Python package for Debian's python3, the manual pages and the bash completion,
# installed below /usr. Its version is the project's.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME haru)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "HaruII sound files: the format module, the haru tool and the Python package haru")
set(CPACK_PACKAGE_DESCRIPTION
    "The HaruII format module and the host library it is loaded into. The haru tool, which\n"
    "inspects, converts and draws recordings and deployments of thousands of them (timelines,\n"
    "spans across files, calibrated levels as netCDF, long-term spectral averages). The\n"
    "Python package haru: recordings as numpy arrays and xarray datasets, and the batch work\n"
    "on a Dask cluster.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "haru developers <haru@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# The libraries' packages from what the binaries link to; Python's from the interpreter the
# extension is built for, and numpy, which the package imports. The rest is optional.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(HARU_PYTHON_VERSION)
    # Built for 3.11, it is for python3 from 3.11 to before 3.12.
    string(REGEX MATCH "^([0-9]+)\\.([0-9]+)$" haru_python "${HARU_PYTHON_VERSION}")
    math(EXPR haru_python_next "${CMAKE_MATCH_2} + 1")
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3 (>= ${HARU_PYTHON_VERSION}), \
python3 (<< ${CMAKE_MATCH_1}.${haru_python_next}), python3-numpy")
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3-pandas, python3-xarray")
    set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-dask, python3-distributed")
endif()
include(CPack)
