#!/usr/bin/env bash
# Installs missing packages, then configures and builds pairpot into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# The Python module is built and tested against Debian's interpreter, which has the packages
# above, even where another Python comes first on PATH.
python=()
[[ -x /usr/bin/python3 ]] && python=(-DPython3_EXECUTABLE=/usr/bin/python3)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release "${python[@]}" >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
