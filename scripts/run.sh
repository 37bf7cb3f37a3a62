#!/usr/bin/env bash
# Installs what building and running need, builds the editor alone
# (build-release/), installs it into build-release/stage and starts it
# there from the directory you are in: arguments (a level file, --help,
# render ...) mean what they mean where you typed them, and the data files
# come from the stage when your directory does not hold them.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
"$root/scripts/build.sh" release >/dev/null
cmake --install "$root/build-release" --prefix "$root/build-release/stage" >/dev/null
exec "$root/build-release/stage/bin/tilewright" "$@"
