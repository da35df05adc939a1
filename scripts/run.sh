#!/usr/bin/env bash
# Installs what is missing, builds Zandrel and starts its window.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "Zandrel is built, but this machine has no display to show its window on." >&2
  echo "Use the command-line companion instead, for example:" >&2
  echo "  build/bin/zandrel-cli export -o sos.mid SOS SOS" >&2
  echo "  build/bin/zandrel-cli --help" >&2
  exit 0
fi
exec build/bin/zandrel
