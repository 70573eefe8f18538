#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The whole programs of the project's Markdown files, README.md and every *.md under docs/: each
# ```cpp block that defines main(). They are built as a host outside the tree builds against an
# installed package, then run. The helpers a program calls must be defined in it.
#
# usage: MarkdownPrograms.sh build CTEST ROOT WORKDIR BUILD_AND_TEST_OPTION...
#          extracts the programs of the Markdown files of the source tree ROOT into WORKDIR/src, as
#          one CMake project that finds the package, and builds it in WORKDIR/build with
#          `CTEST --build-and-test`, given the options (generator, --build-options, ...).
#          Sources that did not change keep their time stamps: a second build rebuilds nothing.
#        MarkdownPrograms.sh run WORKDIR [RUNNER...]
#          runs each program built there (with RUNNER, e.g. wine64, when given), each with a
#          time-out, and fails on the first that fails, naming its file and block.
set -euo pipefail

# Writes file $2 from file $1 only when their contents differ, and removes $1.
replace_if_changed() {
    if cmp -s "$1" "$2"; then
        rm -f "$1"
    else
        mv -f "$1" "$2"
    fi
}

build() {
    local ctest=$1 root=$2 work=$3
    shift 3
    local src=$work/src fresh=$work/extracted
    rm -rf "$fresh"
    mkdir -p "$src" "$fresh"

    local markdown=("$root/README.md")
    if [ -d "$root/docs" ]; then
        mapfile -t -O 1 markdown < <(find "$root/docs" -name '*.md' -type f | LC_ALL=C sort)
    fi

    # Block n of file docs/A.md goes to docs_A_<n>.cpp; a block that defines main() is a program.
    local file relative stem source block programs=() origins=()
    for file in "${markdown[@]}"; do
        relative=${file#"$root"/}
        stem=$(printf '%s' "${relative%.md}" | tr -c 'A-Za-z0-9' '_')
        awk -v prefix="$fresh/$stem" '
            /^```cpp[[:space:]]*$/ { inside = 1; ++n; out = sprintf("%s_%d.cpp", prefix, n); next }
            /^```[[:space:]]*$/ && inside { inside = 0; close(out); next }
            inside { print > out }
        ' "$file"
        for source in "$fresh/${stem}"_*.cpp; do
            [ -e "$source" ] || continue
            if grep -q 'int main(' "$source"; then
                block=${source##*_}
                programs+=("$(basename "$source" .cpp)")
                origins+=("$relative, cpp block ${block%.cpp}")
            else
                rm -f "$source"
            fi
        done
    done
    if [ ${#programs[@]} -eq 0 ]; then
        echo "no whole program found in ${markdown[*]}" >&2
        exit 1
    fi

    cat >"$fresh/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(MarkdownPrograms LANGUAGES CXX)
find_package(OvDataSynchronization 1.0 CONFIG REQUIRED)
find_package(Threads REQUIRED)
foreach(program ${programs[*]})
    add_executable(\${program} \${program}.cpp)
    target_compile_features(\${program} PRIVATE cxx_std_17)
    target_compile_options(\${program} PRIVATE -Wall -Wextra -Wpedantic)
    target_link_libraries(\${program} PRIVATE vexa::OvDataSynchronization Threads::Threads)
endforeach()
CMAKE

    local name
    for source in "$fresh"/*; do
        name=$(basename "$source")
        replace_if_changed "$source" "$src/$name"
    done
    for source in "$src"/*.cpp; do
        [ -e "$source" ] || continue
        name=$(basename "$source" .cpp)
        [[ " ${programs[*]} " == *" $name "* ]] || rm -f "$source"
    done
    rmdir "$fresh"
    paste <(printf '%s\n' "${programs[@]}") <(printf '%s\n' "${origins[@]}") >"$work/programs.tsv"

    local log=$work/build.log
    if ! "$ctest" --build-and-test "$src" "$work/build" "$@" >"$log" 2>&1; then
        cat "$log" >&2
        echo "a whole program of the Markdown files does not build (sources in $src," \
             "named after their file and block; their origins in $work/programs.tsv)" >&2
        exit 1
    fi
    echo "${#programs[@]} whole programs of ${#markdown[@]} Markdown files built on the package"
}

run() {
    local work=$1
    shift
    local program origin binary count=0
    while IFS=$'\t' read -r program origin; do
        # A cross build for Windows makes .exe files.
        binary=$work/build/$program
        [ -e "$binary" ] || binary=$binary.exe
        if ! timeout 60 "$@" "$binary" >"$work/$program.out" 2>&1; then
            tail -n 20 "$work/$program.out" >&2
            echo "the whole program of $origin (source $work/src/$program.cpp) failed" >&2
            exit 1
        fi
        count=$((count + 1))
    done <"$work/programs.tsv"
    echo "the $count whole programs of the Markdown files ran"
}

command=${1:-}
shift || true
case "$command" in
    build) build "$@" ;;
    run) run "$@" ;;
    *) echo "usage: MarkdownPrograms.sh build CTEST ROOT WORKDIR OPTION..." >&2
       echo "       MarkdownPrograms.sh run WORKDIR [RUNNER...]" >&2
       exit 2 ;;
esac
