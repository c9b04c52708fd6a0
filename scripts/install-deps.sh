#!/usr/bin/env bash
# Installs what building, testing and benchmarking pairpot needs on Debian 12 (run as root).
# Quiet, and quick when everything is already there.
set -euo pipefail
packages=(g++ cmake make ccache zlib1g-dev libdeflate-dev libssl-dev libgtest-dev libgmock-dev
          libcli11-dev nlohmann-json3-dev gemmi gemmi-dev tao-pegtl-dev
          pybind11-dev python3-dev python3-numpy python3-pytest python3-gemmi
          clang-14 libclang-rt-14-dev chromium slurmctld slurmd slurm-client munge
          libbenchmark-dev hyperfine time strace voro++-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# The report page's molecular viewer is fetched with npm at build time. A Node.js installed from
# elsewhere may bring its own npm, which Debian's npm package would conflict with.
command -v npm >/dev/null || missing+=(npm)
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
