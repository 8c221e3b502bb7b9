#!/usr/bin/env bash
# Installs what is missing, builds the player (release preset) and runs the demo headless.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-deps.sh
echo "demo.sh: building"
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target nexil-player

game="tests/data/sample-game"
persistent="$(mktemp -d)"
trap 'rm -rf "$persistent"' EXIT
echo "demo.sh: running $game"
build/release/player/nexil-player "$game" --persistent "$persistent" \
  --input tests/data/sample-game/demo-input.txt
echo "demo.sh: done (exit code 0)"
