# Set-up and everyday commands. A fresh Debian 12 machine needs only these.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: deps build run test bench install package clean

deps:
	./scripts/deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/orvane

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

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
	rm -rf $(BUILD)
