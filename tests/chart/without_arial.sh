#!/bin/sh
# Runs a test program with Arial missing from the Wine prefix: takes the prefix's substitution of
# Liberation Sans for Arial away for the run and puts it back after. The picture must not depend
# on it. Arguments: the Wine runner, the program and its arguments.
runner=$1
shift
key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes'
substituted=
"$runner" reg query "$key" /v Arial >/dev/null 2>&1 && substituted=yes
restore() {
    [ -n "$substituted" ] && "$runner" reg add "$key" /v Arial /d 'Liberation Sans' /f >/dev/null 2>&1
}
trap restore EXIT INT TERM
"$runner" reg delete "$key" /v Arial /f >/dev/null 2>&1
"$runner" "$@"
