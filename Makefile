# The two commands a new user types: `make run` and `make test`.
# Both install what is missing (scripts/setup), configure and build first.

BUILD      ?= build
BUILD_TYPE ?= RelWithDebInfo
CMAKE_ARGS ?=
JOBS       ?= $(shell nproc)

.PHONY: all setup configure build run test bench package format format-check clean

all: build

setup:
	@bash scripts/setup

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_ARGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/bin/kelvaron

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

bench: build
	bash bench/run $(BUILD)

# The Debian package kelvaron_<version>_<arch>.deb, made by cpack from the
# build (cmake/Packaging.cmake) and copied here: `sudo apt install ./kelvaron_*.deb`.
package: build
	@rm -rf $(BUILD)/package
	@cpack --config $(BUILD)/CPackConfig.cmake -B $(BUILD)/package >$(BUILD)/cpack.log 2>&1 || \
	  { cat $(BUILD)/cpack.log; exit 1; }
	@cp -v $(BUILD)/package/kelvaron_*.deb .

# Every C++ file git knows of, formatted in place / checked without changes.
format: setup
	git ls-files -z '*.cpp' '*.h' | xargs -0 -r clang-format -i

format-check: setup
	git ls-files -z '*.cpp' '*.h' | xargs -0 -r clang-format --dry-run --Werror

clean:
	rm -rf $(BUILD)
