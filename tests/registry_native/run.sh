#!/usr/bin/env bash
# Builds and runs the native stress test of the array borrow registry.
#   tests/registry_native/run.sh          normal build, into build/registry-native
#   tests/registry_native/run.sh --tsan   ThreadSanitizer build, into build/registry-native-tsan
# REGISTRY_STRESS_SECONDS sets how long each table is hammered (default 2).
# The test embeds the project's interpreter and imports the installed module:
# run `make build` first.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
if [[ -d "$ROOT/.venv/bin" ]]; then
  PATH="$ROOT/.venv/bin:$PATH"
fi

tsan=OFF
build_dir="$ROOT/build/registry-native"
case "${1:-}" in
  "") ;;
  --tsan)
    tsan=ON
    build_dir="$ROOT/build/registry-native-tsan"
    ;;
  *)
    echo "usage: $0 [--tsan]" >&2
    exit 2
    ;;
esac

if [[ ! -f /usr/include/gtest/gtest.h ]]; then
  echo "GTest not found; installing libgtest-dev" >&2
  sudo_if_needed=()
  if [[ "$(id -u)" -ne 0 ]]; then
    sudo_if_needed=(sudo)
  fi
  "${sudo_if_needed[@]}" apt-get update
  "${sudo_if_needed[@]}" apt-get install -y libgtest-dev
fi

cmake -S "$ROOT/tests/registry_native" -B "$build_dir" -G Ninja \
  -DZORVANE_REGISTRY_TSAN="$tsan" -DZORVANE_TEST_PYTHON="$ROOT/.venv/bin/python"
cmake --build "$build_dir"

if [[ "$tsan" == ON ]]; then
  # Any report fails the run.
  export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1${TSAN_OPTIONS:+ $TSAN_OPTIONS}"
fi
ctest --test-dir "$build_dir" --output-on-failure
