#!/usr/bin/env bash
# Builds and runs the worker pool's unit tests.
#   tests/pool/run.sh          normal build, into build/pool-tests
#   tests/pool/run.sh --tsan   ThreadSanitizer build, into build/pool-tests-tsan
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
if [[ -d "$ROOT/.venv/bin" ]]; then
  PATH="$ROOT/.venv/bin:$PATH"
fi

tsan=OFF
build_dir="$ROOT/build/pool-tests"
case "${1:-}" in
  "") ;;
  --tsan)
    tsan=ON
    build_dir="$ROOT/build/pool-tests-tsan"
    ;;
  *)
    echo "usage: $0 [--tsan]" >&2
    exit 2
    ;;
esac

# True when CMake can find the GTest package.
gtest_package_found() {
  local probe
  probe="$(mktemp -d)"
  cat >"$probe/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(gtest_probe LANGUAGES CXX)
find_package(GTest REQUIRED)
CMAKE
  local found=0
  cmake -S "$probe" -B "$probe/build" >/dev/null 2>&1 || found=1
  rm -rf "$probe"
  return "$found"
}

if ! gtest_package_found; then
  echo "GTest not found; installing libgtest-dev" >&2
  sudo_if_needed=()
  if [[ "$(id -u)" -ne 0 ]]; then
    sudo_if_needed=(sudo)
  fi
  "${sudo_if_needed[@]}" apt-get update
  "${sudo_if_needed[@]}" apt-get install -y libgtest-dev
fi

cmake -S "$ROOT/tests/pool" -B "$build_dir" -G Ninja -DZORVANE_POOL_TSAN="$tsan"
cmake --build "$build_dir"

if [[ "$tsan" == ON ]]; then
  # Any report aborts the test process, so a race fails the run.
  # die_after_fork=0: the fork test's child must start a fresh pool, which TSan
  # would otherwise refuse after a multi-threaded fork; a report in the child
  # still makes it exit non-zero and fails the test.
  export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 die_after_fork=0${TSAN_OPTIONS:+ $TSAN_OPTIONS}"
fi
ctest --test-dir "$build_dir" --output-on-failure
