#!/usr/bin/env bash
# Installs what building, testing and benchmarking pairpot needs on Debian 12 (run as root).
# Quiet, and quick when everything is already there.
set -euo pipefail
packages=(g++ cmake make zlib1g-dev libssl-dev libgtest-dev libgmock-dev libcli11-dev
          libbenchmark-dev hyperfine time)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
