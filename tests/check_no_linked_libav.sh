#!/bin/sh
# Fails when any program given links a media library instead of binding it at run time.
status=0
for program in "$@"; do
    linked=$(ldd "$program" | grep -E 'lib(av(codec|format|util|filter|device)|sw(scale|resample)|postproc)')
    if [ -n "$linked" ]; then
        echo "$program links media libraries:"
        echo "$linked"
        status=1
    fi
done
[ $status -eq 0 ] && echo "checked $# programs: none links a media library"
exit $status
