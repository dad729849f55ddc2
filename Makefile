# The two commands of the README: `make demo` and `make test`.
JOBS ?= $(shell nproc)

.PHONY: setup demo test test-dev test-asan test-tsan test-fuzz build release bench clean package test-package

setup:
	@scripts/setup.sh

build: setup
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS)

release: setup
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

# Runs the main job on the shipped sample data.
demo: release
	scripts/demo.sh build/release/bin

# The whole test suite: a normal build, a sanitizer build and a thread
# sanitizer build; then
# every fuzz target for a bounded time (FUZZ_SECONDS each, all at once).
FUZZ_SECONDS ?= 60
test: setup test-dev test-asan test-tsan test-fuzz test-package

test-dev:
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS)
	NAX_REQUIRE_ORACLES=1 ctest --preset dev

test-asan:
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	NAX_REQUIRE_ORACLES=1 ctest --preset asan

# The engine's and naxconv's tests under ThreadSanitizer: runs on several
# threads without a data race.
test-tsan:
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	NAX_REQUIRE_ORACLES=1 ctest --preset tsan

test-fuzz:
	scripts/fuzz.sh $(FUZZ_SECONDS)

# The Debian package build/package/nax2wav_VERSION_ARCH.deb, built with the
# distribution's hardening flags and checked from an unpacked root (never
# installed into this machine) by scripts/package-test.sh.
PACKAGE_FLAGS = -DCMAKE_BUILD_TYPE=Release -DNAX_BUILD_TESTS=OFF -DNAX_BUILD_BENCH=OFF \
	"-DCMAKE_CXX_FLAGS=$(shell dpkg-buildflags --get CPPFLAGS) $(shell dpkg-buildflags --get CXXFLAGS)" \
	"-DCMAKE_EXE_LINKER_FLAGS=$(shell dpkg-buildflags --get LDFLAGS)"
package: setup
	cmake -S . -B build/package -G Ninja $(PACKAGE_FLAGS)
	cmake --build build/package -j $(JOBS)
	cd build/package && cpack -G DEB

test-package: package
	scripts/package-test.sh

bench: release
	scripts/bench.sh

clean:
	rm -rf build
