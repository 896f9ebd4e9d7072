# Entry points: `make run` starts the disk player, `make test` runs every test.
BUILD    ?= build
SANITIZE ?= ON
JOBS     ?= $(shell nproc)
CTEST_ARGS ?=

.PHONY: all deps configure build test run clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -DORVANE_SANITIZE=$(SANITIZE)

build: configure
	@cmake --build $(BUILD) -j$(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j$(JOBS) $(CTEST_ARGS)

run: build
	@if [ -x $(BUILD)/bin/Orvane ]; then \
		cd $(BUILD)/bin && ./Orvane; \
	else \
		echo "Orvane is not built yet: everything else was built into $(BUILD)/"; \
	fi

clean:
	rm -rf $(BUILD)
