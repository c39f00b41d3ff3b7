# The two commands of the README: `make demo` and `make test`. Everything
# they need is set up here, in .venv, from the newest supported Python found
# on the machine (scripts/find-python). Another version, or NumPy held to an
# older series, gets an environment of its own:
#   make test-python PYTHON_VERSION=3.11 NUMPY=1.26    in .venv-3.11-numpy1.26

SHELL := /bin/bash
PYTHON_VERSION ?=
NUMPY ?=
VENV := .venv$(if $(PYTHON_VERSION),-$(PYTHON_VERSION))$(if $(NUMPY),-numpy$(NUMPY))
# The scripts that build and test run in the same environment.
export ZORVANE_VENV := $(VENV)
PY := $(VENV)/bin/python
# The package is installed again only when something it is built from changed.
BUILT := $(VENV)/.built
every_file_under = $(foreach entry,$(wildcard $(1:=/*)),$(call every_file_under,$(entry)) $(entry))
PACKAGE_SOURCES := $(filter-out %/__pycache__ %.pyc,$(call every_file_under,src zorvane_picture)) \
	CMakeLists.txt pyproject.toml zorvane.pyi README.md LICENSE
TOOLS_PATH := PATH=$(CURDIR)/$(VENV)/bin:$$PATH

.PHONY: setup build test test-python test-native test-sanitized test-native-tsan demo bench check-package soak valgrind format clean

setup:
	@scripts/setup-venv $(VENV) "$(PYTHON_VERSION)" "$(NUMPY)"

$(BUILT): $(PACKAGE_SOURCES) | setup
	$(TOOLS_PATH) $(PY) -m pip install -q --no-build-isolation --no-deps .
	touch $(BUILT)

build: setup $(BUILT)

test: test-python test-native

# The suite imports the installed package, never the source tree (PYTHONSAFEPATH,
# which child interpreters inherit): the engine exists only once built.
test-python: build
	ZORVANE_FAULT_BUILD=$$($(TOOLS_PATH) scripts/build-variant fault-injection -DZORVANE_FAULT_INJECTION=ON) \
		PYTHONSAFEPATH=1 $(PY) -m pytest -q

# C++ tests of the parts with no Python face: the pool, and the borrow
# registry hammered from native threads.
test-native: build
	$(TOOLS_PATH) bash tests/pool/run.sh
	$(TOOLS_PATH) bash tests/registry_native/run.sh

# The module built with AddressSanitizer and UBSan, under the whole Python suite.
test-sanitized: setup
	$(TOOLS_PATH) bash scripts/test-sanitized

test-native-tsan: build
	$(TOOLS_PATH) bash tests/pool/run.sh --tsan
	$(TOOLS_PATH) bash tests/registry_native/run.sh --tsan

# The bundled landscape, then the bundled animation played once.
demo: build
	$(VENV)/bin/zorvane-show assets/landscape.png
	$(VENV)/bin/zorvane-show assets/sunrise.gif

# The sdist and the wheel, each installed into a fresh environment and tested
# there, outside the source tree.
check-package:
	bash scripts/check-package

# Module vs. the floor (fresh strs from prepared bytes) and the Python peers;
# then pictures beside the other terminal-picture tools, which setup-peers
# installs: fidelity (its colour difference checked first), speed in
# process, start-up and first frame as whole processes.
bench: build
	benchmarks/setup-peers
	$(PY) benchmarks/run.py
	$(PY) benchmarks/picture_end_to_end.py
	$(PY) benchmarks/motion.py
	$(PY) -m pytest -q benchmarks/test_ciede2000.py
	$(PY) benchmarks/fidelity.py --json .build/bench/fidelity.json
	$(PY) benchmarks/fidelity.py --set fresh --json .build/bench/fidelity-fresh.json
	$(PY) benchmarks/engine_speed.py
	$(PY) benchmarks/speed_peers.py
	$(PY) benchmarks/startup.py
	$(PY) benchmarks/protocols.py --real --json .build/bench/protocols.json

format:
	@command -v clang-format >/dev/null || scripts/install-system-packages clang-format
	clang-format -i $$(git ls-files 'src/*.cpp' 'src/*.hpp' 'tests/*.cpp' 'tests/*.hpp')

clean:
	rm -rf .build build dist $(BUILT)

# Minutes of threads calling through every success and failure path, with
# the pool at one worker and at many; SOAK_SECONDS and friends tune it.
soak: build
	$(PY) scripts/soak

# Every call path a few times under Valgrind's memcheck (docs/valgrind.md).
valgrind: build
	$(TOOLS_PATH) bash scripts/valgrind-check
