#!/usr/bin/env bash
# Installs the Debian packages a make target needs: scripts/deps.sh GROUP...
# As root it runs apt-get; otherwise it prints the one line to run and fails.
set -euo pipefail

packages=()
for group in "$@"; do
    case "$group" in
    build) packages+=(cmake make g++ pkg-config libgtest-dev libgmock-dev tzdata libhwy-dev) ;;
    tool) packages+=(libsndfile1-dev libfftw3-dev libcairo2-dev libpng-dev libcli11-dev nlohmann-json3-dev libyaml-cpp-dev
                     libsqlite3-dev libnetcdf-dev libhdf5-dev netcdf-bin sox libsox-fmt-base) ;;
    python) packages+=(python3-dev pybind11-dev python3-pybind11 python3-setuptools python3-pip
                       python3-numpy python3-scipy python3-pandas python3-xarray python3-dask
                       python3-distributed python3-pytest python3-soundfile python3-netcdf4
                       python3-wheel python3-build) ;;
    package) packages+=(help2man dpkg-dev file) ;;
    clang) packages+=(clang libclang-rt-14-dev) ;;
    bench) packages+=(libbenchmark-dev sox time hyperfine jq bsdextrautils) ;;
    *) echo "deps.sh: unknown group '$group'" >&2; exit 2 ;;
    esac
done

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -eq 0 ]]; then
    echo "Installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
    echo "Some packages are missing. Install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
fi
