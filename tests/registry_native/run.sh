#!/usr/bin/env bash
# Builds and runs the native stress test of the array borrow registry.
#   tests/registry_native/run.sh          normal build, into build/registry-native-cpython-3XX
#   tests/registry_native/run.sh --tsan   ThreadSanitizer build, into build/registry-native-tsan-cpython-3XX
# REGISTRY_STRESS_SECONDS sets how long each table is hammered (default 2).
# The test embeds the project's interpreter and imports the installed module:
# run `make build` first.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/../native_test_setup.sh"
native_test_setup registry-native "$@"
# One build per interpreter version: it links that version's libpython.
build_dir+=-$("$VENV/bin/python" -c 'import sys; print(sys.implementation.cache_tag)')

cmake -S "$ROOT/tests/registry_native" -B "$build_dir" -G Ninja \
  -DZORVANE_REGISTRY_TSAN="$tsan" -DZORVANE_TEST_PYTHON="$VENV/bin/python"
cmake --build "$build_dir"

if [[ "$tsan" == ON ]]; then
  # Any report fails the run.
  export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1${TSAN_OPTIONS:+ $TSAN_OPTIONS}"
fi
ctest --test-dir "$build_dir" --output-on-failure
