# Entry points: `make run` starts the disk player, `make test` runs every test,
# `make run-remote` starts the recorder simulator and Quillet logged into it.
BUILD    ?= build
SANITIZE ?= ON
JOBS     ?= $(shell nproc)
CTEST_ARGS ?=
# `make run` builds an optimised program without the sanitizers here.
RUN_BUILD ?= $(BUILD)/release
# `make tsan`: ThreadSanitizer build of the suites with threads, own folder.
TSAN_BUILD ?= $(BUILD)/tsan
CCACHE := $(if $(shell command -v ccache),-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

.PHONY: all deps configure build test tsan run run-remote clean fuzz

all: build

deps:
	@bash scripts/install-deps.sh

# Configures only a build folder without a cache: afterwards the build
# re-runs CMake itself when a CMakeLists.txt changes.  `make clean` (or a
# new BUILD) configures afresh.
configure: deps
	@[ -f $(BUILD)/CMakeCache.txt ] || cmake -S . -B $(BUILD) -DORVANE_SANITIZE=$(SANITIZE)

build: configure
	@cmake --build $(BUILD) -j$(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure --timeout 600 -j$(JOBS) $(CTEST_ARGS)

# The suites labelled `tsan` (threads of their own, and the disk player's
# end-to-end test) under ThreadSanitizer; nothing else is built there.
tsan: deps
	@[ -f $(TSAN_BUILD)/CMakeCache.txt ] || cmake -S . -B $(TSAN_BUILD) -DORVANE_SANITIZE=thread $(CCACHE)
	@cmake --build $(TSAN_BUILD) -j$(JOBS) --target tsan-suites
	@cd $(TSAN_BUILD) && ctest --output-on-failure --timeout 900 -j$(JOBS) -L tsan $(CTEST_ARGS)

run: deps
	@[ -f $(RUN_BUILD)/CMakeCache.txt ] || cmake -S . -B $(RUN_BUILD) -DORVANE_SANITIZE=OFF -DCMAKE_BUILD_TYPE=Release
	@if cmake --build $(RUN_BUILD) --target help | grep -q '\.\.\. Orvane$$'; then \
		cmake --build $(RUN_BUILD) -j$(JOBS) --target Orvane recfs-mksample && \
		bash scripts/run-orvane.sh $(RUN_BUILD) $(BUILD)/sample; \
	else \
		echo "Orvane is not part of this tree yet (its start-up in player/app is missing)"; \
	fi

# Fuzzing: clang + libFuzzer in build-fuzz/, FUZZ_SECONDS per target (fuzz/README.md).
fuzz: deps
	@JOBS=$(JOBS) bash fuzz/run.sh

run-remote: deps
	@[ -f $(RUN_BUILD)/CMakeCache.txt ] || cmake -S . -B $(RUN_BUILD) -DORVANE_SANITIZE=OFF -DCMAKE_BUILD_TYPE=Release
	@BUILD=$(RUN_BUILD) JOBS=$(JOBS) bash scripts/run-remote.sh

clean:
	rm -rf $(BUILD)
