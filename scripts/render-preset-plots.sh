#!/usr/bin/env bash
# Renders the demo clip through every factory preset with tavik-render: a plot
# per preset into docs/presets/, and the figures the README's preset table
# quotes (largest gain reduction, time over 3 dB, integrated loudness change),
# printed as one line per preset. Run it after changing a preset, then commit
# the plots and copy the figures into the README.
# usage: scripts/render-preset-plots.sh [TAVIK-RENDER [PLUGIN.vst3]]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
exe="${1:-$here/build/tools/render/tavik-render}"
plugin="${2:-$here/build/src/OstrawerkTavik_artefacts/Release/VST3/Ostrawerk Tavik.vst3}"
out="$here/docs/presets"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$out"

[[ -x "$exe" ]] || { echo "render-preset-plots: $exe not found (build first)" >&2; exit 1; }

# "Drum Bus Punch   Lets the drums' ..." gives the name.
"$exe" --list-presets | sed 's/   .*$//' | while IFS= read -r name; do
    slug="$(tr '[:upper:] ' '[:lower:]-' <<< "$name")"
    "$exe" --plugin "$plugin" --demo --float --overwrite --preset "$name" --plot "$out/$slug.png" \
           --report "$scratch/report.json" "$scratch/$slug.wav" > /dev/null
    # The report's fields in the order it writes them: the input's loudness before the output's.
    awk -v name="$name" -v slug="$slug" -F': ' '
        { gsub(/[ ,]/, "", $2) }
        /"integratedLufs"/ { lufs[++n] = $2 }
        /"truePeakDbtp"/ { peak = $2 }
        /"largestDb"/ { largest = $2 }
        /"secondsOver3Db"/ { over3 = $2 }
        END { printf "%s (%s.png): largest %.1f dB, over 3 dB for %.1f s, loudness %+.1f LU, output true peak %.1f dBTP\n",
                     name, slug, largest, over3, lufs[2] - lufs[1], peak }
    ' "$scratch/report.json"
done
