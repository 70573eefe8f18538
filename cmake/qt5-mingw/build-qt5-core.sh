#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds Qt 5 Core for 64-bit Windows (MinGW-w64, posix threads) from Debian's own source of the
# Qt that qtbase5-dev installs, once, into a cache outside the source tree, and prints the
# prefix it lives in. A run that finds the prefix built already prints it at once.
#
#   cmake/qt5-mingw/build-qt5-core.sh        # the prefix, built first when missing
#
# The prefix is ${XDG_CACHE_HOME:-~/.cache}/ovds/qt5-mingw/<Qt version>-<hash>, where the hash
# covers the configure arguments, the mkspec and the cross compiler's version: a change to any
# of them builds anew beside the old prefix. The build runs in a temporary directory and installs
# to a temporary name that is renamed to the prefix only once Qt is installed completely, so an
# interrupted run never leaves a prefix that looks complete. Only the prefix is kept.
#
# The source comes from the machine's own apt sources: their `deb` entries, rewritten as
# `deb-src` entries into a private sources folder with private package lists, so that the
# system's apt configuration and lists stay as they are and no root is needed. apt checks what
# it downloads against the archive's signed index.
#
# Needs dpkg-dev (apt-get source unpacks with dpkg-source), g++ and make (configure bootstraps
# qmake for the build host), and g++-mingw-w64-x86-64-posix.
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
MKSPEC=win32-g++-posix
CROSS_COMPILE=x86_64-w64-mingw32-
SOURCE_OF=qtbase5-dev

# QtCore, zlib and pcre2 built in, and the host tools CMake's Qt config names (moc, rcc, ...).
CONFIGURE_ARGS=(
    -xplatform "$MKSPEC" -device-option "CROSS_COMPILE=$CROSS_COMPILE"
    -opensource -confirm-license -release -shared -strip
    -nomake examples -nomake tests -nomake tools
    -no-gui -no-widgets -no-dbus -no-opengl -no-icu -no-openssl
    -no-feature-network -no-feature-sql -no-feature-xml -no-feature-testlib
    -no-feature-concurrent -qt-pcre -qt-zlib -no-pch
)

say() { echo "qt5-mingw: $*" >&2; }

# The build's temporary folder and the temporary name of the prefix being installed: both go
# on every way out, a finished prefix having been renamed away already.
WORK=
PARTIAL=
trap 'rm -rf ${WORK:+"$WORK"} ${PARTIAL:+"$PARTIAL"}' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The source package and version of the Qt that qtbase5-dev installs, from the local package
# lists: "qtbase-opensource-src 5.15.8+dfsg-11+deb12u3".
source_package_and_version() {
    apt-cache show --no-all-versions "$SOURCE_OF" | awk '
        /^Package:/ { package = $2 }
        /^Source:/ { source = $2; if ($3 != "") { version = $3; gsub(/[()]/, "", version) } }
        /^Version:/ { if (version == "") version = $2 }
        END { if (source == "") source = package; print source, version }'
}

build_key() {
    {
        printf '%s\n' "${CONFIGURE_ARGS[@]}"
        cat "$HERE/$MKSPEC"/*
        "${CROSS_COMPILE}g++-posix" -dumpfullversion
    } | sha256sum | cut -c1-12
}

# Writes a deb-src twin of every enabled deb entry of the machine's apt sources into $1: one-line
# entries of sources.list and sources.list.d/*.list, and deb822 stanzas of sources.list.d/*.sources.
write_source_entries() {
    local into=$1 file
    : >"$into/sources.list"
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$file" ] || continue
        sed -n -E 's/^[[:space:]]*deb([[:space:]]+)/deb-src\1/p' "$file" >>"$into/sources.list"
    done
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        awk '
            function flush() {
                if (stanza != "" && hasDeb && !disabled) printf "%s\n", stanza
                stanza = ""; hasDeb = 0; disabled = 0
            }
            /^[[:space:]]*$/ { flush(); next }
            /^Types:/ {
                for (i = 2; i <= NF; i++) if ($i == "deb") hasDeb = 1
                stanza = stanza "Types: deb-src\n"; next
            }
            /^Enabled:[[:space:]]*[Nn][Oo]/ { disabled = 1 }
            { stanza = stanza $0 "\n" }
            END { flush() }' "$file" >"$into/sources.list.d/$(basename "$file")"
    done
}

# Downloads and unpacks the source package into $2 (a fresh folder) through private apt dirs
# under $1.
fetch_source() {
    local apt_dir=$1 into=$2 package=$3 version=$4
    mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
    write_source_entries "$apt_dir"
    local options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list"
                   -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
                   -o "Dir::State::Lists=$apt_dir/lists"
                   -o "Dir::Cache=$apt_dir/cache")
    say "fetching the source of $package $version"
    apt-get -qq "${options[@]}" update >&2
    # As root apt downloads as the user _apt, which must be able to write the target folder.
    if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then
        chown _apt "$into"
    fi
    (cd "$into" && apt-get -qq "${options[@]}" source "$package=$version" >/dev/null)
}

# Removes what runs that were stopped before they finished left in the cache: a prefix being
# installed, named after the run's process id, whose process is gone.
remove_abandoned_installs() {
    local partial pid
    for partial in "$1"/*.partial-*; do
        [ -d "$partial" ] || continue
        pid=${partial##*.partial-}
        if ! kill -0 "$pid" 2>/dev/null; then
            rm -rf "$partial"
        fi
    done
}

main() {
    local package version
    read -r package version < <(source_package_and_version)
    if [ -z "$version" ]; then
        say "the package lists know no $SOURCE_OF; run apt-get update"
        exit 1
    fi
    local cache=${XDG_CACHE_HOME:-$HOME/.cache}/ovds/qt5-mingw
    local prefix
    prefix="$cache/$version-$(build_key)"
    if [ -f "$prefix/lib/cmake/Qt5Core/Qt5CoreConfig.cmake" ]; then
        echo "$prefix"
        return 0
    fi

    mkdir -p "$cache"
    remove_abandoned_installs "$cache"
    WORK=$(mktemp -d "${TMPDIR:-/tmp}/ovds-qt5-mingw.XXXXXX")
    PARTIAL="$prefix.partial-$$"
    chmod 0755 "$WORK"
    mkdir "$WORK/src" "$WORK/build"
    fetch_source "$WORK/apt" "$WORK/src" "$package" "$version"
    local source
    source=$(find "$WORK/src" -mindepth 1 -maxdepth 1 -type d | head -n 1)
    cp -r "$HERE/$MKSPEC" "$source/mkspecs/"

    say "configuring and building Qt Core for Windows in $WORK (a few minutes)"
    local jobs
    jobs=$(nproc)
    local log="$WORK/build.log"
    if ! (cd "$WORK/build" &&
          env -u QMAKESPEC -u XQMAKESPEC -u QMAKEPATH -u QMAKEFEATURES MAKEFLAGS="-j$jobs" \
              "$source/configure" "${CONFIGURE_ARGS[@]}" -prefix "$PARTIAL" &&
          make -j"$jobs" && make install) >"$log" 2>&1; then
        tail -n 40 "$log" >&2
        say "the build failed"
        exit 1
    fi
    strip "$PARTIAL/bin/qmake"
    {
        echo "Qt Core for 64-bit Windows, built by cmake/qt5-mingw/build-qt5-core.sh"
        echo "source: $package $version"
        echo "configure: ${CONFIGURE_ARGS[*]}"
    } >"$PARTIAL/ovds-build.txt"
    # Another run may have finished the same prefix meanwhile: then its prefix stands. A folder
    # of that name without Qt in it was not made by a rename and goes.
    if [ -d "$prefix" ] && [ ! -f "$prefix/lib/cmake/Qt5Core/Qt5CoreConfig.cmake" ]; then
        rm -rf "$prefix"
    fi
    if ! mv -T "$PARTIAL" "$prefix" 2>/dev/null && [ ! -d "$prefix" ]; then
        say "cannot move the build to $prefix"
        exit 1
    fi
    say "Qt Core for Windows is in $prefix"
    echo "$prefix"
}

main "$@"
