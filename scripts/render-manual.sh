#!/usr/bin/env bash
# Writes tavik-render's man page from its own --help and --version text, so
# the manual never says other than the tool. Run by the build.
# usage: scripts/render-manual.sh TAVIK-RENDER OUTPUT.1
set -euo pipefail
exe="$1" out="$2"
help="$("$exe" --help)"
version="$("$exe" --version)"
{
    printf '%s\n' "$help"
    printf '\x1e\n'
    printf '%s\n' "$version"
} | awk -v title="$(head -n 1 <<< "$version")" '
    function esc(s) { gsub(/\\/, "\\e", s); gsub(/-/, "\\-", s); if (s ~ /^[.\x27]/) s = "\\&" s; return s }
    function flush() { if (desc != "") print esc(desc); desc = "" }
    BEGIN {
        print ".TH TAVIK\\-RENDER 1 \"\" \"" esc(title) "\" \"User Commands\""
        print ".SH NAME"
        part = "head"
    }
    /^\x1e$/ { flush(); print ".SH VERSION AND LICENCE"; part = "version"; next }
    # The first lines each say one thing; the licence paragraph flows as one text.
    part == "version" { if ($0 == "") { print ".PP"; para++ } else { print esc($0); if (!para) print ".br" }; next }
    part == "head" && NR == 1 { sub(/\.$/, ""); print "tavik\\-render \\- " esc(tolower(substr($0, 1, 1)) substr($0, 2)); next }
    /^usage: / { print ".SH SYNOPSIS"; print ".nf"; sub(/^usage: /, ""); print esc($0); part = "usage"; next }
    part == "usage" && /^ +tavik-render/ { sub(/^ +/, ""); print esc($0); next }
    part == "usage" { print ".fi"; print ".SH DESCRIPTION"; part = "text" }
    /^$/ { flush(); if (part == "text" || part == "list") print ".PP"; part = (part == "list" ? "text" : part); next }
    /^[^ ].*:$/ {
        flush()
        heading = $0; sub(/:$/, "", heading); sub(/ \(.*$/, "", heading)
        print ".SH " toupper(heading)
        byWord = (heading == "parameters")
        # A preset name of several words is one term, not an option and its argument.
        wholeTerm = (heading == "presets")
        rest = $0; sub(/:$/, "", rest)
        if (rest ~ /\(/) { sub(/^[^(]*\(/, "", rest); sub(/\)$/, "", rest); print esc(toupper(substr(rest, 1, 1)) substr(rest, 2)) "." }
        part = "list"; next
    }
    part == "list" && /^  [^ ]/ {
        flush()
        line = substr($0, 3)
        split(line, bits, byWord ? " +" : "  +")
        term = bits[1]; desc = substr(line, length(term) + 1); sub(/^ +/, "", desc); gsub(/  +/, " ", desc)
        n = wholeTerm ? 1 : split(term, words, " ")
        if (wholeTerm) words[1] = term
        t = "\\fB" esc(words[1]) "\\fR"
        for (i = 2; i <= n; i++) t = t " \\fI" esc(words[i]) "\\fR"
        print ".TP"; print t
        next
    }
    part == "list" && /^   +/ { sub(/^ +/, ""); desc = desc " " $0; next }
    { flush(); print esc($0) }
    END { flush(); print ".SH SEE ALSO"; print "The README of the checkout tavik\\-render was built from." }
' > "$out.partial"
mv "$out.partial" "$out"
