#!/bin/sh
# Runs a command in a process given two cores: the first two this one may
# use, whichever they are (one where only one is allowed).
cores=$(/usr/bin/python3 -c 'import os; print(",".join(map(str, sorted(os.sched_getaffinity(0))[:2])))')
exec taskset -c "$cores" "$@"
