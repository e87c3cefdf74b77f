# Set-up, build and test. `make demo` and `make test` work on a fresh machine.
SHELL := /bin/bash
PYTHON ?= python3
VENV := .venv
PY := $(VENV)/bin/python
CPP_BUILD := build/cpp
JOBS ?= $(shell nproc)

DEBIAN_PACKAGES := pkg-config g++ cmake ninja-build libeigen3-dev libceres-dev libcerf-dev \
	libfftw3-dev libpcre2-dev libicu-dev nlohmann-json3-dev zlib1g-dev libhdf5-dev libgtest-dev

.PHONY: all system-deps venv install cpp-build cpp-test py-test test demo bench clean

all: install

# Installs the Debian packages that are missing (apt-get as root, else sudo).
system-deps:
	@missing=""; for p in $(DEBIAN_PACKAGES); do \
		dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
		echo "installing:$$missing"; \
		if [ "$$(id -u)" = 0 ]; then SUDO=""; else SUDO="sudo"; fi; \
		$$SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq $$missing; \
	fi

$(VENV)/.ready:
	$(PYTHON) -m venv $(VENV)
	$(PY) -m pip install -q --upgrade pip
	$(PY) -m pip install -q numpy pytest "scikit-build-core>=0.10" cmake ninja
	touch $@

venv: $(VENV)/.ready

# Builds the extension into a persistent build directory so rebuilds are incremental.
install: system-deps venv
	$(PY) -m pip install -q --no-build-isolation --no-deps .

cpp-build: system-deps venv
	PATH="$(abspath $(VENV))/bin:$$PATH" cmake -S . -B $(CPP_BUILD) -G Ninja \
		-DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_TESTS=ON -DVELMORA_BUILD_PYTHON=OFF
	PATH="$(abspath $(VENV))/bin:$$PATH" cmake --build $(CPP_BUILD) -j $(JOBS)

cpp-test: cpp-build
	PATH="$(abspath $(VENV))/bin:$$PATH" ctest --test-dir $(CPP_BUILD) --output-on-failure -j $(JOBS) --no-tests=error

py-test: install
	$(PY) -m pytest -q tests

test: cpp-test py-test

demo: install
	$(PY) examples/quickstart.py

bench: install
	PATH="$(abspath $(VENV))/bin:$$PATH" cmake -S . -B build/bench -G Ninja \
		-DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_BENCH=ON -DVELMORA_BUILD_PYTHON=OFF
	PATH="$(abspath $(VENV))/bin:$$PATH" cmake --build build/bench -j $(JOBS)
	for b in build/bench/bench_*; do if [ -x "$$b" ]; then "$$b" || exit 1; fi; done
	for b in bench/bench_*.py; do if [ -f "$$b" ]; then $(PY) "$$b" || exit 1; fi; done

clean:
	rm -rf build
