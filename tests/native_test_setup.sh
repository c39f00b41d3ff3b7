# Shared by the C++ test scripts (tests/*/run.sh): sourced, not run.
#   run_native_tests TARGET FOLDER EXTRA_TSAN_OPTIONS [--tsan]
# installs GoogleTest when it is missing, configures the project's own build
# with its C++ tests (.build/native-tests-TAG, or .build/native-tests-tsan-TAG
# built with ThreadSanitizer, where any report fails the run; TAG names the
# interpreter of the project's environment, ZORVANE_VENV or .venv), builds
# TARGET and runs the tests defined in FOLDER. Assertions stay on there: the
# pool checks its counters' invariants in such builds.

run_native_tests() {
  local target=$1 folder=$2 extra_tsan_options=$3
  shift 3
  local root venv build_dir sanitize=""
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  venv="$root/${ZORVANE_VENV:-.venv}"
  if [[ -d "$venv/bin" ]]; then
    PATH="$venv/bin:$PATH"
  fi
  case "${1:-}" in
    "")
      build_dir="$root/.build/native-tests"
      ;;
    --tsan)
      sanitize=thread
      build_dir="$root/.build/native-tests-tsan"
      export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${extra_tsan_options}${TSAN_OPTIONS:+ $TSAN_OPTIONS}"
      ;;
    *)
      echo "usage: $0 [--tsan]" >&2
      exit 2
      ;;
  esac
  if [[ ! -f /usr/include/gtest/gtest.h ]]; then
    "$root/scripts/install-system-packages" libgtest-dev
  fi
  local python=()
  if [[ -x "$venv/bin/python" ]]; then
    python=(-DPython_EXECUTABLE="$venv/bin/python" -DZORVANE_TEST_PYTHON="$venv/bin/python")
    # One build per interpreter version: CMake keeps the headers it found
    # first, and the registry test links that version's libpython.
    build_dir+=-$("$venv/bin/python" -c 'import sys; print(sys.implementation.cache_tag)')
  fi
  # Warnings fail the tests' build unless ZORVANE_WERROR says otherwise.
  cmake -S "$root" -B "$build_dir" -G Ninja -DZORVANE_NATIVE_TESTS=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g" \
    -DZORVANE_SANITIZE="$sanitize" -DZORVANE_WERROR="${ZORVANE_WERROR:-ON}" "${python[@]}" >/dev/null
  cmake --build "$build_dir" --target "$target"
  ctest --test-dir "$build_dir/$folder" --output-on-failure
}
