# The two commands of the README: `make demo` and `make test`. Everything
# they need is set up here, in .venv, from the newest supported Python found
# on the machine (scripts/find-python, scripts/supported-pythons). Another
# version, or NumPy held to an older series, gets an environment of its own:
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
PACKAGE_SOURCES := $(filter-out %/__pycache__ %.pyc,$(call every_file_under,src python)) \
	CMakeLists.txt pyproject.toml README.md LICENSE
TOOLS_PATH := PATH=$(CURDIR)/$(VENV)/bin:$$PATH

.PHONY: setup build test test-python test-native test-sanitized test-native-tsan test-other-pythons test-system-packages demo bench check-package soak valgrind format clean

setup:
	@scripts/setup-venv $(VENV) "$(PYTHON_VERSION)" "$(NUMPY)"

$(BUILT): $(PACKAGE_SOURCES) | setup
	@echo "Building zorvane's C++ modules with CMake (about 10 s from scratch) and installing them into $(VENV)"
	$(TOOLS_PATH) $(PY) -m pip install -q --no-build-isolation --no-deps .
	touch $(BUILT)

build: setup $(BUILT)

test: test-python test-native

# What the suite needs from Debian (scripts/install-system-packages): tmux,
# and real terminals under Xvfb. Installed here, never by the tests, which
# skip what is missing where it cannot be installed (no apt-get, no root).
test-system-packages:
	@scripts/install-system-packages tmux real-terminals || [ $$? -eq 3 ]

# The suite imports the installed package, never the source tree (PYTHONSAFEPATH,
# which child interpreters inherit): the engine exists only once built.
# TESTS narrows it to some files or folders; FAULT_INJECTION= leaves out the
# build with failure points, and so the tests that need it.
TESTS ?=
FAULT_INJECTION ?= yes
test-python: build test-system-packages
	$(if $(FAULT_INJECTION),ZORVANE_FAULT_BUILD=$$($(TOOLS_PATH) scripts/build-variant fault-injection \
		-DZORVANE_FAULT_INJECTION=ON)) PYTHONSAFEPATH=1 scripts/run-pytest $(PY) $(TESTS)

# C++ tests of the parts with no Python face: the pool, the borrow registry
# hammered from native threads, and the picture engine's bands.
test-native: build
	$(TOOLS_PATH) bash tests/pool/run.sh
	$(TOOLS_PATH) bash tests/registry_native/run.sh
	$(TOOLS_PATH) bash tests/engine/run.sh

# The tests that load native code: the module's, the engine's, and the
# picture package's that call it in their own process (the viewer's run it
# in a child, where its own code is pure Python). The sanitizers, fault
# injection and the older Pythons run these.
NATIVE_TESTS := tests/module tests/picture/engine tests/picture/input tests/picture/pipeline \
	tests/picture/renderable/test_picture_rendering.py tests/picture/protocols/test_protocol_streams.py \
	tests/picture/screens/test_frame_updates.py

# The module and the engine built with AddressSanitizer and UBSan (and their
# failure points), under the tests that load them.
test-sanitized: setup
	$(TOOLS_PATH) bash scripts/test-sanitized $(or $(TESTS),$(NATIVE_TESTS))

test-native-tsan: build
	$(TOOLS_PATH) bash tests/pool/run.sh --tsan
	$(TOOLS_PATH) bash tests/registry_native/run.sh --tsan
	$(TOOLS_PATH) bash tests/engine/run.sh --tsan

# The older Pythons (scripts/supported-pythons), each once, over the tests
# that load native code, each in an environment of its own; the oldest with
# NumPy 1.26, and mypy and stubtest there too: NumPy's layout code follows
# NumPy's major version, the C API's the Python's.
OLDER_NUMPY := 1.26
TYPE_TESTS := $(addprefix tests/test_package.py::,test_stub_agrees_with_the_module_at_run_time \
	test_type_checker_reads_the_signature test_companion_is_strictly_typed_for_every_supported_python)
test-other-pythons:
	set -e; read -r -a versions <<<"$$(scripts/supported-pythons)"; \
	for version in "$${versions[@]:0:$${#versions[@]}-1}"; do \
		if [ "$$version" = "$${versions[0]}" ]; then numpy=$(OLDER_NUMPY) extra="$(TYPE_TESTS)"; \
		else numpy= extra=; fi; \
		$(MAKE) --no-print-directory test-python PYTHON_VERSION=$$version NUMPY=$$numpy FAULT_INJECTION= \
			TESTS="$(NATIVE_TESTS) $$extra"; \
	done

# The bundled landscape, then the bundled animation played once; then where
# the viewer is, which is not on PATH until the environment is activated.
demo: build
	$(VENV)/bin/zorvane-show assets/landscape.png
	$(VENV)/bin/zorvane-show assets/sunrise.gif
	@echo "zorvane-show is $(VENV)/bin/zorvane-show; after 'source $(VENV)/bin/activate' it is zorvane-show"

# The sdist and the wheel, each installed into a fresh environment and tested
# there, outside the source tree.
check-package:
	bash scripts/check-package

# Module vs. the floor (fresh strs from prepared bytes) and the Python peers;
# then pictures beside the other terminal-picture tools, which setup-peers
# installs: fidelity (its colour difference is checked by make test), speed in
# process, start-up and first frame as whole processes.
bench: build
	benchmarks/setup-peers
	$(PY) benchmarks/run.py
	$(PY) benchmarks/picture_end_to_end.py
	$(PY) benchmarks/motion.py
	$(PY) benchmarks/fidelity.py --size 100x30 --json .build/bench/fidelity.json
	$(PY) benchmarks/fidelity.py --set fresh --size 100x30 --json .build/bench/fidelity-fresh.json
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
