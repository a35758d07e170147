#!/bin/sh
# Runs a Windows program with the dialog font that a Wine prefix without the tests' FreeSans
# substitution gives where Tahoma is missing (Debian's Wine without fonts-wine): Liberation Sans.
# Wine 8's text layout reads out of bounds in that face, so the program must not lay out text in
# it. Puts the prefix's substitutes back after, and tells the program through
# POLLVANE_UNSAFE_DIALOG_FONT. Arguments: the Wine runner, the program and its arguments.
runner=$1
shift
key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes'
restore() {
    for name in 'MS Shell Dlg' 'MS Shell Dlg 2'; do
        "$runner" reg add "$key" /v "$name" /d FreeSans /f >/dev/null 2>&1
    done
}
trap restore EXIT INT TERM
for name in 'MS Shell Dlg' 'MS Shell Dlg 2'; do
    "$runner" reg add "$key" /v "$name" /d 'Liberation Sans' /f >/dev/null 2>&1
done
POLLVANE_UNSAFE_DIALOG_FONT=1 "$runner" "$@"
