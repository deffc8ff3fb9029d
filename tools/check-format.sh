#!/usr/bin/env bash
# Fails, naming the files, when a C++ source of the repository differs from what clang-format
# makes of it. With --fix, formats them instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
mapfile -t files < <(git ls-files -- '*.cpp' '*.h' 2>/dev/null ||
    find app core detect platform service tests tools update -name '*.cpp' -o -name '*.h')
if [[ ${1:-} == --fix ]]; then
    clang-format -i "${files[@]}"
    exit 0
fi
# One run over all of them; its complaints name file and line.
if ! report=$(clang-format --dry-run -Werror "${files[@]}" 2>&1); then
    printf 'Not formatted (tools/check-format.sh --fix):\n' >&2
    grep -oE '^[^ :]+:[0-9]+:[0-9]+: (warning|error)' <<<"$report" | cut -d: -f1 | sort -u | sed 's/^/  /' >&2
    exit 1
fi
echo "${#files[@]} files formatted"
