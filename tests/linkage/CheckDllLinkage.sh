#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks how a Windows module of the build links the project's DLLs, from its import and export
# tables (objdump -p) and its symbol table (nm). Every check that fails is named; the exit status
# is 1 when any failed.
#
# usage: CheckDllLinkage.sh OBJDUMP NM MODULE CHECK...
#   --imports DLL REGEX  the module imports a symbol matching REGEX from DLL, and every function
#                        matching it that the module defines is the import library's jump to
#                        the DLL: no copy of it was linked in statically
#   --exports REGEX      the module's export table holds a symbol matching REGEX
#   --hidden REGEX       the module's export table holds no symbol matching REGEX: the export
#                        macros, not the linker's export-everything default, chose what is exported
set -euo pipefail

objdump=$1 nm=$2 module=$3
shift 3

tables=$("$objdump" -p "$module")
# "DLL symbol" for every imported symbol.
imports=$(awk '/^\tDLL Name: / { dll = $3; next }
               /^$/ { dll = "" }
               dll != "" && $1 ~ /^[0-9a-f]+$/ { print dll, $3 }' <<<"$tables")
exports=$(awk '/^\[Ordinal\/Name Pointer\] Table/ { on = 1; next }
               /^$/ { on = 0 }
               on { print $NF }' <<<"$tables")
functions=$("$nm" --defined-only "$module" | awk '$2 == "T" { print $3 }')

failed=0
fail() {
    echo "$(basename "$module"): $*" >&2
    failed=1
}

# Whether the function `symbol` of the module is only an import thunk: jmp *__imp_<symbol>.
is_import_thunk() {
    local symbol=$1
    "$objdump" -d --disassemble="$symbol" "$module" |
        awk -v target="<__imp_$symbol>" '/^ +[0-9a-f]+:/ { print ($0 ~ /\tjmp +\*/ && index($0, target) ? "thunk" : "code"); exit }' |
        grep -qx thunk
}

while [ $# -gt 0 ]; do
    case "$1" in
        --imports)
            grep -qE "^$2 .*($3)" <<<"$imports" || fail "imports nothing matching '$3' from $2"
            for symbol in $(grep -E "$3" <<<"$functions" || true); do
                is_import_thunk "$symbol" || fail "defines $symbol itself"
            done
            shift 3 ;;
        --exports)
            grep -qE "$2" <<<"$exports" || fail "exports nothing matching '$2'"
            shift 2 ;;
        --hidden)
            ! grep -qE "$2" <<<"$exports" || fail "exports '$2'"
            shift 2 ;;
        *) echo "unknown check: $1" >&2; exit 2 ;;
    esac
done
[ "$failed" -eq 0 ] && echo "$(basename "$module"): linkage as expected"
exit "$failed"
