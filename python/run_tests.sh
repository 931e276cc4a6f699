#!/usr/bin/env bash
# Builds the Python package from this tree into build-python/ (nothing is
# installed into the system) and runs its tests, comparing its streams with
# the shared library and the tavo program of the normal build in build/.
# Then the same again with the extension built under ASan + UBSan (the
# interpreter itself is not, so the runtimes are preloaded and leak checks,
# which would report the interpreter's own, are off).
# The Debian interpreter is used: pytest, Hypothesis and mypy come from
# Debian's packages (python3-mypy; without it the typing tests are skipped,
# and -rs says so), and another python3 may come first in PATH.
# TAVO_PY_SANITIZE=0 skips the sanitized pass; arguments go to pytest.
set -euo pipefail
cd "$(dirname "$0")/.."
python=${PYTHON:-/usr/bin/python3}
[ -x "$python" ] || python=$(command -v python3)

# Without them the comparisons are skipped, so they must be there here.
export TAVO_LIBRARY="${TAVO_LIBRARY:-$PWD/build/libTavoCompress.so}"
export TAVO_CLI="${TAVO_CLI:-$PWD/build/tavo}"
for f in "$TAVO_LIBRARY" "$TAVO_CLI"; do
  [ -e "$f" ] || { echo "python/run_tests.sh: $f is missing: run the normal build first" >&2; exit 1; }
done

build_package() {  # target folder, then CFLAGS/LDFLAGS for the extension
  local target=$1
  rm -rf "$target" python/build
  CFLAGS="${2:-}" LDFLAGS="${3:-}" \
    "$python" -m pip install --quiet --root-user-action=ignore --no-build-isolation --no-deps --target "$target" ./python
  rm -rf python/build
}

run_tests() {  # target folder, then pytest arguments
  local target=$PWD/$1; shift
  (cd python/tests && PYTHONPATH="$target" "$python" -m pytest -q -rs -p no:cacheprovider "$@")
}

echo "-- Python package"
build_package build-python/site
run_tests build-python/site "$@"

if [ "${TAVO_PY_SANITIZE:-1}" != 0 ]; then
  echo "-- Python package, extension under ASan + UBSan"
  sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
  build_package build-python-asan/site "$sanitize" "-fsanitize=address,undefined"
  LD_PRELOAD="$(gcc -print-file-name=libasan.so) $(gcc -print-file-name=libubsan.so)" \
    ASAN_OPTIONS=detect_leaks=0 run_tests build-python-asan/site "$@"
fi
