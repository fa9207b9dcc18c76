#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
# Sourced by test.sh and run.sh; safe to run again.
set -euo pipefail

KV_PACKAGES=(
  g++ cmake ninja-build ccache pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libssl-dev libsqlite3-dev
  libsquish-dev libstb-dev libpixman-1-dev libembree-dev imagemagick
  libsdl2-dev libsdl2-ttf-dev fonts-dejavu-core xvfb libx11-dev
  libegl-dev libgl-dev libgl1-mesa-dri
  libfreetype-dev libpng-dev python3 python3-pil
  libmeshoptimizer-dev
  libbullet-dev
  libjpeg62-turbo-dev libjpeg-turbo-progs
  sox lame libmpg123-dev ffmpeg
  libfftw3-dev
  libglm-dev
  librecast-dev
  libboost-dev
  libopenal1
)

kv_missing=()
for p in "${KV_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    kv_missing+=("$p")
  fi
done

if ((${#kv_missing[@]})); then
  echo "Installing: ${kv_missing[*]}"
  kv_sudo=""
  if [ "$(id -u)" -ne 0 ]; then kv_sudo="sudo"; fi
  $kv_sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $kv_sudo apt-get install -y -qq "${kv_missing[@]}"
fi
