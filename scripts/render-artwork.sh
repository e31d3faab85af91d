#!/usr/bin/env bash
# Renders the brand images from their hand-written SVG sources into the PNGs
# that are embedded in the plug-in. Run it after editing a source and commit
# both. Needs rsvg-convert (Debian: librsvg2-bin).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
src="$here/resources/images/src"
out="$here/resources/images"

command -v rsvg-convert >/dev/null || { echo "render-artwork: rsvg-convert not found (apt-get install librsvg2-bin)" >&2; exit 1; }

# name width height: the pixel sizes the editor's layout was designed around.
render() {
    rsvg-convert --width "$2" --height "$3" --format png --output "$out/$1.png" "$src/$1.svg"
    echo "render-artwork: $out/$1.png ($2 x $3)"
}

render wordmark 895 232
render dog 900 1017
