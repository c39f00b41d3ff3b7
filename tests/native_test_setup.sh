# Shared by the C++ test scripts (tests/*/run.sh): sourced, not run.
#   native_test_setup "$@"
# sets ROOT, puts the project's venv tools first on PATH, reads an optional
# --tsan into `tsan` (ON/OFF), installs GoogleTest when it is missing, and
# configures the project's own build with its C++ tests into `build_dir`
# (build/native-tests, or build/native-tests-tsan built with ThreadSanitizer).
# Assertions stay on there: the pool checks its counters' invariants in such
# builds.

native_test_setup() {
  ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  if [[ -d "$ROOT/.venv/bin" ]]; then
    PATH="$ROOT/.venv/bin:$PATH"
  fi
  local sanitize=""
  case "${1:-}" in
    "")
      tsan=OFF
      build_dir="$ROOT/build/native-tests"
      ;;
    --tsan)
      tsan=ON
      sanitize=thread
      build_dir="$ROOT/build/native-tests-tsan"
      ;;
    *)
      echo "usage: $0 [--tsan]" >&2
      exit 2
      ;;
  esac
  if [[ ! -f /usr/include/gtest/gtest.h ]]; then
    "$ROOT/scripts/install-system-packages" libgtest-dev
  fi
  local python=()
  if [[ -x "$ROOT/.venv/bin/python" ]]; then
    python=(-DPython_EXECUTABLE="$ROOT/.venv/bin/python" -DZORVANE_TEST_PYTHON="$ROOT/.venv/bin/python")
  fi
  # Warnings fail the tests' build unless ZORVANE_WERROR says otherwise.
  cmake -S "$ROOT" -B "$build_dir" -G Ninja -DZORVANE_NATIVE_TESTS=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g" \
    -DZORVANE_SANITIZE="$sanitize" -DZORVANE_WERROR="${ZORVANE_WERROR:-ON}" "${python[@]}" >/dev/null
}
