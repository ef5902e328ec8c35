#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and runs with.
set -euo pipefail
packages=(build-essential g++ cmake ninja-build pkg-config lld
  libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev
  libagg-dev libfreetype-dev libjpeg62-turbo-dev libpng-dev zlib1g-dev
  libsdl2-dev nlohmann-json3-dev
  clang-14 clang-format-14 libclang-rt-14-dev xvfb xauth xdotool imagemagick python3
  fonts-nanum fonts-dejavu-core)
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${packages[@]}"
