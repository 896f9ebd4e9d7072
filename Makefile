# Entry points: `make run` starts the disk player, `make test` runs every test,
# `make run-remote` starts the recorder simulator and Quillet logged into it.
# Every path is made absolute, a relative BUILD or RUN_BUILD taken from the
# project's folder, so `make -C <project> run` (or -f <project>/Makefile)
# works from any folder.
ROOT     := $(patsubst %/,%,$(dir $(abspath $(lastword $(MAKEFILE_LIST)))))
BUILD    ?= build
SANITIZE ?= ON
JOBS     ?= $(shell nproc)
CTEST_ARGS ?=
# `make run` builds an optimised program without the sanitizers here.
RUN_BUILD ?= $(BUILD)/release
in_root = $(abspath $(if $(filter /%,$(1)),$(1),$(ROOT)/$(1)))
BUILD_DIR     := $(call in_root,$(BUILD))
RUN_BUILD_DIR := $(call in_root,$(RUN_BUILD))
# `make tsan`: ThreadSanitizer build of the suites with threads, own folder.
TSAN_BUILD    ?= $(BUILD)/tsan
TSAN_BUILD_DIR := $(call in_root,$(TSAN_BUILD))
# ccache, when installed, keeps rebuilds of a fresh folder short. The test
# suites of the sanitizer builds include a precompiled header, which ccache
# caches only with these sloppiness settings (its manual, "Precompiled headers").
CCACHE_PCH := env;CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime;ccache
LAUNCHERS := $(if $(shell command -v ccache),-DCMAKE_C_COMPILER_LAUNCHER="$(CCACHE_PCH)" -DCMAKE_CXX_COMPILER_LAUNCHER="$(CCACHE_PCH)")

.PHONY: all deps configure build test tsan run run-remote clean fuzz release

all: build

deps:
	@bash $(ROOT)/scripts/install-deps.sh

# Configures only a build folder without a cache: afterwards the build
# re-runs CMake itself when a CMakeLists.txt changes.  `make clean` (or a
# new BUILD) configures afresh.
configure: deps
	@[ -f $(BUILD_DIR)/CMakeCache.txt ] || cmake -S $(ROOT) -B $(BUILD_DIR) -DORVANE_SANITIZE=$(SANITIZE) $(LAUNCHERS)

build: configure
	@cmake --build $(BUILD_DIR) -j$(JOBS)

# Builds what the tests run (the target test-programs: not the benchmarks and
# the picture tools, which `make build` builds too).
# (A build folder configured before that target existed is configured again
# first: the check that the default target makes.)
test: configure
	@cmake --build $(BUILD_DIR) --target cmake_check_build_system
	@cmake --build $(BUILD_DIR) -j$(JOBS) --target test-programs
	@cd $(BUILD_DIR) && ctest --output-on-failure --no-tests=error --timeout 600 -j$(JOBS) $(CTEST_ARGS)

# The suites labelled `tsan` (threads of their own, and the disk player's
# end-to-end test) under ThreadSanitizer; nothing else is built there.
tsan: deps
	@[ -f $(TSAN_BUILD_DIR)/CMakeCache.txt ] || cmake -S $(ROOT) -B $(TSAN_BUILD_DIR) -DORVANE_SANITIZE=thread $(LAUNCHERS)
	@cmake --build $(TSAN_BUILD_DIR) -j$(JOBS) --target tsan-suites
	@cd $(TSAN_BUILD_DIR) && ctest --output-on-failure --no-tests=error --timeout 900 -j$(JOBS) -L tsan $(CTEST_ARGS)

# The optimised build folder of `make run` and `make run-remote`.
release: deps
	@[ -f $(RUN_BUILD_DIR)/CMakeCache.txt ] || \
		cmake -S $(ROOT) -B $(RUN_BUILD_DIR) -DORVANE_SANITIZE=OFF -DCMAKE_BUILD_TYPE=Release $(LAUNCHERS)

run: release
	@cmake --build $(RUN_BUILD_DIR) -j$(JOBS) --target Orvane recfs-mksample
	@bash $(ROOT)/scripts/run-orvane.sh $(RUN_BUILD_DIR) $(BUILD_DIR)/sample

run-remote: release
	@BUILD=$(RUN_BUILD_DIR) JOBS=$(JOBS) bash $(ROOT)/scripts/run-remote.sh

# Fuzzing: clang + libFuzzer in build-fuzz/, FUZZ_SECONDS per target (fuzz/README.md).
fuzz: deps
	@cd $(ROOT) && JOBS=$(JOBS) bash fuzz/run.sh

clean:
	rm -rf $(BUILD_DIR)
