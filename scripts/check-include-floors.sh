#!/usr/bin/env bash
# The library's folders stand on floors: a file may include its own folder and the floors below,
# never a folder above it or beside it. Prints every include that breaks this and fails if any.
set -euo pipefail
cd "$(dirname "$0")/.."
declare -A floor=(
  [structure]=0
  [pairs]=1 [contact]=1
  [potential]=2
  [score]=3
  [builders]=4 [quality]=4 [interface]=4
  [benchmark]=5
  [batch]=6
  [app]=7 [python]=7
)
bad=0
for folder in "${!floor[@]}"; do
  while IFS=: read -r file line target; do
    [[ -z "$file" ]] && continue
    if [[ -z "${floor[$target]+set}" ]]; then
      echo "$file:$line: includes $target/, a folder with no floor"; bad=1
    elif [[ "$target" != "$folder" && ${floor[$target]} -ge ${floor[$folder]} ]]; then
      echo "$file:$line: $folder/ (floor ${floor[$folder]}) includes $target/ (floor ${floor[$target]})"; bad=1
    fi
  done < <(grep -rnoE '^#include "[a-z_]+/' --include='*.h' --include='*.cpp' "$folder" |
           sed -E 's/#include "([a-z_]+)\//\1/')
done
exit $bad
