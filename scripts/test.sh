#!/usr/bin/env bash
# Sets up, then builds and runs every test: the dev build, then the same suites under
# AddressSanitizer+UBSan and ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

presets=("${@:-dev asan tsan}")
jobs="$(nproc)"
for preset in ${presets[*]}; do
  echo "== $preset: build"
  bash scripts/build.sh "$preset"
  echo "== $preset: test"
  ctest --preset "$preset" -j "$((jobs * 2))"
done
