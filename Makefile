# The two commands a new user types: `make run` and `make test`.
# Both install what is missing (scripts/setup), configure and build first:
# `make run` only the packages and targets the calculator needs to run,
# `make test` (and every other target here) everything, in the same build
# folder, so that neither builds again what the other built.

BUILD      ?= build
BUILD_TYPE ?= RelWithDebInfo
CMAKE_ARGS ?=
JOBS       ?= $(shell nproc)

.PHONY: all setup configure build run test bench package format format-check clean \
        fuzz-build fuzz fuzz-check setup-run configure-run build-run install-user

all: build

setup:
	@bash scripts/setup test

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DKELVARON_TESTS=ON \
	  $(CMAKE_ARGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# A new build folder is configured without the tests, whose packages the
# run setup leaves out; one that has them keeps them.
setup-run:
	@bash scripts/setup run

configure-run: setup-run
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	  $(if $(wildcard $(BUILD)/CMakeCache.txt),,-DKELVARON_TESTS=OFF) $(CMAKE_ARGS) >/dev/null

build-run: configure-run
	@cmake --build $(BUILD) -j $(JOBS) --target kelvaron_program

run: build-run
	$(BUILD)/bin/kelvaron

# For one user, without a package: what `make run` installs and builds, with
# kelvaron-calc and the manual pages, installed under PREFIX.
PREFIX ?= $(HOME)/.local
install-user: configure-run
	@cmake --build $(BUILD) -j $(JOBS)
	@cmake --install $(BUILD) --prefix $(PREFIX)

test: build
	# A test that hangs fails after ten minutes rather than holding the run.
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 600

bench: build
	bash bench/run $(BUILD)

# The Debian packages, made by dpkg-buildpackage from debian/ in a copy of
# this tree (scripts/package), in $(BUILD)/package: the source package, the
# binary package and its debug symbols. The binary package is copied here:
# `sudo apt install ./kelvaron_*.deb`.
package: setup
	@bash scripts/package $(BUILD)/package $(JOBS)
	@cp -v $(BUILD)/package/kelvaron_*.deb .

# The libFuzzer targets of fuzz/ (clang), in their own build: `make fuzz`
# runs each for FUZZ_SECONDS and keeps what it finds in $(FUZZ_BUILD)/fuzz;
# `make fuzz-check` is CI's bounded run: the seeds, the inputs of fixed
# faults, then FUZZ_RUNS runs from a fixed seed.
FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_RUNS    ?= 50000

fuzz-build: setup
	@cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_COMPILER=clang++ -DKELVARON_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz: fuzz-build
	bash fuzz/run $(FUZZ_BUILD) --seconds $(FUZZ_SECONDS)

fuzz-check: fuzz-build
	bash fuzz/run $(FUZZ_BUILD) --runs $(FUZZ_RUNS)

# Every C++ file git knows of, formatted in place / checked without changes.
format: setup
	git ls-files -z '*.cpp' '*.h' | xargs -0 -r clang-format -i

format-check: setup
	git ls-files -z '*.cpp' '*.h' | xargs -0 -r clang-format --dry-run --Werror

clean:
	rm -rf $(BUILD)
