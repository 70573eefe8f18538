#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that every fixed text of the library's warnings has its name, and that the names are
# documented. The installed warnings headers hold the texts, one WarningText each:
#     static constexpr WarningText kName{L"text"};
# and the components' warning helper takes nothing else as a message's start (WarningMessage.h;
# UnnamedWarningRefused.sh holds it to that).
#
# usage: CheckWarningTexts.sh documented ROOT
#          every WarningText of the headers appears in ROOT/docs/warnings.md, on a line that names
#          it (`kName`) and holds its text as the default sink shows it (a line break as \n);
#        CheckWarningTexts.sh sources ROOT
#          no other source of ROOT/Components holds a character outside ASCII, where a text of a
#          warning without a name would be written in Chinese; the one log line is the exception.
set -euo pipefail
export LC_ALL=C

mode=$1 root=$2
headers=(Components/OvDataSynchronization/include/vexa/OvDataSynchronizationWarnings.h
         Components/OvDataSynchronizationNats/include/vexa/OvDataSynchronizationNatsWarnings.h)
log_line='这里是子线程，处理完数据向主线程发送消息:'

documented() {
    local docs=$root/docs/warnings.md header declared parsed name text failed=0
    local -A seen=()
    for header in "${headers[@]}"; do
        declared=$(grep -c 'static constexpr WarningText ' "$root/$header" || true)
        parsed=0
        # One line per declaration, whatever the formatter's line breaks: "kName<TAB>text", the
        # text as the literal spells it.
        while IFS=$'\t' read -r name text; do
            parsed=$((parsed + 1))
            if [ -n "${seen[$name]:-}" ]; then
                echo "$header: $name is also a name of ${seen[$name]}" >&2
                failed=1
            fi
            seen[$name]=$header
            if [[ $text =~ \\[^n\"] ]]; then
                echo "$header: $name: only \\n and \\\" may be escaped in a text" >&2
                failed=1
            fi
            text=${text//\\\"/\"}
            if ! grep -F -- "\`$name\`" "$docs" | grep -qF -- "$text"; then
                echo "docs/warnings.md: no line names \`$name\` beside its text: $text" >&2
                failed=1
            fi
        done < <(tr '\n' ' ' <"$root/$header" |
                 grep -oP 'static constexpr WarningText k\w+\{\s*L"(?:[^"\\]|\\.)*"\s*\};' |
                 sed -E 's/^static constexpr WarningText (k[A-Za-z0-9_]+)\{ *L"(.*)" *\};$/\1\t\2/')
        if [ "$parsed" -ne "$declared" ] || [ "$declared" -eq 0 ]; then
            echo "$header: $declared WarningTexts declared, $parsed read: write each as" \
                 'static constexpr WarningText kName{L"text"};' >&2
            failed=1
        fi
    done
    return $failed
}

sources() {
    local found
    found=$(cd "$root" &&
            grep -rnP '[^\x00-\x7F]' Components --include='*.cpp' --include='*.h' |
            grep -vF -e "${headers[0]}:" -e "${headers[1]}:" |
            sed "s/$log_line//g" | grep -P '[^\x00-\x7F]' || true)
    if [ -n "$found" ]; then
        echo "$found" >&2
        echo 'These lines hold text outside ASCII: a warning'\''s text goes into a warnings' \
             'header with its name (see HACKING.md, "Adding a warning").' >&2
        return 1
    fi
}

case $mode in
documented) documented ;;
sources) sources ;;
*) echo "usage: $0 documented|sources ROOT" >&2; exit 2 ;;
esac
