#!/usr/bin/env bash
# Builds every whole program of a README, each ```cpp block that defines main(), against an
# installed package in a project outside the tree, as a host would, with warnings as errors;
# then runs each one, with a time-out. The helpers a program calls must be defined in it.
#
# usage: ReadmePrograms.sh README PREFIX WORKDIR [TOOLCHAIN RUNNER]
#   TOOLCHAIN  a toolchain file to cross-build the programs with, as a host of the Windows
#              package is built: -DCMAKE_TOOLCHAIN_FILE=TOOLCHAIN -DCMAKE_PREFIX_PATH=PREFIX
#   RUNNER     what runs the programs so built (wine64), its setting of the DLL search path
#              left to the caller
set -euo pipefail

readme=$1 prefix=$2 work=$3
toolchain=${4:-} runner=${5:-}
cross=()
suffix=""
if [ -n "$toolchain" ]; then
    cross=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
    suffix=.exe
fi
rm -rf "$work"
mkdir -p "$work/src"

# Block n of the README goes to readme_block_<n>.cpp.
awk -v dir="$work/src" '
    /^```cpp[[:space:]]*$/ { inside = 1; ++n; file = sprintf("%s/readme_block_%d.cpp", dir, n); next }
    /^```[[:space:]]*$/ && inside { inside = 0; close(file); next }
    inside { print > file }
' "$readme"

programs=()
for source in "$work"/src/readme_block_*.cpp; do
    [ -e "$source" ] || continue
    if grep -q 'int main(' "$source"; then
        programs+=("$(basename "$source" .cpp)")
    fi
done
if [ ${#programs[@]} -eq 0 ]; then
    echo "no whole program found in $readme" >&2
    exit 1
fi

cat >"$work/src/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(ReadmePrograms LANGUAGES CXX)
find_package(OvDataSynchronization 1.0 CONFIG REQUIRED)
find_package(Threads REQUIRED)
foreach(program ${programs[*]})
    add_executable(\${program} \${program}.cpp)
    target_compile_features(\${program} PRIVATE cxx_std_17)
    target_compile_options(\${program} PRIVATE -Wall -Wextra -Wpedantic)
    target_link_libraries(\${program} PRIVATE vexa::OvDataSynchronization Threads::Threads)
endforeach()
CMAKE

log=$work/build.log
if ! { cmake -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
           -DCMAKE_COMPILE_WARNING_AS_ERROR=ON "${cross[@]}" -DCMAKE_PREFIX_PATH="$prefix" &&
       cmake --build "$work/build"; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "a whole program of $readme does not build (its blocks are in $work/src)" >&2
    exit 1
fi

for program in "${programs[@]}"; do
    if ! timeout 60 ${runner:+"$runner"} "$work/build/$program$suffix" >"$work/$program.out" 2>&1; then
        tail -n 20 "$work/$program.out" >&2
        echo "$program (a whole program of $readme, in $work/src) failed" >&2
        exit 1
    fi
done
echo "the README's ${#programs[@]} whole programs build against the package and run"
