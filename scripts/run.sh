#!/usr/bin/env bash
# Installs what is missing, builds, and starts the editor from the repo root.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
"$root/scripts/build.sh" >/dev/null
cd "$root"
exec "$root/build/tilewright"
