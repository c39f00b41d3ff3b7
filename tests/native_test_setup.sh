# Shared by the C++ test scripts (tests/*/run.sh): sourced, not run.
#   native_test_setup NAME "$@"
# sets ROOT and VENV (ZORVANE_VENV, default .venv), puts the venv's tools first on PATH, reads an optional
# --tsan into `tsan` (ON/OFF) and `build_dir` (build/NAME or build/NAME-tsan),
# and installs GoogleTest from Debian when it is missing.

native_test_setup() {
  local name=$1
  shift
  ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  VENV="$ROOT/${ZORVANE_VENV:-.venv}"
  if [[ -d "$VENV/bin" ]]; then
    PATH="$VENV/bin:$PATH"
  fi
  case "${1:-}" in
    "")
      tsan=OFF
      build_dir="$ROOT/build/$name"
      ;;
    --tsan)
      tsan=ON
      build_dir="$ROOT/build/$name-tsan"
      ;;
    *)
      echo "usage: $0 [--tsan]" >&2
      exit 2
      ;;
  esac
  if [[ ! -f /usr/include/gtest/gtest.h ]]; then
    echo "GTest not found; installing libgtest-dev" >&2
    local sudo_if_needed=()
    if [[ "$(id -u)" -ne 0 ]]; then
      sudo_if_needed=(sudo)
    fi
    "${sudo_if_needed[@]}" apt-get update
    "${sudo_if_needed[@]}" apt-get install -y libgtest-dev
  fi
}
