"""The DLLs that the setup ships carry no symbol table and no debugging
information; what was stripped is kept beside each in DLL.debug, which the
DLL names in its .gnu_debuglink section with the debug file's CRC-32, so that
a debugger reading a crash report finds it.

usage: check_stripped.py OBJDUMP DLL...

OBJDUMP reads both PE formats (x86_64-w64-mingw32-objdump). Exits 1 naming
every check a DLL fails.
"""
import struct
import subprocess
import sys
import zlib
from pathlib import Path

objdump, dlls = sys.argv[1], [Path(p) for p in sys.argv[2:]]
failures = []


def dump(*args):
    result = subprocess.run([objdump, *args], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return result.returncode, result.stdout.decode("utf-8", "replace")


def symbol_count(path):
    """NumberOfSymbols of the COFF file header."""
    data = path.read_bytes()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    return struct.unpack_from("<I", data, pe + 4 + 12)[0]


def section_names(path):
    code, out = dump("-h", str(path))
    if code != 0:
        raise ValueError(out.strip())
    return [line.split()[1] for line in out.splitlines()
            if line[:5].strip().isdigit() and len(line.split()) > 1]


def symbol_lines(path):
    """The lines objdump -t prints below SYMBOL TABLE:."""
    code, out = dump("-t", str(path))
    if code != 0:
        raise ValueError(out.strip())
    lines = out.splitlines()
    return [line for line in lines[lines.index("SYMBOL TABLE:") + 1:] if line.strip()]


def debug_link(path):
    """(file name, CRC-32) that .gnu_debuglink holds."""
    code, out = dump("-s", "-j", ".gnu_debuglink", str(path))
    if code != 0:
        raise ValueError(out.strip())
    raw = b""
    for line in out.splitlines()[out.splitlines().index("Contents of section .gnu_debuglink:") + 1:]:
        # The address, then 16 bytes in four groups over 35 columns, then text.
        raw += bytes.fromhex(line.strip().split(" ", 1)[1][:35].replace(" ", ""))
    name, _, rest = raw.partition(b"\0")
    # The name is padded with NULs to four bytes; the CRC follows.
    crc_at = (len(name) + 1 + 3) // 4 * 4
    return name.decode(), struct.unpack_from("<I", raw, crc_at)[0]


for dll in dlls:
    debug = dll.with_name(dll.name + ".debug")
    try:
        if symbol_count(dll) != 0:
            failures.append(f"{dll}: {symbol_count(dll)} symbols in its COFF header")
        symbols = symbol_lines(dll)
        if symbols != ["no symbols"]:
            failures.append(f"{dll}: a symbol table of {len(symbols)} lines")
        debugging = [name for name in section_names(dll) if name.startswith(".debug")]
        if debugging:
            failures.append(f"{dll}: debugging sections {debugging}")
        if not debug.is_file():
            failures.append(f"{dll}: no {debug.name} beside it")
            continue
        name, crc = debug_link(dll)
        if (name, crc) != (debug.name, zlib.crc32(debug.read_bytes())):
            failures.append(f"{dll}: its debug link names {name} with CRC {crc:08x}, "
                            f"not {debug.name} as it is")
        if not any("DllGetClassObject" in line for line in symbol_lines(debug)):
            failures.append(f"{debug}: no symbol DllGetClassObject")
    except (ValueError, IndexError, struct.error) as error:
        failures.append(f"{dll}: {error}")

for failure in failures:
    print("FAIL", failure)
if not failures:
    print(f"{len(dlls)} DLLs stripped, each with its debug file")
sys.exit(1 if failures else 0)
