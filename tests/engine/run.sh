#!/usr/bin/env bash
# Builds and runs the picture engine's band test (tests/engine/CMakeLists.txt).
#   tests/engine/run.sh          normal build, into .build/native-tests-TAG
#   tests/engine/run.sh --tsan   ThreadSanitizer build, into .build/native-tests-tsan-TAG
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/../native_test_setup.sh"
run_native_tests engine_bands_test tests/engine "" "$@"
