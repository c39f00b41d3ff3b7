#!/usr/bin/env bash
# Builds and runs the worker pool's unit tests.
#   tests/pool/run.sh          normal build, into build/native-tests
#   tests/pool/run.sh --tsan   ThreadSanitizer build, into build/native-tests-tsan
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/../native_test_setup.sh"
native_test_setup "$@"
cmake --build "$build_dir" --target pool_tests

if [[ "$tsan" == ON ]]; then
  # Any report aborts the test process, so a race fails the run.
  # die_after_fork=0: the fork test's child must start a fresh pool, which TSan
  # would otherwise refuse after a multi-threaded fork; a report in the child
  # still makes it exit non-zero and fails the test.
  export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 die_after_fork=0${TSAN_OPTIONS:+ $TSAN_OPTIONS}"
fi
ctest --test-dir "$build_dir/tests/pool" --output-on-failure
