#!/bin/sh
# Installs what building, playing and testing Quarrix need (Debian, as root); skips what is there.
# With --play only what building and playing the game need.
set -e
PLAY_PACKAGES="build-essential cmake pkg-config liballegro4-dev libenet-dev"
PACKAGES="$PLAY_PACKAGES libgtest-dev googletest libbenchmark-dev \
xvfb xauth xdotool x11-utils imagemagick sox alsa-utils clang valgrind"
updated=""

# Installs the named packages that are not installed yet.
install_missing()
{
    missing=""
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
    done
    [ -n "$missing" ] || return 0
    echo "installing:$missing"
    export DEBIAN_FRONTEND=noninteractive
    if [ -z "$updated" ]; then
        apt-get update -qq
        updated=1
    fi
    apt-get install -y -qq $missing
}

if [ "${1:-}" = --play ]; then
    install_missing $PLAY_PACKAGES
    exit 0
fi
install_missing $PACKAGES

# The fuzz targets need clang's sanitizer and libFuzzer runtimes, packaged by clang's
# version (libclang-rt-14-dev on Debian 12, libclang-rt-19-dev on Debian 13); older
# releases ship them inside libclang-common-N-dev, which clang already pulls in.
version=$(clang --version | sed -n 's/.*clang version \([0-9][0-9]*\).*/\1/p' | head -n 1)
for p in "libclang-rt-$version-dev" libclang-rt-dev; do
    if [ -n "$version" ] && apt-cache show "$p" >/dev/null 2>&1; then
        install_missing "$p"
        break
    fi
done
