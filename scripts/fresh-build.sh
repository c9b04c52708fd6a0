#!/usr/bin/env bash
# Builds the targets that fetch or read the report's molecular viewer from nothing: an empty build
# directory and an empty npm cache, as on a fresh machine, then checks that no generated file has
# its rule in two targets' build files. A rule copied into two targets runs twice at once when
# timing lets it, so a single passing build proves little; this is the cheap part to repeat.
#
#   fresh-build.sh DIR JOBS [cmake configure arguments...]
#
# DIR is removed first. Run it after a full build with the same configure arguments and ccache
# compiles nothing again, so it costs about the npm download.
set -euo pipefail
(($# >= 2)) || { sed -n '2,10s/^# \{0,1\}//p' "$0" >&2; exit 2; }
dir=$1 jobs=$2
shift 2
cd "$(dirname "$0")/.."
python=()
[[ -x /usr/bin/python3 ]] && python=(-DPython3_EXECUTABLE=/usr/bin/python3)
npmCache=$(mktemp -d)
trap 'rm -rf "$npmCache"' EXIT
rm -rf "$dir"
export npm_config_cache=$npmCache
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release "${python[@]}" "$@" >/dev/null
cmake --build "$dir" -j"$jobs" --target pairpot_core pairpot_package_docs >/dev/null
cmake -DBUILD="$dir" -P tests/build_rules_test.cmake
