#!/bin/sh
# Makes sure the build dependencies are there. Run as root it installs what
# is missing with apt-get; otherwise it prints the apt-get line and stops.
set -eu

missing=""
need() { # need PACKAGE TEST...
  pkg=$1
  shift
  if ! "$@" >/dev/null 2>&1; then missing="$missing $pkg"; fi
}

need cmake command -v cmake
need g++ command -v g++
need gcc command -v gcc
need pkg-config command -v pkg-config
need libgtest-dev test -f /usr/include/gtest/gtest.h
need libgmock-dev test -f /usr/include/gmock/gmock.h
need libssl-dev test -f /usr/include/openssl/evp.h

# CMake 3.25 or newer.
if command -v cmake >/dev/null 2>&1; then
  version=$(cmake --version | sed -n '1s/[^0-9]*\([0-9]*\)\.\([0-9]*\).*/\1 \2/p')
  set -- $version
  if [ "${1:-0}" -lt 3 ] || { [ "${1:-0}" -eq 3 ] && [ "${2:-0}" -lt 25 ]; }; then
    echo "cmake 3.25 or newer is needed (found $1.$2)" >&2
    exit 1
  fi
fi

[ -z "$missing" ] && exit 0

line="apt-get install -y$missing"
if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
  echo "installing:$missing"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $line
else
  echo "missing build dependencies:$missing" >&2
  echo "install them with:  sudo apt-get update && sudo $line" >&2
  exit 1
fi
