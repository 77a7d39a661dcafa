#!/bin/sh
# Makes sure the peers of peer_bench are there: the development packages of
# SQLite, LMDB and Berkeley DB. Run as root it installs what is missing with
# apt-get; otherwise it names the packages and carries on: a missing peer
# is left out of the benchmark, never a failure.
set -eu

missing=""
need() { # need PACKAGE TEST...
  pkg=$1
  shift
  if ! "$@" >/dev/null 2>&1; then missing="$missing $pkg"; fi
}

need libsqlite3-dev pkg-config --exists sqlite3
need liblmdb-dev pkg-config --exists lmdb
need libdb-dev test -f /usr/include/db.h

[ -z "$missing" ] && exit 0

line="apt-get install -y$missing"
if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
  echo "installing the benchmark's peers:$missing"
  if apt-get update -qq && DEBIAN_FRONTEND=noninteractive $line; then exit 0; fi
  echo "could not install:$missing; those peers are left out" >&2
else
  echo "peers missing:$missing; they are left out of the benchmark" >&2
  echo "install them with:  sudo apt-get update && sudo $line" >&2
fi
