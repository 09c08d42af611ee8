#!/usr/bin/env bash
# Builds nothing itself: runs the built tool on the example recordings.
set -euo pipefail
build=${1:-build/g++}
echo "The HaruII module loads and registers its type:"
"$build/bin/module_loading_test" --gtest_brief=1
