#!/usr/bin/env bash
# Installs what building and running need, builds the editor alone
# (build-release/), and starts it from the repo root. Arguments go to the
# editor (a level file, --help, render ...).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
"$root/scripts/build.sh" release >/dev/null
cd "$root"
exec "$root/build-release/tilewright" "$@"
