#!/bin/sh
# scan_suite_log.sh TEMPORARY_DIR MARK_HEADER
# Fails when the log ctest is writing for this run holds the fakes' secret mark (read from MARK_HEADER), naming the
# tests whose output holds it but never the lines; fails too when the log holds no other test.
dir=$1
header=$2
mark=$(sed -n 's/.*kFakeSecretMark\[\] = "\([^"]*\)".*/\1/p' "$header")
if [ -z "$mark" ]; then
    echo "no secret mark in $header"
    exit 2
fi
# ctest writes the run's log under this name and renames it when the run ends.
log=$(ls -t "$dir"/LastTest*.log.tmp 2>/dev/null | head -n 1)
if [ -z "$log" ]; then
    echo "no log of this run in $dir"
    exit 2
fi
tests=$(grep -c '^[0-9]*/[0-9]* Testing: ' "$log")
if [ "$tests" -eq 0 ]; then
    echo "the log holds no other test: run this test with the others"
    exit 2
fi
if grep -q -F -e "$mark" "$log"; then
    awk -v mark="$mark" '/^[0-9]+\/[0-9]+ Testing: / { name = substr($0, index($0, "Testing: ") + 9) }
                         index($0, mark) { print "a fake secret in the output of " name }' "$log" | sort -u
    exit 1
fi
echo "the output of $tests tests holds no fake secret"
