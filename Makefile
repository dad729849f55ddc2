# The two commands of the README: `make demo` and `make test`.
JOBS ?= $(shell nproc)

.PHONY: setup demo test test-dev test-asan test-tsan test-fuzz build release bench clean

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
test: setup test-dev test-asan test-tsan test-fuzz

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

bench: release
	scripts/bench.sh

clean:
	rm -rf build
