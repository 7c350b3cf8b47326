#!/usr/bin/env bash
# Installs what is missing, builds, copies the bundled sample trees to a
# temporary folder and converts each with its dialect, backups on.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
work=$(mktemp -d)
cp -r "$root/samples/." "$work/"
for dialect in esp jixian gt; do
  echo "== qxconvert run --dialect $dialect --backup $work/$dialect"
  "${QX_BUILD_DIR:-$root/build}/cli/qxconvert" run --dialect "$dialect" --backup "$work/$dialect"
done
echo "== converted copies are in $work (the originals in samples/ are untouched)"
