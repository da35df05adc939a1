#!/usr/bin/env bash
# Installs what is missing, builds Zandrel with warnings as errors and runs the
# whole test suite through ctest. Tests start the services they need themselves
# (a JACK server with its dummy driver, an offscreen or Xvfb display).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --test
scripts/build.sh -DZANDREL_WERROR=ON -DZANDREL_BUILD_TESTS=ON
jobs=$(nproc 2>/dev/null || echo 2)
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600
