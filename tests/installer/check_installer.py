"""The setup program under Wine, in a prefix of its own.

usage: check_installer.py ACTION WORK SOURCE SETUP OLD_SETUP DLL_X86 DLL_X64
                          STANDIN_X86 STANDIN_X64 CHM

ACTION:
  setup      a fresh 64-bit prefix (with its 32-bit side) and the stand-in host
             registered machine-wide in both bitnesses
  per_user   /S: files and registry against the table, then /REMOVEDATA
             uninstall back to the registry as it was, nothing left on disk
  uninstall  /S /D=folder, the user's data added, uninstall: exactly the data
             stays and the registry is as before
  upgrade    an older setup, then this one over it: the DLLs replaced,
             tallowen.ini and the title caches byte for byte, the entry's
             version updated
  machine    /S /ALLUSERS: files and registry against the table, a 32-bit and
             a 64-bit script client create tallowen.extend, uninstall
  screenshot the first page of the interactive setup under Xvfb in the
             Japanese locale, as a PNG in WORK
  stop       stops the prefix's server and display

The registry tables (expected/*.txt) list every key the setup adds and every
value it writes; {INSTDIR} stands for the installation folder, {SIZE} for the
program's size in KB. Wine keeps one view of the user's classes for both
bitnesses, so there the 64-bit registration, made second, overwrites the
32-bit one's class path and HELPDIR; its win32 type library key stays. (Windows
keeps the 32-bit one apart, under Wow6432Node.)
"""
import os
import shutil
import subprocess
import sys
import time
from pathlib import Path

(action, work, source, setup, old_setup, dll_x86, dll_x64, standin_x86, standin_x64,
 chm) = sys.argv[1:11]
work = Path(work)
source = Path(source)
here = source / "tests" / "installer"
prefix = work / "prefix"
runner = source / "scripts" / "wine-run.sh"
WINE32 = "/usr/lib/wine/wine"
WINE64 = "/usr/lib/wine/wine64"
UNINSTALL = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\tallowen"
failures = []
# Every program of the run draws on the prefix's own virtual display, and
# Wine makes no menu entries of the Start menu shortcuts in the user's home.
os.environ.pop("DISPLAY", None)
os.environ["WINEDLLOVERRIDES"] = "winemenubuilder.exe=d"


def windows_path(path):
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


def wine(*args, loader=WINE64):
    """Runs a Windows program in the prefix; returns (exit code, output)."""
    result = subprocess.run(
        [str(runner), "--loader", loader, "--prefix", str(prefix), "--", *args],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
    return result.returncode, result.stdout.decode("utf-8", "replace")


def run_setup(program, *args):
    """Runs a setup program or uninstaller (32-bit); returns its exit code."""
    return wine(windows_path(program), *args, loader=WINE32)[0]


def user_folder():
    users = [p for p in (prefix / "drive_c" / "users").iterdir()
             if p.name not in ("Public", "Default")]
    return users[0]


def unix_of(windows):
    """The Unix path of a C: path of the prefix."""
    assert windows[:3].upper() == "C:\\", windows
    return prefix / "drive_c" / windows[3:].replace("\\", "/")


def export(root):
    """Every key under root: {key: sorted value lines}, the names as written."""
    out = work / "export.reg"
    out.unlink(missing_ok=True)
    wine("C:\\windows\\system32\\reg.exe", "export", root, windows_path(out), "/y")
    keys = {}
    if not out.exists():
        return keys
    current = None
    pending = ""
    for line in out.read_bytes().decode("utf-16").splitlines():
        if pending or line.endswith("\\") and current is not None and not line.startswith("["):
            # A value continued on the next line (long binary data).
            pending += line.rstrip("\\").strip()
            if line.endswith("\\"):
                continue
            line, pending = pending, ""
        if line.startswith("["):
            current = line[1:-1]
            keys[current] = []
        elif line and current is not None:
            keys[current].append(line)
    return {k: sorted(v) for k, v in keys.items()}


def snapshot():
    return {**export("HKEY_CURRENT_USER\\Software"), **export("HKEY_LOCAL_MACHINE\\Software")}


def changes(before, after):
    """Added keys, and added or changed value lines, as sorted text lines."""
    lines = []
    for key in sorted(after.keys() | before.keys(), key=str.lower):
        if key not in before:
            lines.append(f"+[{key}]")
            lines += [f"+  {v}" for v in after[key]]
        elif key not in after:
            lines.append(f"-[{key}]")
        elif before[key] != after[key]:
            lines.append(f"*[{key}]")
            lines += [f"-  {v}" for v in before[key] if v not in after[key]]
            lines += [f"+  {v}" for v in after[key] if v not in before[key]]
    return lines


def expect_table(name, lines, instdir, size):
    escaped = instdir.replace("\\", "\\\\")
    want = (here / "expected" / name).read_text(encoding="utf-8")
    want = want.replace("{INSTDIR}", escaped).replace("{SIZE}", f"{size:08x}")
    got = "\n".join(lines) + "\n"
    if got != want:
        (work / f"{name}.got").write_text(got, encoding="utf-8")
        failures.append(f"registry changes differ from expected/{name}; see {work / (name + '.got')}")


def expect_same_registry(before, label):
    left = changes(before, snapshot())
    if left:
        failures.append(f"{label}: the registry differs from before the installation: {left}")


def files_under(folder):
    """{relative path: bytes} of every file under folder."""
    found = {}
    for path in sorted(Path(folder).rglob("*")):
        if path.is_file():
            found[str(path.relative_to(folder))] = path.read_bytes()
    return found


def expect_files(folder, want, label):
    got = files_under(folder) if Path(folder).exists() else {}
    if sorted(got) != sorted(want):
        failures.append(f"{label}: files {sorted(got)}, expected {sorted(want)}")
        return
    for name, content in want.items():
        if content is not None and got[name] != content:
            failures.append(f"{label}: {name} differs from what was expected, byte for byte")


def program_files(setup_dlls=(dll_x86, dll_x64)):
    x86, x64 = (Path(p).read_bytes() for p in setup_dlls)
    help_file = Path(chm).read_bytes()
    return {"uninstall.exe": None, "x86/tallowen.dll": x86, "x86/tallowen.chm": help_file,
            "x64/tallowen.dll": x64, "x64/tallowen.chm": help_file}


def program_size(instdir_unix):
    total = sum((instdir_unix / n).stat().st_size for n in program_files())
    return (total + 1023) // 1024


def install(program, label, instdir, files, *args):
    """Runs a setup program silently and checks its exit code and files."""
    code = run_setup(program, "/S", *args)
    if code != 0:
        failures.append(f"{label} exited {code}")
    expect_files(unix_of(instdir), files, label)


def short_path(windows):
    """The short (8.3) form of a path: _?= takes the rest of the command line
    unquoted, and Wine quotes an argument with a blank."""
    # A batch file: Wine passes a quoted argument to cmd /c mangled.
    batch = work / "short.bat"
    batch.write_bytes(b"@for %%I in (%1) do @echo %%~sI\r\n")
    code, output = wine("cmd.exe", "/c", windows_path(batch), windows)
    return output.strip()


def uninstall(instdir, *args):
    """Runs the installed uninstaller as NSIS does, from a copy outside the
    folder and waiting for it (_?=), so that the folder can go."""
    copy = work / "uninstall-copy" / "uninstall.exe"
    copy.parent.mkdir(exist_ok=True)
    shutil.copyfile(unix_of(instdir) / "uninstall.exe", copy)
    return run_setup(copy, "/S", *args, f"_?={short_path(instdir)}")


# The user's data: a settings file in code page 932 with CR LF, and a hidden
# title cache per folder, as the component writes them.
INI = ("[ReadPoint]\r\nhttp://news.board.example.jp/test/read.cgi/news/1234567890/=42\r\n"
       "[WriteWin]\r\nLeft=1200\r\nTop=900\r\n").encode("cp932")
CACHE = "[news]\r\n1234567890=スレッドのタイトル\r\n".encode("cp932")


def add_user_data(instdir_unix):
    data = {}
    for arch in ("x86", "x64"):
        (instdir_unix / arch / "tallowen.ini").write_bytes(INI)
        (instdir_unix / arch / "news.board.example.jp.dat").write_bytes(CACHE)
        data[f"{arch}/tallowen.ini"] = INI
        data[f"{arch}/news.board.example.jp.dat"] = CACHE
    # Wine keeps the hidden attribute in an extended attribute of the file.
    for arch in ("x86", "x64"):
        wine("C:\\windows\\system32\\cmd.exe", "/c", "attrib", "+h",
             windows_path(instdir_unix / arch / "news.board.example.jp.dat"))
    return data


def expect_hidden(instdir_unix, label):
    """The title caches are still hidden (Wine keeps DOS attributes in an
    extended attribute of the file)."""
    for arch in ("x86", "x64"):
        path = instdir_unix / arch / "news.board.example.jp.dat"
        try:
            attributes = int(os.getxattr(path, "user.DOSATTRIB").split(b"\0")[0], 16)
        except OSError:
            attributes = 0
        if not attributes & 0x2:
            failures.append(f"{label}: {arch} title cache is no longer hidden")


def per_user_instdir():
    return f"C:\\users\\{user_folder().name}\\AppData\\Local\\Programs\\tallowen"


def check_shortcut(expected, label):
    menu = user_folder() / "AppData" / "Roaming" / "Microsoft" / "Windows" / "Start Menu" / \
        "Programs" / "tallowen"
    got = sorted(p.name for p in menu.iterdir()) if menu.exists() else []
    if got != expected:
        failures.append(f"{label}: Start menu folder holds {got}, expected {expected}")


if action == "setup":
    subprocess.run([str(runner), "--prefix", str(prefix), "--stop"], check=False)
    shutil.rmtree(work, ignore_errors=True)
    (work / "bin").mkdir(parents=True)
    shutil.copyfile(standin_x86, work / "bin" / "standin32.dll")
    shutil.copyfile(standin_x64, work / "bin" / "standin64.dll")
    code, output = wine("C:\\windows\\syswow64\\regsvr32.exe", "/s",
                        windows_path(work / "bin" / "standin32.dll"), loader=WINE32)
    if code != 0:
        failures.append(f"regsvr32 of the 32-bit stand-in host: {code} {output}")
    code, output = wine("C:\\windows\\system32\\regsvr32.exe", "/s",
                        windows_path(work / "bin" / "standin64.dll"))
    if code != 0:
        failures.append(f"regsvr32 of the 64-bit stand-in host: {code} {output}")
    # The script host registers its own type library when it first runs:
    # done here, it does not count as a change of the setup's.
    for loader, system in ((WINE32, "syswow64"), (WINE64, "system32")):
        wine(f"C:\\windows\\{system}\\cscript.exe", "//nologo",
             windows_path(here / "create.vbs"), loader=loader)
    # Keys every Windows has, which a fresh prefix lacks until something
    # writes below them.
    for key in ("HKCU\\Software\\Classes",
                "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"):
        wine("reg", "add", key, "/f")

elif action == "per_user":
    before = snapshot()
    instdir = per_user_instdir()
    install(setup, "silent per-user install", instdir, program_files())
    expect_table("per_user.txt", changes(before, snapshot()), instdir,
                 program_size(unix_of(instdir)))
    check_shortcut(["tallowen ヘルプ.lnk"], "per-user install")
    add_user_data(unix_of(instdir))
    code = uninstall(instdir, "/REMOVEDATA")
    if code != 0:
        failures.append(f"uninstall /REMOVEDATA exited {code}")
    if unix_of(instdir).exists():
        failures.append(f"uninstall /REMOVEDATA left {sorted(files_under(unix_of(instdir)))}")
    check_shortcut([], "uninstall")
    expect_same_registry(before, "uninstall /REMOVEDATA")

elif action == "uninstall":
    # /D= takes the rest of the command line unquoted: a folder without blanks
    # (the machine-wide install covers a folder with one).
    instdir = "C:\\tallowen-test"
    before = snapshot()
    install(setup, "silent install with /D=", instdir, program_files(), f"/D={instdir}")
    data = add_user_data(unix_of(instdir))
    code = uninstall(instdir)
    if code != 0:
        failures.append(f"uninstall exited {code}")
    expect_files(unix_of(instdir), data, "uninstall")
    expect_hidden(unix_of(instdir), "uninstall")
    expect_same_registry(before, "uninstall")
    check_shortcut([], "uninstall")
    shutil.rmtree(unix_of(instdir), ignore_errors=True)

elif action == "upgrade":
    before = snapshot()
    instdir = per_user_instdir()
    old = Path(old_setup)
    old_dlls = (old.with_name("older-x86.dll"), old.with_name("older-x64.dll"))
    install(old, "the older setup", instdir, program_files(old_dlls))
    old_size = program_size(unix_of(instdir))
    data = add_user_data(unix_of(instdir))
    installed = snapshot()
    install(setup, "the upgrade", instdir, {**program_files(), **data})
    expect_hidden(unix_of(instdir), "the upgrade")
    # Only the version (and the size, when it differs) changed in the registry.
    version = Path(setup).stem.removeprefix("tallowen-setup-")
    old_version = old.stem.removeprefix("tallowen-setup-")
    new_size = program_size(unix_of(instdir))
    want = [f"*[HKEY_CURRENT_USER\\{UNINSTALL}]", f'-  "DisplayVersion"="{old_version}"']
    if old_size != new_size:
        want.append(f'-  "EstimatedSize"=dword:{old_size:08x}')
    want.append(f'+  "DisplayVersion"="{version}"')
    if old_size != new_size:
        want.append(f'+  "EstimatedSize"=dword:{new_size:08x}')
    got = changes(installed, snapshot())
    if got != want:
        failures.append(f"the upgrade changed the registry by {got}, expected {want}")
    code = uninstall(instdir, "/REMOVEDATA")
    if code != 0:
        failures.append(f"uninstall /REMOVEDATA exited {code}")
    expect_same_registry(before, "uninstall after the upgrade")

elif action == "machine":
    before = snapshot()
    instdir = "C:\\Program Files\\tallowen"
    install(setup, "silent machine-wide install", instdir, program_files(), "/ALLUSERS")
    expect_table("machine.txt", changes(before, snapshot()), instdir,
                 program_size(unix_of(instdir)))
    version = Path(setup).stem.removeprefix("tallowen-setup-").split(".")
    version = f"{version[0]}.{version[1]}.{version[3]}"
    script = windows_path(here / "create.vbs")
    for arch, loader, system in (("x86", WINE32, "syswow64"), ("x64", WINE64, "system32")):
        code, output = wine(f"C:\\windows\\{system}\\cscript.exe", "//nologo", script,
                            loader=loader)
        want = f"{version}\n{instdir}\\{arch}\\tallowen.chm\n"
        if code != 0 or output.replace("\r\n", "\n") != want:
            failures.append(f"{arch} script client: exit {code}, output {output!r}, "
                            f"expected {want!r}")
    code = uninstall(instdir)
    if code != 0:
        failures.append(f"machine-wide uninstall exited {code}")
    if unix_of(instdir).exists():
        failures.append(f"machine-wide uninstall left {sorted(files_under(unix_of(instdir)))}")
    expect_same_registry(before, "machine-wide uninstall")

elif action == "screenshot":
    shot = work / "setup_first_page.png"
    shot.unlink(missing_ok=True)
    # Wine's own desktop window gives the setup its frame and title bar; the
    # dialog fonts as a Japanese Windows has them, from the IPA fonts.
    fonts = "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes"
    for name, font in (("MS UI Gothic", "IPAPGothic"), ("ＭＳ Ｐゴシック", "IPAPGothic"),
                       ("ＭＳ ゴシック", "IPAGothic")):
        wine("reg", "add", fonts, "/v", name, "/d", font, "/f")
    subprocess.run([str(runner), "--prefix", str(prefix), "--setup"], check=True)
    display = ":" + (Path(str(prefix) + "-xvfb").read_text().split()[0])
    started = subprocess.Popen(
        [str(runner), "--prefix", str(prefix), "--", "explorer", "/desktop=tallowen-setup,640x480",
         windows_path(setup)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # The page is drawn once the picture stops changing after it appeared.
    last, steady = None, 0
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline and steady < 3:
        time.sleep(1)
        grab = subprocess.run(["import", "-display", display, "-window", "root", "ppm:-"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
        colours = subprocess.run(["identify", "-format", "%k", "ppm:-"], input=grab,
                                 stdout=subprocess.PIPE).stdout
        if grab and int(colours or 0) > 16:
            steady = steady + 1 if grab == last else 0
            last = grab
    if steady < 3:
        failures.append("the setup's first page did not appear within two minutes")
    else:
        subprocess.run(["convert", "ppm:-", "-crop", "640x480+0+0", "+repage", str(shot)],
                       input=last, check=True)
        print(f"screenshot: {shot}")
    # Ends the setup with the prefix's server, then the runner that started it.
    subprocess.run([str(runner), "--prefix", str(prefix), "--stop"], check=False)
    started.wait(timeout=60)

elif action == "stop":
    subprocess.run([str(runner), "--prefix", str(prefix), "--stop"], check=False)

for f in failures:
    print("FAIL", f)
if not failures:
    print(f"{action}: all checks passed")
sys.exit(1 if failures else 0)
