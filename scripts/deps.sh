#!/usr/bin/env bash
# Installs the Debian packages a make target needs: scripts/deps.sh [--if-root] GROUP...
# As root it runs apt-get; otherwise it prints the one line to run and fails. With --if-root
# (what make test and make demo run) it installs as root and otherwise only notes what dpkg does
# not list, for the build finds its dependencies wherever they come from; on a system without
# dpkg it then does nothing.
set -euo pipefail

soft=false
if [[ ${1:-} == --if-root ]]; then
    soft=true
    shift
fi

# The sanitizer and fuzzer runtimes of the clang that builds: the installed clang++'s, else the
# one Debian's clang package brings.
clang_runtime() {
    local major=""
    if command -v clang++ >/dev/null; then
        major=$(clang++ -dumpversion | cut -d. -f1)
    else
        major=$(apt-cache depends clang 2>/dev/null | sed -n 's/^ *Depends: clang-\([0-9][0-9]*\)$/\1/p' | head -n 1)
    fi
    if [[ -n $major ]]; then echo "libclang-rt-$major-dev"; else echo libclang-rt-dev; fi
}

packages=()
browser_tests=false
for group in "$@"; do
    case "$group" in
    build) packages+=(cmake make g++ pkg-config libgtest-dev libgmock-dev tzdata libhwy-dev) ;;
    tool) packages+=(libsndfile1-dev libflac-dev libvorbis-dev libfftw3-dev libcairo2-dev libpng-dev libcli11-dev
                     nlohmann-json3-dev libcpp-httplib-dev libyaml-cpp-dev libsqlite3-dev libzstd-dev libnetcdf-dev
                     libhdf5-dev netcdf-bin sox libsox-fmt-base ffmpeg) ;;
    python) packages+=(python3-dev pybind11-dev python3-pybind11 python3-setuptools python3-pip
                       python3-numpy python3-scipy python3-pandas python3-xarray python3-dask
                       python3-distributed python3-pytest python3-soundfile python3-netcdf4
                       python3-wheel python3-build python3-fsspec python3-aiohttp python3-requests) ;;
    package) packages+=(help2man dpkg-dev file) ;;
    clang) packages+=(clang "$(clang_runtime)") ;;
    bench) packages+=(libbenchmark-dev sox time hyperfine jq bsdextrautils) ;;
    # haru serve's page in a real browser: Debian's chromium, driven by puppeteer-core from npm
    # (installed below from the committed lock file, without a browser of its own). A Node.js that
    # brings its own npm (NodeSource's) stands for Debian's npm.
    browser) packages+=(chromium nodejs)
             command -v npm >/dev/null || packages+=(npm)
             browser_tests=true ;;
    *) echo "deps.sh: unknown group '$group'" >&2; exit 2 ;;
    esac
done

if ! command -v dpkg-query >/dev/null; then
    $soft && exit 0
    echo "deps.sh: this is not a Debian system; install the equivalents of: ${packages[*]}" >&2
    exit 1
fi

# The browser tests' npm packages, from the lock file, when they are missing or older than it.
npm_packages() {
    $browser_tests || return 0
    local dir
    dir="$(dirname "$0")/../tests/serve/browser"
    [[ -f $dir/node_modules/.package-lock.json && ! $dir/package-lock.json -nt $dir/node_modules/.package-lock.json ]] && return 0
    command -v npm >/dev/null || return 0
    echo "Installing the browser tests' npm packages (npm ci in tests/serve/browser)"
    (cd "$dir" && PUPPETEER_SKIP_DOWNLOAD=1 PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 \
        npm ci --no-audit --no-fund --loglevel=error >/dev/null) ||
        echo "deps.sh: npm ci failed in tests/serve/browser; the browser tests fail until it runs" >&2
}

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
if [[ ${#missing[@]} -eq 0 ]]; then
    npm_packages
    exit 0
fi

if [[ $(id -u) -eq 0 ]]; then
    echo "Installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    npm_packages
elif $soft; then
    echo "deps.sh: dpkg does not list ${missing[*]}; should the build or the tests miss them:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
else
    echo "Some packages are missing. Install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
fi
