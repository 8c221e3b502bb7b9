#!/usr/bin/env bash
# Installs what is missing, builds (release preset) and runs the whole suite through ctest.
# Usage: scripts/test.sh [preset]   (release by default; debug, asan, tsan)
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-release}"

bash scripts/setup-deps.sh
jobs="$(nproc)"
echo "test.sh: configuring and building preset '$preset' with $jobs jobs"
cmake --preset "$preset" >/dev/null
if [ "$preset" = tsan ]; then
  # Only the threaded test programs run under ThreadSanitizer.
  cmake --build --preset "$preset" -j "$jobs" --target nexil_threaded_tests
else
  cmake --build --preset "$preset" -j "$jobs"
fi
echo "test.sh: running the suite"
ctest --preset "$preset" -j "$jobs"
