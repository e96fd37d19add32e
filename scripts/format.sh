#!/bin/bash
# Lays out the C++ sources by .clang-format.
#   scripts/format.sh            rewrites every tracked .cpp/.h file (not the
#                                .in templates: their @NAME@ placeholders are
#                                no C++ the tool can lay out)
#   scripts/format.sh --check    changes nothing; lists the files that would
#                                change and exits 1 when there are any
#   scripts/format.sh FILE...    only those files
set -euo pipefail
cd "$(dirname "$0")/.."

check=0
if [ "${1:-}" = "--check" ]; then
  check=1
  shift
fi

tool=""
for candidate in clang-format clang-format-16 clang-format-15 clang-format-14; do
  if command -v "$candidate" >/dev/null 2>&1; then
    tool=$candidate
    break
  fi
done
if [ -z "$tool" ]; then
  echo "format.sh: clang-format not found (apt-get install clang-format)" >&2
  exit 2
fi

if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
fi

changed=0
for f in "${files[@]}"; do
  [ -f "$f" ] || continue
  if [ $check -eq 1 ]; then
    if ! "$tool" --style=file "$f" | cmp -s - "$f"; then
      echo "$f"
      changed=1
    fi
  else
    "$tool" --style=file -i "$f"
  fi
done
exit $changed
