"""Registration of tallowen.dll under Wine, checked in exported registry files.

regsvr32 writes exactly the keys of the registration table under the
machine's classes and regsvr32 /u removes them all (twice is fine); the
per-user install (regsvr32 /n /i:user) writes the same keys under the current
user's classes and its uninstall removes them. Wine does not create objects
from per-user classes, so that installation is checked in the registry only.
Also checks that creation fails cleanly while the host's objects are not
registered. Leaves both DLLs registered machine-wide, as it found them.

usage: check_registration.py ARCH WORK SOURCE COMPONENT STANDIN SYSTEM
"""
import subprocess
import sys
from pathlib import Path

arch, work, source, component, standin, system = sys.argv[1:7]
work = Path(work)
loader = "/usr/lib/wine/wine64" if arch == "x64" else "/usr/lib/wine/wine"
failures = []

CLSID = "{906B1427-103A-49AE-85CF-088A878AC7E8}"
LIBID = "{0BADEFDB-A1EE-4953-A528-693A4EF3FDBB}"
IID = "{3D834D97-A8C3-4DFE-B9D3-8C13991B37A4}"
BITS = "win64" if arch == "x64" else "win32"
TABLE_KEYS = [
    f"CLSID\\{CLSID}",
    f"CLSID\\{CLSID}\\InprocServer32",
    f"CLSID\\{CLSID}\\ProgID",
    f"CLSID\\{CLSID}\\TypeLib",
    f"CLSID\\{CLSID}\\Version",
    "tallowen.extend",
    "tallowen.extend\\CLSID",
    f"TypeLib\\{LIBID}",
    f"TypeLib\\{LIBID}\\1.1",
    f"TypeLib\\{LIBID}\\1.1\\0",
    f"TypeLib\\{LIBID}\\1.1\\0\\{BITS}",
    f"TypeLib\\{LIBID}\\1.1\\FLAGS",
    f"TypeLib\\{LIBID}\\1.1\\HELPDIR",
    f"Interface\\{IID}",
    f"Interface\\{IID}\\ProxyStubClsid",
    f"Interface\\{IID}\\ProxyStubClsid32",
    f"Interface\\{IID}\\TypeLib",
]


def wine(*args, use_loader=None):
    return subprocess.run(
        [f"{source}/scripts/wine-run.sh", "--loader", use_loader or loader, "--prefix",
         str(work / "prefix"), "--", *args],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300).returncode


def regsvr32(*args):
    return wine(f"{system}\\regsvr32.exe", "/s", *args)


def export(root):
    """The keys under root: {lower-case relative name: (name, lines of values)}."""
    out = work / "export.reg"
    out.unlink(missing_ok=True)
    wine("C:\\windows\\system32\\reg.exe", "export", root, "Z:" + str(out).replace("/", "\\"),
         "/y", use_loader="/usr/lib/wine/wine64")
    keys = {}
    if not out.exists():  # the root does not exist (yet)
        return keys
    current = None
    prefix = "[" + root + "\\"
    for line in out.read_bytes().decode("utf-16").splitlines():
        if line.startswith("["):
            current = line[len(prefix):-1] if line.lower().startswith(prefix.lower()) else ""
            keys[current.lower()] = (current, [])
        elif line and current is not None:
            keys[current.lower()][1].append(line)
    return keys


def added_keys(before, after, label):
    for name, content in before.items():
        if after.get(name) != content:
            failures.append(f"{label}: changed or removed {content[0]}")
    # The containers (and a user's classes root) appear when they were missing.
    containers = {"", "clsid", "interface", "typelib"}
    added = sorted(after[k][0] for k in after.keys() - before.keys() - containers)
    # A 32-bit registration lands in the 32-bit view of the classes; Wine
    # shows the type libraries shared between both views in both.
    return sorted({k.replace("Wow6432Node\\", "").lower() for k in added})


def expect_same(before, after, label):
    # The user's classes root itself may stay once created.
    before = {k: v for k, v in before.items() if k != ""}
    after = {k: v for k, v in after.items() if k != ""}
    if before != after:
        extra = sorted(after[k][0] for k in after.keys() - before.keys())
        gone = sorted(before[k][0] for k in before.keys() - after.keys())
        failures.append(f"{label}: left {extra}, removed {gone}")


machine = "HKEY_LOCAL_MACHINE\\Software\\Classes"
user = "HKEY_CURRENT_USER\\Software\\Classes"

if regsvr32("/u", component) != 0:
    failures.append("regsvr32 /u failed")
if regsvr32("/u", component) != 0:
    failures.append("a second regsvr32 /u (keys already gone) failed")
bare = export(machine)
if regsvr32(component) != 0:
    failures.append("regsvr32 failed")
registered = export(machine)
TABLE_KEYS = sorted({k.lower() for k in TABLE_KEYS})
if added_keys(bare, registered, "regsvr32") != TABLE_KEYS:
    failures.append(f"regsvr32 wrote {added_keys(bare, registered, 'regsvr32')}")
inproc = next((v for k, v in registered.items()
               if k.endswith(f"clsid\\{CLSID.lower()}\\inprocserver32")), None)
component_reg = component.replace("\\", "\\\\")
if inproc is None or sorted(inproc[1]) != sorted(
        [f'@="{component_reg}"', '"ThreadingModel"="Apartment"']):
    failures.append(f"InprocServer32 holds {inproc}")
if regsvr32("/u", component) != 0:
    failures.append("regsvr32 /u failed")
expect_same(bare, export(machine), "regsvr32 /u")

user_bare = export(user)
if regsvr32("/n", "/i:user", component) != 0:
    failures.append("regsvr32 /n /i:user failed")
user_installed = export(user)
if added_keys(user_bare, user_installed, "per-user install") != TABLE_KEYS:
    failures.append(f"per-user install wrote {added_keys(user_bare, user_installed, 'user')}")
expect_same(bare, export(machine), "per-user install (machine classes)")
if regsvr32("/u", "/n", "/i:user", component) != 0:
    failures.append("regsvr32 /u /n /i:user failed")
expect_same(user_bare, export(user), "per-user uninstall")

# Without the host's objects, creation fails with error 429 and no object.
if regsvr32(component) != 0:
    failures.append("regsvr32 failed")
if regsvr32("/u", standin) != 0:
    failures.append("regsvr32 /u of the stand-in host failed")
script = Path(source) / "tests" / "com" / "startup_failure.js"
if wine(f"{system}\\cscript.exe", "//nologo", "Z:" + str(script).replace("/", "\\")) != 0:
    failures.append("creation without the host's objects did not fail with 429")
if regsvr32(standin) != 0:
    failures.append("regsvr32 of the stand-in host failed")

for f in failures:
    print("FAIL", f)
if not failures:
    print("registration: all checks passed")
sys.exit(1 if failures else 0)
