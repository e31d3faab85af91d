#!/usr/bin/env bash
# Writes the editor screenshots for docs/ with tavik-screenshot on a private Xvfb.
# usage: tools/screenshot/take-screenshots.sh path/to/tavik-screenshot [outdir]
set -euo pipefail

tool="$(realpath "$1")"
outdir="$(realpath "${2:-docs}")"

# Runs again under a private X server unless it already is on one.
if [[ -z "${TAVIK_ON_XVFB:-}" ]]; then
    TAVIK_ON_XVFB=1 exec "$(dirname "${BASH_SOURCE[0]}")/../../scripts/with-xvfb.sh" "$0" "$@"
fi

cd "$outdir"
"$tool" editor.png 1160 620 en
"$tool" editor-es.png 1160 620 es tip
"$tool" editor-keyboard-focus.png 1160 620 en focus
"$tool" editor-key.png 1160 620 en key
"$tool" editor-no-key.png 1160 620 en nokey
"$tool" editor-lookahead.png 1160 620 en lookahead
