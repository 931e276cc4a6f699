#!/usr/bin/env bash
# Builds the Python package from this tree into build-python/ (nothing is
# installed into the system) and runs its tests, comparing its streams with
# the shared library and the tavo program of the normal build in build/.
# The Debian interpreter is used: pytest and Hypothesis come from Debian's
# packages, and another python3 may come first in PATH.
set -euo pipefail
cd "$(dirname "$0")/.."
python=${PYTHON:-/usr/bin/python3}
[ -x "$python" ] || python=$(command -v python3)
target=build-python/site

rm -rf "$target"
"$python" -m pip install --quiet --no-build-isolation --no-deps --target "$target" ./python
export PYTHONPATH="$PWD/$target"
# Without them the comparisons are skipped, so they must be there here.
export TAVO_LIBRARY="${TAVO_LIBRARY:-$PWD/build/libTavoCompress.so}"
export TAVO_CLI="${TAVO_CLI:-$PWD/build/tavo}"
for f in "$TAVO_LIBRARY" "$TAVO_CLI"; do
  [ -e "$f" ] || { echo "python/run_tests.sh: $f is missing: run the normal build first" >&2; exit 1; }
done
cd python/tests
"$python" -m pytest -q -p no:cacheprovider "$@"
