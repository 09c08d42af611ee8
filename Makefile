# Wraps CMake. The build takes the dependencies CMake and pkg-config find, wherever they come from;
# when one is missing it names the scripts/deps.sh line that installs Debian's packages. `make
# test` and `make demo` run as root on Debian install what is missing first.
# CXX=clang++ builds with clang in a build folder of its own. The build type is Release (-O3,
# assertions kept), or None when CXXFLAGS are given, so that a distribution's flags are the
# build's own (CXXFLAGS='-O2 -g'); CMAKE_FLAGS='-DCMAKE_BUILD_TYPE=RelWithDebInfo' chooses another.
CXX ?= g++
BUILD ?= build/$(notdir $(CXX))
JOBS ?= $(shell nproc)
BUILD_TYPE ?= $(if $(CXXFLAGS),None,Release)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
# The package groups of scripts/deps.sh the build and the tests use.
DEPS ?= build tool python package browser

.PHONY: all deps build test demo python-install deb bench fuzz test-asan test-tsan format clean

all: build

# Installs the Debian packages (as root; otherwise prints the line to run).
deps:
	@scripts/deps.sh $(DEPS)

$(BUILD)/CMakeCache.txt:
	@scripts/configure.sh $(BUILD) '$(DEPS)' -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
		-DCMAKE_CXX_COMPILER=$(CXX) $(CMAKE_FLAGS)

build: $(BUILD)/CMakeCache.txt
	@cmake --build $(BUILD) -j $(JOBS) -- --no-print-directory

# As root on Debian, what is missing is installed first; then the tree is built.
define deps-then-build
	@scripts/deps.sh --if-root $(DEPS)
	@$(MAKE) --no-print-directory build
endef

test:
	$(deps-then-build)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

demo:
	$(deps-then-build)
	@scripts/demo.sh $(BUILD)

# The tool, its libraries and the Python package haru for Debian's /usr/bin/python3, installed
# under PREFIX (/usr/local: the package goes to lib/python3.X/dist-packages, which that python3
# searches); then the package installed there, and only it, is imported and used as a check.
python-install:
	$(deps-then-build)
	cmake --install $(BUILD) --prefix $(PREFIX)
	@prefix=$$(realpath $(PREFIX)) && site=$$(/usr/bin/python3 python/install_dir.py $$prefix) && \
		cd / && env -u HARU_MODULE_PATH PYTHONPATH=$$prefix/$$site PYTHONNOUSERSITE=1 \
		/usr/bin/python3 $(CURDIR)/python/tests/installed_check.py $$prefix $(CURDIR)/examples/sweeps.dat

# The Debian package of the same, for /usr: haru_VERSION_ARCH.deb in $(BUILD)/packages.
deb:
	$(deps-then-build)
	cd $(BUILD) && cpack -B packages
	@ls $(BUILD)/packages/*.deb

# Sanitizer builds of the whole test suite.
# intercept_tls_get_addr=0: up to LLVM 16 (GCC 13) the sanitizer runtime's __tls_get_addr hook
# takes a dynamic TLS block that glibc (2.25 on) mallocs 16 bytes past a page boundary for one with
# a glibc 2.19 header, reads the allocator's chunk header before it as that block's start and size,
# and LeakSanitizer's tracer dies scanning the range at exit ("Tracer caught signal 11"). Processes
# that map libharudatasets (the tool's levels) hold such a block, and where it lands depends on
# the heap's history, so any of them could fail. Leak detection stays whole without the hook: the
# dynamic TLS blocks and each thread's table of them are allocated by the dynamic loader, and
# LeakSanitizer takes the loader's allocations as roots.
test-asan:
	@ASAN_OPTIONS=intercept_tls_get_addr=0$${ASAN_OPTIONS:+:$$ASAN_OPTIONS} \
		LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp:print_suppressions=0 $(MAKE) --no-print-directory test CXX=clang++ BUILD=build/asan CMAKE_FLAGS=-DHARU_SANITIZE=address DEPS='$(DEPS) clang'

test-tsan:
	@$(MAKE) --no-print-directory test CXX=clang++ BUILD=build/tsan CMAKE_FLAGS=-DHARU_SANITIZE=thread DEPS='$(DEPS) clang'

bench:
	@scripts/deps.sh --if-root build tool bench python
	@bench/run.sh
	@SPECTROGRAM_DAYS=$(if $(BENCH_SMALL),1,28) bench/spectrogram_memory.sh

fuzz:
	@scripts/deps.sh --if-root build tool clang
	@fuzz/run.sh

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build
