#!/usr/bin/env python3
"""Checks that Windows programs load no DLL but Windows' own, and load at start
only the DLLs the system maps from its KnownDLLs list (which are never searched
for, so never taken from the program's folder). Every other system DLL must be a
delay import, loaded from the system folder when first used.

    check_imports.py [--objdump OBJDUMP] PROGRAM.exe...

Prints each wrong import as "PROGRAM: DLL: why" and exits with 1 if any.
"""

import argparse
import re
import subprocess
import sys
from pathlib import Path

# HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\KnownDLLs on Windows 10
# and 11 (x64), with ntdll, which is always mapped before any of them.
KNOWN_DLLS = {
    "advapi32", "clbcatq", "combase", "comdlg32", "coml2", "difxapi", "gdi32",
    "gdiplus", "imagehlp", "imm32", "kernel32", "msctf", "msvcrt", "normaliz",
    "nsi", "ntdll", "ole32", "oleaut32", "psapi", "rpcrt4", "sechost", "setupapi",
    "shcore", "shell32", "shlwapi", "user32", "wldap32", "ws2_32",
}

# System DLLs outside KnownDLLs: a program may use them, delay-loaded only.
OTHER_SYSTEM_DLLS = {
    "bcrypt", "bcryptprimitives", "cfgmgr32", "comctl32", "credui", "crypt32",
    "cryptbase", "cryptnet", "d2d1", "d3d11", "dbghelp", "dnsapi", "dwmapi",
    "dwrite", "dxgi", "iphlpapi", "kernelbase", "mpr", "msimg32", "mswsock",
    "ncrypt", "netapi32", "ntmarta", "powrprof", "propsys", "secur32",
    "shfolder", "sspicli", "ucrtbase", "urlmon", "userenv", "uxtheme", "version",
    "winhttp", "wininet", "winmm", "winspool", "wintrust", "wtsapi32",
}


def stem(dll):
    return dll.lower().removesuffix(".dll")


def is_api_set(dll):
    # Resolved by the loader from the system's API set schema, never searched.
    return re.match(r"^(api|ext)-ms-", dll.lower()) is not None


def objdump(tool, args, program):
    return subprocess.run([tool, *args, str(program)], check=True, capture_output=True,
                          text=True, errors="replace").stdout


def imports(tool, program):
    """Returns (ordinary imports, delay imports) by DLL name."""
    headers = objdump(tool, ["-p"], program)
    ordinary = []
    in_table = False
    for line in headers.splitlines():
        if line.startswith("The Import Tables"):
            in_table = True
        elif in_table and re.match(r"^\S", line) and not line.startswith("The Import Tables"):
            in_table = False
        match = re.match(r"^\s*DLL Name:\s*(\S+)", line)
        if in_table and match:
            ordinary.append(match.group(1))
    delay_dir = re.search(r"Delay Import Directory", headers)
    entry = re.search(r"^Entry d (\w+) (\w+) Delay Import Directory", headers, re.M)
    if not delay_dir or not entry:
        raise RuntimeError("objdump printed no data directories")
    if int(entry.group(1), 16) != 0:
        # GNU ld leaves this entry empty; a linker that fills it puts the
        # descriptors where the check below does not look.
        raise RuntimeError("has a delay import directory that this check cannot read")
    # GNU ld's delay imports (dlltool --output-delaylib) have their descriptors
    # in code, out of the headers' reach, but their DLL names sit in .idata with
    # the ordinary imports' names: every DLL named there and not imported
    # ordinarily is a delay import.
    delay = []
    seen = {d.lower() for d in ordinary}
    for name in re.findall(rb"([A-Za-z0-9_.+-]+\.[dD][lL][lL])\x00", idata(tool, program)):
        dll = name.decode()
        if dll.lower() not in seen:
            seen.add(dll.lower())
            delay.append(dll)
    return ordinary, delay


def idata(tool, program):
    dump = objdump(tool, ["-s", "-j", ".idata"], program)
    data = bytearray()
    for line in dump.splitlines():
        match = re.match(r"^ [0-9a-f]+ ((?:[0-9a-f]{2,8} ?){1,4})", line)
        if match:
            data += bytes.fromhex(match.group(1).replace(" ", ""))
    return bytes(data)


def faults(tool, program):
    ordinary, delay = imports(tool, program)
    found = []
    for dll in ordinary:
        if stem(dll) in KNOWN_DLLS or is_api_set(dll):
            continue
        if stem(dll) in OTHER_SYSTEM_DLLS:
            found.append((dll, "a system DLL outside KnownDLLs, imported at start: delay-load it"))
        else:
            found.append((dll, "not a Windows DLL"))
    for dll in delay:
        if stem(dll) not in KNOWN_DLLS and stem(dll) not in OTHER_SYSTEM_DLLS \
                and not is_api_set(dll):
            found.append((dll, "not a Windows DLL (delay import)"))
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--objdump", default="x86_64-w64-mingw32-objdump")
    parser.add_argument("programs", nargs="+", type=Path)
    args = parser.parse_args()
    status = 0
    for program in args.programs:
        try:
            found = faults(args.objdump, program)
        except (OSError, subprocess.CalledProcessError, RuntimeError) as e:
            print(f"{program.name}: cannot read its imports: {e}")
            status = 1
            continue
        for dll, why in found:
            print(f"{program.name}: {dll}: {why}")
            status = 1
    if status == 0:
        print(f"no wrong import in {len(args.programs)} programs")
    return status


if __name__ == "__main__":
    sys.exit(main())
