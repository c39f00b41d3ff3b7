#!/usr/bin/env bash
# Builds and runs the native stress test of the array borrow registry.
#   tests/registry_native/run.sh          normal build, into .build/native-tests-TAG
#   tests/registry_native/run.sh --tsan   ThreadSanitizer build, into .build/native-tests-tsan-TAG
# REGISTRY_STRESS_SECONDS sets how long each table is hammered (default 2).
# The test embeds the project's interpreter and imports the installed module:
# run `make build` first.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/../native_test_setup.sh"
run_native_tests registry_native_test tests/registry_native "" "$@"
