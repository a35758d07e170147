#!/usr/bin/env python3
"""Holds what a program did, as strace -f recorded it, against the sandbox of a systemd unit, for
machines where systemd cannot apply the sandbox itself: every system call the program made is
one that the unit's SystemCallFilter= lines allow (the groups expanded by systemd-analyze), every
socket it made is of a family that RestrictAddressFamilies= allows, and no memory was ever
mapped writable and executable at once (MemoryDenyWriteExecute=). Only the calls after the
program's own execve count: whatever started it is not under the unit.

  sandbox_check.py STRACE_OUTPUT UNIT_FILE PROGRAM
"""
import re
import subprocess
import sys

CALL = re.compile(r"^\d+\s+([a-z0-9_]+)\((.*)")


def groups():
    """Every @group of systemd's system call filter with its members (system calls or groups)."""
    listing = subprocess.run(["systemd-analyze", "syscall-filter", "--no-pager"],
                             capture_output=True, text=True, check=True).stdout
    found, current = {}, None
    for line in listing.splitlines():
        text = line.strip()
        if not text or text.startswith("#"):
            continue
        if line.startswith("@"):
            current = found.setdefault(text, [])
        elif line[0].isspace() and current is not None:
            current.append(text)
        else:
            current = None
    return found


def expand(names, known):
    calls = set()
    for name in names:
        calls |= expand(known.get(name, []), known) if name.startswith("@") else {name}
    return calls


def unit_settings(path, key):
    with open(path, encoding="utf-8") as unit:
        return [line.split("=", 1)[1].strip() for line in unit if line.startswith(key + "=")]


def allowed_calls(unit, known):
    """What the unit's SystemCallFilter= lines allow: the first allow list, less every "~" list."""
    allowed = None
    for value in unit_settings(unit, "SystemCallFilter"):
        deny = value.startswith("~")
        names = value.lstrip("~").split()
        if deny:
            allowed = (allowed if allowed is not None else expand(["@known"], known)) - expand(names, known)
        else:
            allowed = (allowed or set()) | expand(names, known)
    return allowed


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    trace, unit, program = sys.argv[1:]
    with open(trace, encoding="utf-8", errors="replace") as recorded:
        lines = recorded.read().splitlines()
    starts = [k for k, line in enumerate(lines) if f'execve("{program}"' in line and line.endswith("= 0")]
    if not starts:
        sys.exit(f"sandbox_check: no execve of {program} in {trace}")
    calls, writable_executable, families = set(), [], set()
    for line in lines[starts[-1]:]:
        match = CALL.match(line)
        if not match:
            continue
        name, arguments = match.groups()
        calls.add(name)
        if name in ("mmap", "mprotect", "pkey_mprotect") and "PROT_WRITE" in arguments and "PROT_EXEC" in arguments:
            writable_executable.append(line)
        if name in ("socket", "socketpair"):
            families.add(arguments.split(",", 1)[0])

    allowed = allowed_calls(unit, groups())
    status = 0
    refused = sorted(calls - allowed) if allowed is not None else []
    print(f"    {len(calls)} distinct system calls made; none outside the unit's filter"
          if not refused else f"    system calls the unit's filter refuses: {', '.join(refused)}")
    status |= bool(refused)
    if writable_executable:
        print("    memory mapped writable and executable: " + writable_executable[0])
        status = 1
    address_families = " ".join(unit_settings(unit, "RestrictAddressFamilies")).split()
    strange = sorted(family for family in families if family not in address_families)
    if strange:
        print(f"    sockets of families the unit does not allow: {', '.join(strange)}")
        status = 1
    sys.exit(status)


if __name__ == "__main__":
    main()
