#!/usr/bin/env bash
# Writes tavik-render's bash completion from its own --help text: its options,
# and the parameter names --set takes, so a new option or parameter completes
# without anyone remembering this file. Run by the build.
# usage: scripts/render-completion.sh TAVIK-RENDER OUTPUT
set -euo pipefail
exe="$1" out="$2"
help="$("$exe" --help)"
# "  --plugin PATH    the .vst3 ..." gives --plugin and what it takes.
options="$(awk '/^  --[a-z]/ { print $1 }' <<< "$help" | sort -u | tr '\n' ' ')"
takes() { awk -v kind="$1" '/^  --[a-z]/ && $2 ~ kind { print $1 }' <<< "$help" | paste -sd '|'; }
folders="$(takes '^(PATH|DIR)$')"
files="$(takes '^FILE')"
numbers="$(takes '^N$')"
# "  --plot-language en|es  ..." gives the values an option takes, completed as words.
choices="$(awk '/^  --[a-z]/ && $2 ~ /\|/ { words = $2; gsub(/\|/, " ", words); printf "        %s) COMPREPLY=($(compgen -W \"%s\" -- \"$cur\")); return ;;\n", $1, words }' <<< "$help")"
parameters="$(awk '/^[^ ].*:$/ { inside = ($0 ~ /^parameters/); next } inside && /^  [a-zA-Z]/ { print $1 }' <<< "$help" | tr '\n' ' ')"
# "  Drum Bus Punch   Lets the drums' ..." gives the name: a preset's name may hold spaces.
presets="$(awk '/^[^ ].*:$/ { inside = ($0 ~ /^presets/); next } inside && /^  [a-zA-Z]/ { sub(/^  /, ""); sub(/  .*$/, ""); print }' <<< "$help")"
[[ -n "$options" && -n "$parameters" && -n "$presets" ]] || { echo "render-completion: no options, parameters or presets in $exe --help" >&2; exit 1; }
cat > "$out.partial" << COMPLETION
# bash completion for tavik-render, generated from its --help.
_tavik_render()
{
    local cur="\${COMP_WORDS[COMP_CWORD]}" prev="\${COMP_WORDS[COMP_CWORD-1]}"
    case "\$prev" in
        --set)
            compopt -o nospace 2> /dev/null
            COMPREPLY=(\$(compgen -S = -W "${parameters% }" -- "\$cur"))
            return ;;
        --preset)
            # One name per line; what was typed so far may be escaped or quoted.
            local IFS=\$'\\n' typed
            typed=\${cur//\\\\ / }
            typed=\${typed#\\"}
            typed=\${typed#\\'}
            COMPREPLY=(\$(compgen -W "$presets" -- "\$typed"))
            return ;;
${choices}
        ${folders:-__none__}) COMPREPLY=(\$(compgen -d -- "\$cur")); return ;;
        ${files:-__none__}) COMPREPLY=(\$(compgen -f -- "\$cur")); return ;;
        ${numbers:-__none__}) return ;;
    esac
    if [[ "\$cur" == -* ]]; then
        COMPREPLY=(\$(compgen -W "${options% }" -- "\$cur"))
    else
        COMPREPLY=(\$(compgen -f -- "\$cur"))
    fi
}
complete -o filenames -F _tavik_render tavik-render
COMPLETION
mv "$out.partial" "$out"
