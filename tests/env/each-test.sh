#!/usr/bin/env bash
# Runs each test that a filter selects from a GoogleTest program in a process of its own, inside
# the wrapper scripts given before "--", for wrappers whose setting serves one test only: the
# test picture of tests/env/with-pipewire.sh sends no more frames once its first reader is gone.
# Usage: each-test.sh WRAPPER... -- PROGRAM FILTER
set -euo pipefail
wrappers=()
while [[ $1 != -- ]]; do
    wrappers+=("$1")
    shift
done
shift
program=$1
filter=$2

tests=()
suite=""
while IFS= read -r line; do
    if [[ $line != " "* ]]; then
        suite=${line%% *}
    else
        name=${line#"  "}
        tests+=("$suite${name%% *}")
    fi
done < <("$program" --gtest_list_tests --gtest_filter="$filter")
[[ ${#tests[@]} -gt 0 ]] || { echo "no test matches $filter" >&2; exit 1; }

# A failure wins over a skip (status 77, see tests/TestMain.cpp), a skip over a pass.
failed=0
skipped=0
for test in "${tests[@]}"; do
    status=0
    "${wrappers[@]}" "$program" --gtest_filter="$test" || status=$?
    case $status in
        0) ;;
        77) skipped=1 ;;
        *) failed=1 ;;
    esac
done
((failed)) && exit 1
((skipped)) && exit 77
exit 0
