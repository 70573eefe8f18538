#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages of `./dev package` with dpkg as a user would, and uses them, in a
# mount namespace of its own whose /usr, /etc and /var are overlays on a scratch tmpfs: dpkg
# checks every dependency against the machine's own packages and runs its triggers, and the
# machine itself is left as it was. First the demo's package with only the runtime packages that
# its dependencies name, none of the -dev ones: `ovds-demo tour` must pass, its libraries those of
# the packages. Then the -dev packages: a host built with the compiler and
# `pkg-config --cflags --libs` alone, then run.
#
# usage: DebianPackagesInstall.sh PACKAGE_DIR EXAMPLE_SOURCE     (as root)
set -euo pipefail

if [ "${1:-}" != --inside ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "installing the packages needs root (a mount namespace of its own): not checked" >&2
        exit 1
    fi
    exec unshare --mount --propagation private -- "$0" --inside "$@"
fi
shift
packages=$(realpath "$1") example=$(realpath "$2")

scratch=$(mktemp -d)
trap 'umount -R "$scratch" 2>/dev/null || true; rmdir "$scratch" 2>/dev/null || true' EXIT
mount -t tmpfs ovds-packages "$scratch"
for dir in usr etc var; do
    mkdir -p "$scratch/$dir.upper" "$scratch/$dir.work"
    mount -t overlay ovds-packages \
        -o "lowerdir=/$dir,upperdir=$scratch/$dir.upper,workdir=$scratch/$dir.work" "/$dir"
done
export TMPDIR=$scratch/tmp
mkdir -p "$TMPDIR"

# The package file of the Debian package named $1.
package_file() {
    local file
    for file in "$packages"/"$1"_*.deb; do
        [ -f "$file" ] && { echo "$file"; return; }
    done
    echo "no package $1 in $packages" >&2
    exit 1
}

# The demo's dependencies among this project's packages: those made here.
demo=$(package_file ovds-demo)
runtime=()
for name in $(dpkg-deb -f "$demo" Depends | tr ',' '\n' | sed 's/ *(.*//; s/^ *//'); do
    case "$name" in
        *-dev) echo "ovds-demo depends on the -dev package $name" >&2; exit 1 ;;
    esac
    if compgen -G "$packages/${name}_*.deb" >/dev/null; then
        runtime+=("$(package_file "$name")")
    fi
done
echo "dpkg -i: ${runtime[*]##*/} ${demo##*/}"
dpkg -i "${runtime[@]}" "$demo" >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log" >&2; exit 1; }
if dpkg-query -W -f='${Package}\n' '*-dev' 2>/dev/null | grep -q '^libovdatasynchronization'; then
    echo "a -dev package of the project is installed beside the demo" >&2
    exit 1
fi
# /lib is /usr/lib on Debian 12, where dpkg knows the file by its path under /usr.
library=$(ldd /usr/bin/ovds-demo | sed -n 's/.*libOvDataSynchronization\.so\.1 => \([^ ]*\).*/\1/p')
library=$(realpath "$library")
if ! dpkg-query -S "$library" >/dev/null 2>&1; then
    echo "ovds-demo loads $library, which no installed package holds" >&2
    exit 1
fi
echo "ovds-demo tour, with $library"
timeout 120 ovds-demo tour >"$scratch/tour.log" 2>&1 || { cat "$scratch/tour.log" >&2; exit 1; }
tail -n 1 "$scratch/tour.log"

development=()
for file in "$packages"/*-dev_*.deb; do
    development+=("$file")
done
echo "dpkg -i: ${development[*]##*/}"
dpkg -i "${development[@]}" >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log" >&2; exit 1; }
# shellcheck disable=SC2046 # pkg-config's flags are words of their own
g++ -std=c++17 -Wall -Wextra -Wpedantic -Werror -pthread "$example" -o "$scratch/host" \
    $(pkg-config --cflags --libs OvDataSynchronization)
echo "a host built with g++ and pkg-config --cflags --libs OvDataSynchronization alone:"
timeout 120 "$scratch/host"
