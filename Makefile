# The commands of the README. Everything installs what it needs first.
MAKEFLAGS += --no-print-directory
BUILD   ?= build
JOBS    ?= $(shell nproc)
CMAKE_BUILD_TYPE ?= Release
WERROR  := $(if $(filter true,$(CI)),ON,OFF)
FUZZ_SECONDS ?= 600

# Qt WebEngine refuses to start as root without this.
ROOT_ENV := $(if $(filter 0,$(shell id -u)),QTWEBENGINE_DISABLE_SANDBOX=1,)

.PHONY: all deps configure build windows test run package bench fuzz format clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(CMAKE_BUILD_TYPE) -DQUORVEL_WERROR=$(WERROR) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The core, quorvel-convert.exe and the core's tests for Windows, cross-built
# with MinGW-w64 (tests/windows runs them under Wine).
windows: deps
	@cmake -S . -B $(BUILD)-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DQUORVEL_WERROR=$(WERROR) >/dev/null
	@cmake --build $(BUILD)-windows -j $(JOBS)

test: build windows
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 900

run: build
	@if [ -x $(BUILD)/bin/quorvel ]; then \
	  env $(ROOT_ENV) $(BUILD)/bin/quorvel $(BUILD)/bin/default.pgn; \
	else \
	  $(BUILD)/bin/quorvel-convert $(BUILD)/bin/default.pgn $(BUILD)/out; \
	fi

# build/quorvel_<version>_amd64.deb
package: build
	@cmake --build $(BUILD) --target package

bench: build
	@bash scripts/bench.sh $(BUILD)

fuzz: deps
	@cmake -S . -B $(BUILD)-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DQUORVEL_FUZZ=ON -DQUORVEL_APP=OFF >/dev/null
	@cmake --build $(BUILD)-fuzz -j $(JOBS) --target quorvel_fuzzers
	@bash scripts/fuzz.sh $(BUILD)-fuzz $(FUZZ_SECONDS)

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	@rm -rf $(BUILD) $(BUILD)-fuzz $(BUILD)-windows
