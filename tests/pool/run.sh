#!/usr/bin/env bash
# Builds and runs the worker pool's unit tests.
#   tests/pool/run.sh          normal build, into .build/native-tests-TAG
#   tests/pool/run.sh --tsan   ThreadSanitizer build, into .build/native-tests-tsan-TAG
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/../native_test_setup.sh"
# die_after_fork=0: the fork test's child must start a fresh pool, which TSan
# would otherwise refuse after a multi-threaded fork; a report in the child
# still makes it exit non-zero and fails the test.
run_native_tests pool_tests tests/pool "die_after_fork=0" "$@"
