#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that the project's shared libraries, as installed, export and import only what the
# installed headers declare, so that a host whose platform libraries provide just the installed
# interfaces links the library, and no library exports a class that a host cannot see.
#
# The build is installed to a temporary prefix. Every `vexa::` symbol in the dynamic symbol table
# of each library named, defined or undefined (nm -D, demangled), becomes one line of a probe that
# is compiled against the installed headers alone:
#   - a member of a class (a function, a constructor, a static datum) or the class's vtable or
#     type info: the class is complete, so its one definition, which declares every member, is
#     installed;
#   - a function of the namespace: a function of exactly those parameter types is declared;
#   - a variable of the namespace: it is declared.
# The compiler's errors name each symbol that no installed header declares.
#
# usage: CheckInstalledInterface.sh CMAKE BUILD_DIR CXX NM LIBRARY_FILE_NAME...
set -euo pipefail

cmake=$1 build=$2 cxx=$3 nm=$4
shift 4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cmake" --install "$build" --prefix "$work/prefix" >"$work/install.log"
include=$work/prefix/include

symbols=$work/symbols
: >"$symbols"
for name in "$@"; do
    library=$(find "$work/prefix" -name "$name" -print -quit)
    if [ -z "$library" ]; then
        echo "$name was not installed" >&2
        exit 1
    fi
    # "ADDRESS TYPE NAME" or "TYPE NAME": the name, where it is the project's.
    "$nm" -D -C "$library" |
        sed -E 's/^ *([0-9a-f]+ +)?[A-Za-z] +//' |
        grep -E '^((vtable|typeinfo|typeinfo name|VTT) for |(non-virtual |virtual )?thunk to )?vexa::' \
            >>"$symbols" || true
done
sort -u -o "$symbols" "$symbols"

{
    find "$include" -name '*.h' -printf '%P\n' | sort | sed 's/.*/#include "&"/'
    cat <<'CPP'

namespace probe {
template <class... Params>
struct With {
    template <class Result>
    static constexpr bool Function(Result (*)(Params...)) { return true; }
};
template <class T>
constexpr bool Complete() { return sizeof(T) > 0; }
template <class T>
constexpr bool Declared(const T*) { return true; }
}  // namespace probe

CPP
    awk '
    # The position of the "(" that opens the parameter list closed by the last ")" of s.
    function open_of(s,    i, depth, c) {
        depth = 0
        for (i = length(s); i > 0; i--) {
            c = substr(s, i, 1)
            if (c == ")") depth++
            else if (c == "(" && --depth == 0) return i
        }
        return 0
    }
    # The scope of a qualified name: all but its last component, "" for vexa::name alone.
    function scope_of(name,    i, depth, c, last) {
        depth = 0; last = 0
        for (i = 1; i < length(name); i++) {
            c = substr(name, i, 1)
            if (c == "<") depth++
            else if (c == ">") depth--
            else if (depth == 0 && substr(name, i, 2) == "::") last = i
        }
        return substr(name, 1, last - 1)
    }
    {
        symbol = $0
        s = $0
        gsub(/\[abi:[a-z0-9]+\]/, "", s)
        if (sub(/^(vtable|typeinfo|typeinfo name|VTT) for /, "", s)) {
            printf "static_assert(probe::Complete<%s>(), \"%s\");\n", s, symbol
            next
        }
        sub(/^(non-virtual |virtual )?thunk to /, "", s)
        sub(/( const| volatile| &| &&)+$/, "", s)
        params = ""
        function_symbol = 0
        if (s ~ /\)$/) {
            open = open_of(s)
            params = substr(s, open + 1, length(s) - open - 1)
            s = substr(s, 1, open - 1)
            function_symbol = 1
        }
        scope = scope_of(s)
        if (scope != "vexa") {
            printf "static_assert(probe::Complete<%s>(), \"%s\");\n", scope, symbol
        } else if (function_symbol) {
            printf "static_assert(probe::With<%s>::Function(&%s), \"%s\");\n", params, s, symbol
        } else {
            printf "static_assert(probe::Declared(&%s), \"%s\");\n", s, symbol
        }
    }' "$symbols"
} >"$work/probe.cpp"

if ! "$cxx" -std=c++17 -fsyntax-only -I"$include" -I"$include/vexa" "$work/probe.cpp" \
    2>"$work/errors"; then
    lines=$(grep -oE 'probe\.cpp:[0-9]+:' "$work/errors" | cut -d: -f2 | sort -nu)
    if [ -z "$lines" ]; then
        cat "$work/errors" >&2
        exit 1
    fi
    echo "symbols of the installed libraries that no installed header declares:" >&2
    for line in $lines; do
        sed -n "${line}s/.*, \"\(.*\)\");\$/  \1/p" "$work/probe.cpp" >&2
    done
    exit 1
fi
echo "$(wc -l <"$symbols") vexa:: symbols of $# libraries, each declared by the installed headers"
