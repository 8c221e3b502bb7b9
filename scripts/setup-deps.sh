#!/usr/bin/env bash
# Installs the Debian packages Nexil builds against. Idempotent: installs only what is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang-format
  liblua5.4-dev rapidjson-dev libprotobuf-dev protobuf-compiler zlib1g-dev libssl-dev
  libasio-dev libcurl4-openssl-dev libzip-dev libglm-dev libfmt-dev libcli11-dev libpcre2-dev
  libstb-dev libimgui-dev openjdk-17-jdk-headless libgtest-dev libgmock-dev libbenchmark-dev
  libcpp-httplib-dev zip unzip
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup-deps: all ${#packages[@]} packages present"
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "setup-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
echo "setup-deps: done"
