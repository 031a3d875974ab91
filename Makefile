# Top-level commands.  Builds go to build/: host/ (native tools and tests),
# win64/ (x86_64 Windows, run under Wine) and win32/ (i686 Windows, built only).
SHELL := /bin/bash
ROOT := $(CURDIR)
BUILD := $(ROOT)/build
JOBS ?= $(shell nproc)
CMAKE_GEN := -G Ninja

.PHONY: all deps build test demo bench ops-docs clean fuzz

all: build

deps:
	@scripts/install-deps.sh

$(BUILD)/win64/build.ninja:
	cmake $(CMAKE_GEN) -S . -B $(BUILD)/win64 -DCMAKE_TOOLCHAIN_FILE=$(ROOT)/cmake/toolchain-mingw64.cmake

$(BUILD)/win32/build.ninja:
	cmake $(CMAKE_GEN) -S . -B $(BUILD)/win32 -DCMAKE_TOOLCHAIN_FILE=$(ROOT)/cmake/toolchain-mingw32.cmake

$(BUILD)/host/build.ninja:
	cmake $(CMAKE_GEN) -S . -B $(BUILD)/host -DKV_WIN64_DIR=$(BUILD)/win64

build: deps $(BUILD)/win64/build.ninja $(BUILD)/win32/build.ninja $(BUILD)/host/build.ninja
	cmake --build $(BUILD)/win64 -j $(JOBS)
	cmake --build $(BUILD)/host -j $(JOBS)
	cmake --build $(BUILD)/win32 -j $(JOBS)

# Every test of every tier in one CTest run (the Windows tree is included by
# the host tree); the i686 tree is compiled above but cannot run here.
# Tests that check pixels on the shared Xvfb display run after the others,
# one at a time: a window of a test running beside them would cover what
# they measure.
SCREEN_TESTS = ^e2e[.](Backdrop|StatusWindow|MeterWindow|TextWindow|BillboardTransfer|ComponentPage|EightBitScreen)[.]
CTEST_FLAGS = --output-on-failure --timeout 300 --repeat after-timeout:2

test: build
	cd $(BUILD)/host && ctest $(CTEST_FLAGS) -j $(JOBS) -E '$(SCREEN_TESTS)' && ctest $(CTEST_FLAGS) -R '$(SCREEN_TESTS)'

demo: build
	@demo/run-demo.sh $(BUILD)

bench: build
	@bench/run-bench.sh $(BUILD)

# Coverage-guided fuzzing with clang and libFuzzer in build/fuzz: every
# target for FUZZ_SECONDS seconds (default 180); prints runs and coverage.
fuzz:
	@FUZZ_DEPS=1 scripts/install-deps.sh
	@scripts/run-fuzz.sh $(BUILD)

# docs/operations.md from the operation table and the engine's dispatch table
# (kvdispatch.exe lists what the engine implements), and the header of
# operation names; the tests fail while either committed file is stale.
ops-docs: build
	WINEPREFIX=$(BUILD)/win64/wine/wineprefix WINEDEBUG=-all /usr/lib/wine/wine64 \
	  $(BUILD)/win64/bin/kvdispatch.exe | tr -d '\r' > $(BUILD)/implemented-ops.txt
	$(BUILD)/host/tools/kvops --implemented $(BUILD)/implemented-ops.txt > docs/operations.md
	$(BUILD)/host/tools/kvops --enum > formats/op_numbers.h

clean:
	rm -rf $(BUILD)
