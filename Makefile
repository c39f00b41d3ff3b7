# The two commands of the README: `make demo` and `make test`. Everything
# they need is set up here, from Python 3.13 found on the machine.

SHELL := /bin/bash
VENV := .venv
PY := $(VENV)/bin/python
STAMP := $(VENV)/.installed
TOOLS_PATH := PATH=$(CURDIR)/$(VENV)/bin:$$PATH

.PHONY: setup build test test-python test-pool test-sanitized test-pool-tsan demo bench check-package format clean

$(STAMP): requirements-dev.txt scripts/find-python
	@if [ ! -x $(PY) ]; then python=$$(scripts/find-python) && $$python -m venv $(VENV); fi
	$(PY) -m pip install -q --upgrade pip
	$(PY) -m pip install -q -r requirements-dev.txt
	touch $(STAMP)

setup: $(STAMP)

build: setup
	$(TOOLS_PATH) $(PY) -m pip install -q --no-build-isolation --no-deps .

test: test-python test-pool

test-python: build
	ZORVANE_FAULT_BUILD=$$($(TOOLS_PATH) scripts/build-variant fault-injection -DZORVANE_FAULT_INJECTION=ON) \
		$(PY) -m pytest -q

test-pool: setup
	$(TOOLS_PATH) bash tests/pool/run.sh

# The module built with AddressSanitizer and UBSan, under the whole Python suite.
test-sanitized: setup
	$(TOOLS_PATH) bash scripts/test-sanitized

test-pool-tsan: setup
	$(TOOLS_PATH) bash tests/pool/run.sh --tsan

demo: build
	$(PY) examples/demo.py

# The sdist and the wheel, each installed into a fresh environment and tested
# there, outside the source tree.
check-package:
	bash scripts/check-package

# Module vs. the floor (fresh strs from prepared bytes) and the Python peers.
bench: build
	$(PY) benchmarks/run.py

format:
	clang-format -i $$(git ls-files 'src/*.cpp' 'src/*.hpp' 'tests/*.cpp' 'tests/*.hpp')

clean:
	rm -rf build dist
