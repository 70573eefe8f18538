#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds Qt 5 Core for 64-bit Windows (MinGW-w64, posix threads) from Debian's own source of the
# Qt that qtbase5-dev installs, once, into a cache outside the source tree, and prints the
# prefix it lives in. A run that finds the prefix built already prints it at once.
#
#   cmake/qt5-mingw/build-qt5-core.sh        # the prefix, built first when missing
#
# Only the prefix goes to standard output, and only on success: a run that fails prints nothing
# there and exits non-zero, so that `prefix=$(build-qt5-core.sh) && ...` stops. What it does and
# why it failed goes to standard error.
#
# The prefix is ${XDG_CACHE_HOME:-~/.cache}/ovds/qt5-mingw/<Qt version>-<hash>, where the hash
# covers the configure arguments, the mkspec and the cross compiler's version: a change to any
# of them builds anew beside the old prefix. The build runs in a temporary directory and installs
# to a temporary name that is renamed to the prefix only once Qt is installed completely, so an
# interrupted run never leaves a prefix that looks complete. Only the prefix is kept. Runs at once
# take turns: a run that is to build holds flock on <prefix>.lock, and one that finds it held says
# so and waits, then takes the prefix the first built.
#
# The source comes from the machine's own apt sources: their `deb` entries, rewritten as
# `deb-src` entries into a private sources folder with private package lists, so that the
# system's apt configuration and lists stay as they are and no root is needed. apt checks what
# it downloads against the archive's signed index.
#
# Needs dpkg-dev (apt-get source unpacks with dpkg-source), g++ and make (configure bootstraps
# qmake for the build host), and g++-mingw-w64-x86-64-posix; it names those missing and stops.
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

# The commands that name the prefix, and those that build it, each with the Debian package that
# installs it.
KEY_PREREQUISITES=("apt-cache:apt" "${CROSS_COMPILE}g++-posix:g++-mingw-w64-x86-64-posix")
BUILD_PREREQUISITES=(
    "${CROSS_COMPILE}gcc-posix:g++-mingw-w64-x86-64-posix" "g++:g++" "make:make"
    "strip:binutils" "dpkg-source:dpkg-dev" "apt-get:apt" "flock:util-linux"
)

# Fails, naming each missing command and the packages to install, unless every command of the
# list given (entries "command:package") is on PATH.
check_prerequisites() {
    local entry command missing=() packages=()
    for entry in "$@"; do
        command=${entry%%:*}
        if ! command -v "$command" >/dev/null 2>&1; then
            missing+=("$command")
            [[ " ${packages[*]} " == *" ${entry#*:} "* ]] || packages+=("${entry#*:}")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    say "missing: ${missing[*]}; install them with:"
    say "  apt-get install -y --no-install-recommends ${packages[*]}"
    say "(or run ./dev test --windows once, which installs every package the Windows build needs)"
    exit 1
}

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

# Holds flock on the file $1 for the rest of this run, first saying so and waiting while another
# run holds it.
take_lock() {
    exec 9>"$1"
    if ! flock --nonblock 9; then
        say "waiting for another run to finish building Qt Core for Windows ($1) ..."
        flock 9
    fi
}

prefix_complete() { [ -f "$1/lib/cmake/Qt5Core/Qt5CoreConfig.cmake" ]; }

main() {
    check_prerequisites "${KEY_PREREQUISITES[@]}"
    local package version
    read -r package version < <(source_package_and_version)
    if [ -z "$version" ]; then
        say "the package lists know no $SOURCE_OF; run apt-get update"
        exit 1
    fi
    local cache=${XDG_CACHE_HOME:-$HOME/.cache}/ovds/qt5-mingw
    local prefix
    prefix="$cache/$version-$(build_key)"
    if prefix_complete "$prefix"; then
        echo "$prefix"
        return 0
    fi

    check_prerequisites "${BUILD_PREREQUISITES[@]}"
    mkdir -p "$cache"
    take_lock "$prefix.lock"
    # The run that held the lock has built it.
    if prefix_complete "$prefix"; then
        say "Qt Core for Windows is in $prefix"
        echo "$prefix"
        return 0
    fi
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
    # A folder of the prefix's name without Qt in it was not made by a rename and goes.
    rm -rf "$prefix"
    if ! mv -T "$PARTIAL" "$prefix"; then
        say "cannot move the build to $prefix"
        exit 1
    fi
    say "Qt Core for Windows is in $prefix"
    echo "$prefix"
}

main "$@"
