#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that the components' warning helper refuses, at compile time, every message that does not
# begin with a named text of the warnings headers: UnnamedWarningCases.cpp is compiled (syntax
# only) once per case; case 0, the forms the components use, must compile, and every other case
# must fail, its error naming WarningText (the helper's static assertions and WarningText's
# private constructor all do), so that a case failing for another reason is not taken for a
# refusal.
#
# usage: UnnamedWarningRefused.sh CXX SOURCE INCLUDE_DIR...
set -euo pipefail

cxx=$1 source=$2
shift 2
flags=(-std=c++17 -fsyntax-only)
for dir in "$@"; do
    flags+=("-I$dir")
done

compile() {
    "$cxx" "${flags[@]}" -DOVDS_CASE="$1" "$source" 2>&1
}

if ! output=$(compile 0); then
    echo "case 0, the forms the components use, does not compile:" >&2
    echo "$output" >&2
    exit 1
fi
cases=$(grep -oE '^#elif OVDS_CASE == [0-9]+' "$source" | grep -oE '[0-9]+$')
if [ -z "$cases" ]; then
    echo "$source holds no case to refuse" >&2
    exit 1
fi
failed=0
for case in $cases; do
    if output=$(compile "$case"); then
        echo "case $case compiles: a warning without a name got through" >&2
        awk -v case="$case" '/^#/ { shown = ($0 == "#elif OVDS_CASE == " case) } shown' \
            "$source" >&2
        failed=1
    elif ! grep -q WarningText <<<"$output"; then
        echo "case $case fails, but not for want of a WarningText:" >&2
        echo "$output" >&2
        failed=1
    else
        echo "case $case refused: $(grep -m1 'error' <<<"$output")"
    fi
done
exit $failed
