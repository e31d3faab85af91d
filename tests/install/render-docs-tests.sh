#!/usr/bin/env bash
# tavik-render's man page and bash completion against the tool's own --help:
# every option and parameter is in both, the page formats without a warning,
# and the completion offers exactly the options and parameter names.
# usage: render-docs-tests.sh TAVIK-RENDER MAN-PAGE COMPLETION
set -uo pipefail
exe="$1" page="$2" completion="$3"
failures=0
check() { if [[ "$2" == "$3" ]]; then echo "ok: $1"; else echo "FAIL: $1: expected '$2', got '$3'"; failures=$((failures + 1)); fi; }

help="$("$exe" --help)"
options="$(awk '/^  --[a-z]/ { print $1 }' <<< "$help" | sort -u)"
parameters="$(awk '/^parameters/ { inside = 1; next } /^[^ ]/ { inside = 0 } inside && /^  [a-zA-Z]/ { print $1 }' <<< "$help" | sort)"
[[ $(wc -l <<< "$options") -ge 10 && $(wc -l <<< "$parameters") -ge 10 ]] || { echo "FAIL: --help lists too few options or parameters"; exit 1; }

# The page formats cleanly and, as a reader sees it, names everything.
warnings="$(groff -man -Tutf8 -ww -z "$page" 2>&1)"
check "the page formats without warnings" "" "$warnings"
text="$(MANWIDTH=100 man -l "$page" 2> /dev/null | col -b)"
for word in $options $parameters; do
    grep -qF -- "$word" <<< "$text" || { echo "FAIL: the man page lacks $word"; failures=$((failures + 1)); }
done
# Preset names hold spaces: one per line.
presets="$(awk '/^presets/ { inside = 1; next } /^[^ ]/ { inside = 0 } inside && /^  [a-zA-Z]/ { sub(/^  /, ""); sub(/  .*$/, ""); print }' <<< "$help")"
[[ $(wc -l <<< "$presets") -ge 7 ]] || { echo "FAIL: --help lists too few presets"; failures=$((failures + 1)); }
while IFS= read -r name; do
    grep -qF -- "$name" <<< "$text" || { echo "FAIL: the man page lacks the preset $name"; failures=$((failures + 1)); }
done <<< "$presets"
grep -qF -- "$(head -n 1 <<< "$("$exe" --version)")" <<< "$text" && echo "ok: the page names the version" \
    || { echo "FAIL: the man page lacks the --version line"; failures=$((failures + 1)); }
# The licence reads as the sentences --version prints, not broken where its lines end.
licence="$("$exe" --version | awk 'p { printf "%s ", $0 } /^$/ { p = 1 }' | sed 's/ *$//')"
wide="$(MANWIDTH=400 man -l "$page" 2> /dev/null | col -b | sed 's/^ *//')"
grep -qF -- "$licence" <<< "$wide" && echo "ok: the licence is whole" \
    || { echo "FAIL: the man page breaks the licence: expected '$licence'"; failures=$((failures + 1)); }

# The completion, as bash calls it.
complete_words() { # words... (the last is the one being completed)
    bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _tavik_render; printf "%s\n" "${COMPREPLY[@]}"' \
        sh "$completion" tavik-render "$@" | sort
}
# words typed | what must be offered
cases=(
    "--|$(echo $options)"
    "--set |$(echo $(sed 's/$/=/' <<< "$parameters"))"
    "--set th|threshold="
    "--set=x --bl|--block"
    "--jobs |"
    "--plot-language |en es"
    "--plot-language e|en es"
)
for row in "${cases[@]}"; do
    IFS='|' read -r typed expected <<< "$row"
    read -ra words <<< "$typed"
    [[ "$typed" == *" " ]] && words+=("")
    check "completing '$typed'" "$expected" "$(echo $(complete_words "${words[@]}"))"
done
# A preset name completes whole, from what was typed escaped or quoted.
check "completing '--preset '" "$(sort <<< "$presets")" "$(complete_words --preset '')"
check "completing '--preset Drum\\ B'" "Drum Bus Punch" "$(complete_words --preset 'Drum\ B')"
check "completing '--preset \"Pe'" "Peak Catcher" "$(complete_words --preset '"Pe')"
((failures == 0))
