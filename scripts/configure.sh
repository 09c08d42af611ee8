#!/usr/bin/env bash
# Configures a build tree: scripts/configure.sh BUILD 'GROUP...' CMAKE_ARGUMENT...
# CMake finds the dependencies wherever they come from; when it misses one, this says which
# scripts/deps.sh line installs the Debian packages of the GROUPs. A configuration that failed
# leaves no cache behind, so that the next make configures again.
set -uo pipefail
build=$1
groups=$2
shift 2

log=$(mktemp)
trap 'rm -f "$log"' EXIT
cmake -S . -B "$build" "$@" 2>&1 | tee "$log"
[[ ${PIPESTATUS[0]} -eq 0 ]] && exit 0

rm -f "$build/CMakeCache.txt"
if grep -qE "Could not find|Could NOT find|A required package was not found|not found in the PATH" "$log"; then
    echo >&2
    echo "Something the build needs was not found (above). On Debian, this installs it and all" >&2
    echo "else the build and the tests use (as root; otherwise it prints the apt-get line to run):" >&2
    echo "  scripts/deps.sh $groups" >&2
fi
exit 1
