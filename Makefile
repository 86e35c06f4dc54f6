# Set-up and everyday commands. A fresh Debian 12 machine needs only these.
BUILD ?= build
FUZZ_BUILD ?= build-fuzz
SANITIZE_BUILD ?= build-sanitize
JOBS ?= $(shell nproc)
# make fuzz: each target runs until it has tried FUZZ_RUNS inputs or FUZZ_SECONDS have passed.
FUZZ_RUNS ?= 10000000
FUZZ_SECONDS ?= 3600

.PHONY: deps build fuzz-build run test test-sanitize fuzz bench install package clean

deps:
	./scripts/deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

# The fuzz targets of tests/fuzz, built with clang and libFuzzer.
fuzz-build: deps
	cmake -S . -B $(FUZZ_BUILD) -DORV_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

run: build
	./$(BUILD)/orvane

# Every test, then a short run of each fuzz target.
test: build fuzz-build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	ctest --test-dir $(FUZZ_BUILD) --output-on-failure -j $(JOBS)

# The unit and API tests built with AddressSanitizer and UndefinedBehaviorSanitizer
# (at -O1 with line tables only: half the build time of -O2 -g, stacks still name lines).
test-sanitize: deps
	cmake -S . -B $(SANITIZE_BUILD) -DORV_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
	cmake --build $(SANITIZE_BUILD) -j $(JOBS) --target orv_unit_tests orv_api_tests
	UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS) -L 'unit|api' -E '^layers$$'

# Long fuzzing runs.
fuzz: fuzz-build
	./scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_RUNS)

# Installs under PREFIX (DESTDIR is honoured); the Debian package installs under /usr.
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian package, build/orvane_<version>_<arch>.deb.
package: build
	cd $(BUILD) && cpack -G DEB

bench: build
	./scripts/bench.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD) $(SANITIZE_BUILD)
