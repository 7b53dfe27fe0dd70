#!/bin/sh
# Installs what building, playing and testing Quarrix need (Debian, as root); skips what is there.
set -e
PACKAGES="build-essential cmake pkg-config liballegro4-dev libgtest-dev googletest libbenchmark-dev \
xvfb xauth xdotool x11-utils imagemagick sox alsa-utils clang libclang-rt-14-dev valgrind"
missing=""
for p in $PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    echo "installing:$missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq $missing
fi
