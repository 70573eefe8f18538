#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds hosts as a project without CMake does: one compiler command per program, with the flags
# that `pkg-config --cflags --libs` gives for the package whose .pc files lie in PC_DIR (and for
# the modules they require, from the system's own pkg-config folders), and a run path to the
# library folder that pkg-config names.
#
# usage: PkgConfigHost.sh CXX PC_DIR WORKDIR MODULE=SOURCE...
#          builds each SOURCE against the pkg-config module MODULE into WORKDIR/<SOURCE's stem>
set -euo pipefail

cxx=$1 pc_dir=$2 work=$3
shift 3
export PKG_CONFIG_PATH=$pc_dir
rm -rf "$work"
mkdir -p "$work"

for program in "$@"; do
    module=${program%%=*} source=${program#*=}
    flags=$(pkg-config --cflags --libs "$module")
    libdir=$(pkg-config --variable=libdir "$module")
    output=$work/$(basename "$source" .cpp)
    command=("$cxx" -std=c++17 -Wall -Wextra -Wpedantic -Werror -pthread "$source" -o "$output")
    # The flags are words of pkg-config's own, split as a shell would.
    # shellcheck disable=SC2206
    command+=($flags "-Wl,-rpath,$libdir")
    echo "${command[*]}"
    "${command[@]}"
done
