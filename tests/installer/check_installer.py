"""The setup program under Wine, in a prefix of its own.

usage: check_installer.py ACTION WORK SOURCE SETUP OLD_SETUP DLL_X86 DLL_X64
                          STANDIN_X86 STANDIN_X64 CHM HOLDER DECISION SIGNED_SETUP

ACTION:
  setup      a fresh 64-bit prefix (with its 32-bit side) and the stand-in host
             registered machine-wide in both bitnesses
  per_user   /S: files and registry against the table, then /REMOVEDATA
             uninstall back to the registry as it was, nothing left on disk
  uninstall  /S /D=folder, the user's data added, uninstall: exactly the data
             stays and the registry is as before
  upgrade    an older setup in Japanese, then this one over it in English:
             the DLLs replaced, tallowen.ini and the title caches byte for
             byte, the entry's version updated, one Start menu shortcut;
             then the older setup over it: refused, and with /DOWNGRADE
             installed
  machine    /S /ALLUSERS: files and registry against the table, a 32-bit and
             a 64-bit script client create tallowen.extend; an installation
             per user over it refused in silent mode; both kinds installed:
             the entries named apart, a plain /S refused, /CURRENTUSER and
             /ALLUSERS each upgrading its own; uninstall; for all users over
             an installation per user refused; an uninstall for all users
             with the x86 DLL loaded: 3010 read whole, only that DLL left,
             it and the folders to be deleted when Windows next starts
  faults     an older setup installed, then this one with one fault at a time
             (a DLL held without delete sharing, regsvr32 that cannot start,
             a registration refused, what a killed setup left): each fails
             with its own exit code and leaves the older installation, files
             and registry as they were; a rollback that cannot register the
             older pair again: its own code, the older files back; a DLL a
             host has loaded: 3010, the new pair in place, the old DLL left
             to a one-time command at the user's next sign-in, which removes
             it; a second folder: the installation upgraded in its own;
             the uninstaller of an abandoned copy: the installation's
             registration untouched; an uninstall whose unregistration is
             refused: its own code, the installation intact; uninstalls
             with a read-only folder: their own code, the installation,
             entry and registration intact; an uninstall while another
             runs; then with files in use (a DLL open, a DLL loaded, a help
             file open): 3010 read whole, exactly those files left and a
             sign-in command naming them, which removes them; the
             uninstaller of an installation gone
  bad_input  /D= naming a file, a read-only folder, a relative path, another
             setup running, machine-wide outside Program Files: each its own
             exit code, nothing changed; an installation whose uninstaller
             was deleted: repaired in place; whose folder was deleted by
             hand: a setup with /D= installs afresh, its uninstall leaves the
             registry as it was; a folder too long for the sign-in command
             and a DLL in use at uninstall: the installation kept whole
  machine_decision
             in one run of a stand-in, as tables: the choice of the x64 DLL
             for native machines and x64 emulation given by a stand-in for
             the machine check, and for this machine; the uninstaller's kind
             for entries, registrations and DLLs given; and no condition of
             the setup's scripts mixing ${AndIf} and ${OrIf}
  signed     the setup built with a throwaway certificate: it, and the
             uninstaller and both DLLs it installs, carry signatures that
             verify against that certificate; this version's own setup
             (built without one) carries none
  sign       installer/sign.sh alone (no Wine): a key under a passphrase
             given by file or environment, never on osslsigncode's command
             line; no, or a wrong, passphrase and an unreachable time-stamp
             server each fail, the file left as it was
  screenshot every page of the interactive setup and uninstaller under
             Xvfb, in Japanese and in English, each clicked on by the holder
             as a user would: PNGs in WORK/screenshots; the welcome page, the
             uninstaller's button and the folder page's reasons as folders
             are typed, by their controls; then an upgrade while
             a host has the x86 DLL loaded, its finish page's controls
             compared whole (no restart choice); and a per-user setup beside
             an installation for all users, its message compared whole
  dialogs    in the same way, what those walks do not reach: the folder page
             for all users outside Program Files; an older setup over this
             version, its question compared whole and answered by its
             default button (No), the installation as it was; an uninstall
             stopped by a read-only folder, its message compared whole, the
             installation, entry and registration kept, and finished once
             the folder is writable again: PNGs in WORK/dialogs
  stop       stops the prefix's server and display

The registry tables (expected/*.txt) list every key the setup adds and every
value it writes; {INSTDIR} stands for the installation folder, {SIZE} for the
program's size in KB. Wine keeps one view of the user's classes for both
bitnesses, so there the 64-bit registration, made second, overwrites the
32-bit one's class path and HELPDIR; its win32 type library key stays. (Windows
keeps the 32-bit one apart, under Wow6432Node.)
"""
import difflib
import os
import shutil
import subprocess
import sys
import time
from pathlib import Path

(action, work, source, setup, old_setup, dll_x86, dll_x64, standin_x86, standin_x64,
 chm, holder, decision, signed_setup) = sys.argv[1:14]
work = Path(work)
source = Path(source)
here = source / "tests" / "installer"
prefix = work / "prefix"
runner = source / "scripts" / "wine-run.sh"
WINE32 = "/usr/lib/wine/wine"
WINE64 = "/usr/lib/wine/wine64"
UNINSTALL = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\tallowen"
failures = []


def report_then_raise(*error):
    """A test that stops on an error still says what it found before."""
    for failure in failures:
        print("FAIL", failure)
    sys.__excepthook__(*error)


sys.excepthook = report_then_raise
# Every program of the run draws on the prefix's own virtual display, and
# Wine makes no menu entries of the Start menu shortcuts in the user's home.
os.environ.pop("DISPLAY", None)
os.environ["WINEDLLOVERRIDES"] = "winemenubuilder.exe=d"


def windows_path(path):
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


def wine(*args, loader=WINE64, env=None):
    """Runs a Windows program in the prefix; returns (exit code, its
    standard output). What Wine or the program writes to standard error goes
    to the test's own output: never mixed into a result compared whole."""
    result = subprocess.run(
        [str(runner), "--loader", loader, "--prefix", str(prefix), "--", *args],
        stdout=subprocess.PIPE, timeout=300,
        env={**os.environ, **(env or {})})
    return result.returncode, result.stdout.decode("utf-8", "replace")


def run_setup(program, *args, env=None, whole=False):
    """Runs a setup program or uninstaller (32-bit); returns its exit code.
    Wine hands a process's exit code to Linux, whose exit status keeps its
    low 8 bits only (3010 reads 194): whole, the holder starts the program
    and reports the code as Windows passes it on (GetExitCodeProcess)."""
    if not whole:
        return wine(windows_path(program), *args, loader=WINE32, env=env)[0]
    code, output = wine(windows_path(holder), "run", windows_path(program), *args,
                        loader=WINE32, env=env)
    try:
        return int(output.split()[-1]) if code == 0 else f"not run ({code})"
    except (IndexError, ValueError):
        return f"no exit code ({output!r})"


class Held:
    """The holder program holding something (open, load or mutex) until the
    block ends; fails the test when it does not hold within two minutes."""
    count = 0

    def __init__(self, mode, what):
        self.mode, self.what = mode, what
        # One marker for each holder: several may hold at once.
        Held.count += 1
        self.ready = work / f"held-{mode}-{Held.count}"
        self.ready.unlink(missing_ok=True)

    def __enter__(self):
        self.process = subprocess.Popen(
            [str(runner), "--loader", WINE32, "--prefix", str(prefix), "--",
             windows_path(holder), self.mode, self.what, windows_path(self.ready)],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 120
        while not self.ready.exists():
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.__exit__()
                raise RuntimeError(f"the holder did not {self.mode} {self.what}")
            time.sleep(0.2)
        return self

    def __exit__(self, *exc):
        self.ready.unlink(missing_ok=True)
        try:
            self.process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.process.kill()
            failures.append(f"the holder of {self.what} did not end within a minute")


def user_folder():
    users = [p for p in (prefix / "drive_c" / "users").iterdir()
             if p.name not in ("Public", "Default")]
    return users[0]


def unix_of(windows):
    """The Unix path of a C: path of the prefix, or of a Z: path (the root)."""
    if windows[:3].upper() == "Z:\\":
        return Path(windows[2:].replace("\\", "/"))
    assert windows[:3].upper() == "C:\\", windows
    return prefix / "drive_c" / windows[3:].replace("\\", "/")


def export(root):
    """Every key under root: {key: sorted value lines}, the names as written.
    An export that fails is an error of the test, never an empty registry."""
    out = work / "export.reg"
    for _ in range(3):
        out.unlink(missing_ok=True)
        code, output = wine("C:\\windows\\system32\\reg.exe", "export", root,
                            windows_path(out), "/y")
        if code == 0 and out.exists():
            break
    else:
        raise RuntimeError(f"reg export {root} failed three times: exit {code}, {output!r}")
    keys = {}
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
    """The registry the setup may change; Wine's own settings (its desktop
    process writes some when it starts, and it rewrites the font settings
    and font links for the locale a program starts in) left out."""
    keys = {**export("HKEY_CURRENT_USER\\Software"), **export("HKEY_LOCAL_MACHINE\\Software")}
    return {k: v for k, v in keys.items()
            if not k.startswith("HKEY_CURRENT_USER\\Software\\Wine\\")
            and not k.endswith(("\\Fonts", "\\FontSubstitutes", "\\FontLink\\SystemLink"))}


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
        # The difference itself, for a run whose work folder is gone (CI).
        diff = "".join(difflib.unified_diff(want.splitlines(True), got.splitlines(True),
                                            f"expected/{name}", "got"))
        failures.append(f"registry changes differ from expected/{name}; see "
                        f"{work / (name + '.got')}:\n{diff}")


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


def program_files(setup_dlls=(dll_x86, dll_x64), help_path=chm):
    x86, x64 = (Path(p).read_bytes() for p in setup_dlls)
    help_file = Path(help_path).read_bytes()
    licence = (source / "LICENSE").read_bytes().replace(b"\n", b"\r\n")
    return {"uninstall.exe": None, "x86/tallowen.dll": x86, "x86/tallowen.chm": help_file,
            "x64/tallowen.dll": x64, "x64/tallowen.chm": help_file, "LICENSE.txt": licence}


def program_size(instdir_unix):
    total = sum((instdir_unix / n).stat().st_size for n in program_files())
    return (total + 1023) // 1024


def older_dlls():
    old = Path(old_setup)
    return (old.with_name("older-x86.dll"), old.with_name("older-x64.dll"))


def older_files():
    return program_files(older_dlls(), Path(old_setup).with_name("older.chm"))


RUNONCE = "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce"


def leftovers_command(instdir):
    """The one-time command a per-user setup leaves for the user's next
    sign-in when a host holds an old DLL (after cmd.exe /q /c)."""
    return (f'cd /d "{instdir}" && (del /f /q x86\\tallowen.dll.*.old '
            f'x64\\tallowen.dll.*.old & rd x86 & rd x64 & cd .. & rd "{instdir}")')


def uninstall_leftovers_command(instdir, files):
    """The one-time command an uninstall leaves for the user's next sign-in:
    exactly the files left, relative to the folder, then the folders."""
    return (f'cd /d "{instdir}" && (del /f /q {" ".join(files)} & rd x86 & rd x64 & '
            f'cd .. & rd "{instdir.rsplit(chr(92), 1)[1]}")')


def leftovers_value(instdir, command=None):
    """The RunOnce value line as reg export writes it."""
    command = ('"C:\\windows\\system32\\cmd.exe" /q /c '
               + (command or leftovers_command(instdir)))
    return '"tallowen"="' + command.replace("\\", "\\\\").replace('"', '\\"') + '"'


def uninstall_leftovers_value(instdir, files):
    return leftovers_value(instdir, uninstall_leftovers_command(instdir, files))


def run_leftovers(instdir, command=None):
    """Runs the leftovers command as Windows does at sign-in: the value
    deleted first, then the command (from a batch file: Wine mangles a
    quoted argument to cmd /c)."""
    wine("reg", "delete", RUNONCE, "/v", "tallowen", "/f")
    batch = work / "leftovers.bat"
    batch.write_bytes(b"@" + (command or leftovers_command(instdir)).encode() + b"\r\n")
    wine("cmd.exe", "/c", windows_path(batch))


def read_only(folder):
    """Makes folder read-only for the tests' user: without write permission,
    which holds unless the user is root with its capabilities
    (scripts/test-sandbox.sh takes them away); else immutable, which holds
    even for root; else a read-only mount of it, which root may make in the
    mount namespace of scripts/with-32bit.sh (where root lacks the
    capability to make files immutable). Returns how ("mode", "immutable"
    or "mount"), or None when none holds."""
    def holds():
        try:
            (folder / "probe").touch()
            (folder / "probe").unlink()
            return False
        except OSError:
            return True

    folder.chmod(0o555)
    if holds():
        return "mode"
    if subprocess.run(["chattr", "+i", str(folder)], stderr=subprocess.DEVNULL).returncode == 0:
        return "immutable"
    quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
    if subprocess.run(["mount", "--bind", str(folder), str(folder)], **quiet).returncode == 0:
        subprocess.run(["mount", "-o", "remount,ro,bind", str(folder)], **quiet)
        if holds():
            return "mount"
        subprocess.run(["umount", str(folder)], **quiet)
    folder.chmod(0o755)
    return None


def writable(folder, how):
    if how == "immutable":
        subprocess.run(["chattr", "-i", str(folder)], check=False)
    elif how == "mount":
        subprocess.run(["umount", str(folder)], check=False)
    folder.chmod(0o755)


COMMENTS = {"ja": "ブラウザーで掲示板のスレッドを読み書きするための COM 部品",
            "en": "COM component with which the browser reads and writes the bulletin "
                  "board's threads"}


def expect_upgraded(installed, old_size, instdir, label, leftovers=False, languages=None):
    """Only the version (and the size, when it differs) changed in the
    registry since the older setup; with leftovers, the user's one-time
    command too; with languages (older, newer), the entry's comment in the
    newer setup's language."""
    version = Path(setup).stem.removeprefix("tallowen-setup-")
    old_version = Path(old_setup).stem.removeprefix("tallowen-setup-")
    new_size = program_size(unix_of(instdir))
    want = []
    if leftovers:
        want += [f"*[{RUNONCE}]", f"+  {leftovers_value(instdir)}"]
    want.append(f"*[HKEY_CURRENT_USER\\{UNINSTALL}]")
    if languages:
        want.append(f'-  "Comments"="{COMMENTS[languages[0]]}"')
    want.append(f'-  "DisplayVersion"="{old_version}"')
    if old_size != new_size:
        want.append(f'-  "EstimatedSize"=dword:{old_size:08x}')
    if languages:
        want.append(f'+  "Comments"="{COMMENTS[languages[1]]}"')
    want.append(f'+  "DisplayVersion"="{version}"')
    if old_size != new_size:
        want.append(f'+  "EstimatedSize"=dword:{new_size:08x}')
    got = changes(installed, snapshot())
    if got != want:
        failures.append(f"{label} changed the registry by {got}, expected {want}")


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


def uninstall(instdir, *args, whole=False):
    """Runs the installed uninstaller as NSIS does, from a copy outside the
    folder and waiting for it (_?=), so that the folder can go."""
    copy = work / "uninstall-copy" / "uninstall.exe"
    copy.parent.mkdir(exist_ok=True)
    shutil.copyfile(unix_of(instdir) / "uninstall.exe", copy)
    return run_setup(copy, "/S", *args, f"_?={short_path(instdir)}", whole=whole)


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
                "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
                "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce"):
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
    # With a trailing backslash, which the entry does not keep.
    install(setup, "silent install with /D=", instdir, program_files(), f"/D={instdir}\\")
    code, output = wine("reg", "query", f"HKCU\\{UNINSTALL}", "/v", "InstallLocation")
    if f"{instdir}\r\n" not in output:
        failures.append(f"/D= with a trailing backslash: the entry names {output.strip()}")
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
    install(old, "the older setup", instdir, older_files())
    check_shortcut(["tallowen ヘルプ.lnk"], "the older setup")
    old_size = program_size(unix_of(instdir))
    data = add_user_data(unix_of(instdir))
    installed = snapshot()
    # In English: the shortcut gets the English name, the Japanese one goes.
    code = run_setup(setup, "/S", env={"TALLOWEN_WINE_LOCALE": "C.UTF-8"})
    if code != 0:
        failures.append(f"the upgrade exited {code}")
    expect_files(unix_of(instdir), {**program_files(), **data}, "the upgrade")
    check_shortcut(["tallowen Help.lnk"], "the upgrade in the other language")
    expect_hidden(unix_of(instdir), "the upgrade")
    expect_upgraded(installed, old_size, instdir, "the upgrade", languages=("ja", "en"))

    # The older setup over this version: refused in silent mode with its own
    # code, nothing changed; with /DOWNGRADE it installs the older files.
    upgraded = snapshot()
    code = run_setup(old_setup, "/S")
    if code != 14:
        failures.append(f"the older setup over a newer installation exited {code}, expected 14")
    expect_files(unix_of(instdir), {**program_files(), **data}, "the refused downgrade")
    left = changes(upgraded, snapshot())
    if left:
        failures.append(f"the refused downgrade changed the registry: {left}")
    code = run_setup(old_setup, "/S", "/DOWNGRADE")
    if code != 0:
        failures.append(f"the older setup with /DOWNGRADE exited {code}")
    expect_files(unix_of(instdir), {**older_files(), **data}, "the downgrade")
    code = uninstall(instdir, "/REMOVEDATA")
    if code != 0:
        failures.append(f"uninstall /REMOVEDATA exited {code}")
    expect_same_registry(before, "uninstall after the upgrade")

elif action == "faults":
    before = snapshot()
    instdir = per_user_instdir()
    folder = unix_of(instdir)
    old_files = older_files()
    install(Path(old_setup), "the older setup", instdir, old_files)
    old_size = program_size(folder)
    old_files.update(add_user_data(folder))
    old_files["uninstall.exe"] = (folder / "uninstall.exe").read_bytes()
    installed = snapshot()
    # The per-user class key of the ProgID, which both DLLs write.
    progid_key = "Software\\Classes\\tallowen.extend\\CLSID"
    for label, fault, want_code in (
            ("x86 DLL held without delete sharing", ("open", "x86"), 4),
            ("x64 DLL held without delete sharing", ("open", "x64"), 4),
            ("regsvr32 that cannot start", ("no_regsvr32", None), 6),
            ("registration refused", ("deny", "write"), 5)):
        kind, arg = fault
        if kind == "open":
            with Held("open", f"{instdir}\\{arg}\\tallowen.dll"):
                code = run_setup(setup, "/S")
        elif kind == "no_regsvr32":
            code = run_setup(setup, "/S", env={
                "WINEDLLOVERRIDES": os.environ["WINEDLLOVERRIDES"] + ";regsvr32.exe=d"})
        else:
            if wine(windows_path(holder), "deny", progid_key, arg, loader=WINE32)[0] != 0:
                failures.append(f"{label}: the holder could not deny access to {progid_key}")
            code = run_setup(setup, "/S")
            wine(windows_path(holder), "allow", progid_key, loader=WINE32)
        if code != want_code:
            failures.append(f"upgrade with {label} exited {code}, expected {want_code}")
        expect_files(folder, old_files, f"upgrade with {label}")
        left = changes(installed, snapshot())
        if left:
            failures.append(f"upgrade with {label} changed the registry: {left}")

    # What a setup killed between moving the old x86 DLL aside and putting
    # the new one in place leaves (the old DLL and help file under their
    # aside names, the new DLL half written, the old uninstaller aside): the
    # next setup puts the old ones back first. Failing then (the x64 DLL
    # held), it leaves the older installation whole.
    (folder / "x86" / "tallowen.dll").rename(folder / "x86" / "tallowen.dll.1.old")
    (folder / "x86" / "tallowen.dll.new").write_bytes(b"MZ half written")
    (folder / "x64" / "tallowen.chm").rename(folder / "x64" / "tallowen.chm.old")
    (folder / "uninstall.exe").rename(folder / "uninstall.exe.old")
    with Held("open", f"{instdir}\\x64\\tallowen.dll"):
        code = run_setup(setup, "/S")
    if code != 4:
        failures.append(f"upgrade after a killed setup, x64 DLL held, exited {code}, expected 4")
    expect_files(folder, old_files, "upgrade after a killed setup")
    left = changes(installed, snapshot())
    if left:
        failures.append(f"upgrade after a killed setup changed the registry: {left}")

    # The registration fails and so does registering the older pair again
    # (the ProgID's key refuses values and, holding a key of another
    # program, cannot be deleted): its own exit code, the older files back.
    # Then the older setup again repairs it.
    foreign = "HKCU\\Software\\Classes\\tallowen.extend\\another"
    wine("reg", "add", foreign, "/f")
    progid = "Software\\Classes\\tallowen.extend"
    if wine(windows_path(holder), "deny", progid, "write", loader=WINE32)[0] != 0:
        failures.append(f"the holder could not deny access to {progid}")
    code = run_setup(setup, "/S")
    wine(windows_path(holder), "allow", progid, loader=WINE32)
    wine("reg", "delete", foreign, "/f")
    if code != 12:
        failures.append(f"upgrade whose rollback cannot register exited {code}, expected 12")
    expect_files(folder, old_files, "upgrade whose rollback cannot register")
    code = run_setup(old_setup, "/S")
    if code != 0:
        failures.append(f"the older setup after a failed rollback exited {code}")
    expect_files(folder, old_files, "the older setup after a failed rollback")
    left = changes(installed, snapshot())
    if left:
        failures.append(f"the older setup after a failed rollback left the registry: {left}")

    # A host has loaded the old x86 DLL: it goes aside, to be deleted later.
    with Held("load", f"{instdir}\\x86\\tallowen.dll"):
        code = run_setup(setup, "/S", whole=True)
        if code != 3010:
            failures.append(f"upgrade with the x86 DLL loaded exited {code}, expected 3010")
        new_files = {**old_files, **program_files(), "uninstall.exe": None,
                     "x86/tallowen.dll.1.old": old_files["x86/tallowen.dll"]}
        expect_files(folder, new_files, "upgrade with the x86 DLL loaded")
        expect_upgraded(installed, old_size, instdir, "upgrade with the x86 DLL loaded",
                        leftovers=True)
    # The host gone, the user's next sign-in runs the one-time command.
    run_leftovers(instdir)
    del new_files["x86/tallowen.dll.1.old"]
    new_files["uninstall.exe"] = (folder / "uninstall.exe").read_bytes()
    expect_files(folder, new_files, "the one-time command at the next sign-in")
    upgraded = snapshot()

    # A second folder while an installation exists: upgraded in its own
    # folder; the second is never made, no second entry or registration.
    second = unix_of("C:\\tallowen-second")
    code = run_setup(setup, "/S", "/D=C:\\tallowen-second")
    if code != 0:
        failures.append(f"the setup with a second folder exited {code}")
    if second.exists():
        failures.append("the setup with a second folder made it")
    expect_files(folder, new_files, "the setup with a second folder")
    left = changes(upgraded, snapshot())
    if left:
        failures.append(f"the setup with a second folder changed the registry: {left}")

    # An abandoned copy of the installation (its files, not registered, named
    # by no entry): its uninstaller removes its files and leaves the
    # installation's registration and entry alone.
    abandoned = unix_of("C:\\tallowen-abandoned")
    shutil.rmtree(abandoned, ignore_errors=True)
    shutil.copytree(folder, abandoned)
    code = uninstall("C:\\tallowen-abandoned")
    if code != 0:
        failures.append(f"the uninstaller of an abandoned copy exited {code}")
    expect_files(abandoned, {k: v for k, v in new_files.items() if k.endswith((".ini", ".dat"))},
                 "the uninstaller of an abandoned copy")
    expect_files(folder, new_files, "the installation after an abandoned copy's uninstall")
    left = changes(upgraded, snapshot())
    if left:
        failures.append(f"the uninstaller of an abandoned copy changed the registry: {left}")
    shutil.rmtree(abandoned, ignore_errors=True)

    # The uninstall cannot unregister: it registers again what it had undone
    # and stops, the installation as it was. The key that cannot be deleted:
    # one holding a key of another program (Windows refuses to delete it),
    # which does not let its keys be seen (so it cannot be told from a key
    # refused outright). Wine deletes keys whatever their permissions.
    foreign = "HKCU\\" + progid_key + "\\another"
    wine("reg", "add", foreign, "/f")
    upgraded = snapshot()
    wine(windows_path(holder), "deny", progid_key, "read", loader=WINE32)
    code = uninstall(instdir)
    wine(windows_path(holder), "allow", progid_key, loader=WINE32)
    if code != 7:
        failures.append(f"uninstall with unregistration refused exited {code}, expected 7")
    expect_files(folder, new_files, "uninstall with unregistration refused")
    left = changes(upgraded, snapshot())
    if left:
        failures.append(f"uninstall with unregistration refused changed the registry: {left}")
    wine("reg", "delete", foreign, "/f")

    # A file that cannot be moved (a read-only folder: the x86 one, then the
    # installation folder itself, where uninstall.exe and LICENSE.txt are):
    # the uninstall puts back what it moved, registers both DLLs again and
    # stops with its own code, the installation, its entry and registration
    # as they were.
    upgraded = snapshot()
    for label, locked in (("x86 folder", folder / "x86"), ("installation folder", folder)):
        how = read_only(locked)
        if how is None:
            print(f"note: this user writes in any folder; a read-only {label} is not tested")
            continue
        try:
            code = uninstall(instdir)
        finally:
            writable(locked, how)
        if code != 13:
            failures.append(f"uninstall with a read-only {label} exited {code}, expected 13")
        expect_files(folder, new_files, f"uninstall with a read-only {label}")
        left = changes(upgraded, snapshot())
        if left:
            failures.append(f"uninstall with a read-only {label} changed the registry: {left}")

    # An uninstall while another setup or uninstall runs (its mutex held):
    # 9, nothing changed.
    with Held("mutex", "Global\\tallowen-setup"):
        code = uninstall(instdir)
    if code != 9:
        failures.append(f"uninstall while another runs exited {code}, expected 9")
    expect_files(folder, new_files, "uninstall while another runs")

    # Run again once the folders can be written, with files in use: the x64
    # DLL open without delete sharing (a virus scanner), the x86 DLL loaded
    # by a host, the x86 help file open in a help window. 3010; everything
    # gone but these (the loaded DLL aside under an old name, the others,
    # which cannot be moved, under their own), the entry and registration
    # gone, and exactly the one-time command for the user's next sign-in
    # that removes them, which, run once the holders let go, leaves nothing.
    with Held("open", f"{instdir}\\x64\\tallowen.dll"), \
            Held("load", f"{instdir}\\x86\\tallowen.dll"), \
            Held("open", f"{instdir}\\x86\\tallowen.chm"):
        code = uninstall(instdir, "/REMOVEDATA", whole=True)
        if code != 3010:
            failures.append(f"uninstall with files in use exited {code}, expected 3010")
        expect_files(folder, {"x64/tallowen.dll": new_files["x64/tallowen.dll"],
                              "x86/tallowen.dll.1.old": new_files["x86/tallowen.dll"],
                              "x86/tallowen.chm": new_files["x86/tallowen.chm"]},
                     "uninstall with files in use")
        left = changes(before, snapshot())
        leftovers = ["x64\\tallowen.dll", "x86\\tallowen.dll.1.old", "x86\\tallowen.chm"]
        want = [f"*[{RUNONCE}]", f"+  {uninstall_leftovers_value(instdir, leftovers)}"]
        if left != want:
            failures.append(f"uninstall with files in use changed the registry by {left}, "
                            f"expected {want}")
    run_leftovers(instdir, uninstall_leftovers_command(instdir, leftovers))
    if folder.exists():
        failures.append(f"the one-time command after the uninstall left "
                        f"{sorted(files_under(folder))}")
    expect_same_registry(before, "uninstall after the faults")

    # The uninstaller's copy again, its installation gone: refused, nothing
    # changed.
    code = run_setup(work / "uninstall-copy" / "uninstall.exe", "/S", f"_?={instdir}")
    if code != 10:
        failures.append(f"the uninstaller of an installation gone exited {code}, expected 10")
    expect_same_registry(before, "the uninstaller of an installation gone")

elif action == "bad_input":
    before = snapshot()
    a_file = unix_of("C:\\tallowen-file")
    a_file.write_bytes(b"not a folder\r\n")
    read_only = unix_of("C:\\tallowen-read-only")
    read_only.mkdir(exist_ok=True)
    # Without write permission, which holds for the tests' user unless it is
    # root with its capabilities (scripts/test-sandbox.sh takes them away);
    # then immutable, which holds even for root.
    read_only.chmod(0o555)
    immutable = False
    try:
        (read_only / "probe").touch()
        (read_only / "probe").unlink()
        immutable = subprocess.run(["chattr", "+i", str(read_only)],
                                   stderr=subprocess.DEVNULL).returncode == 0
        read_only_holds = immutable
    except PermissionError:
        read_only_holds = True
    if not read_only_holds:
        print("note: this user writes in any folder; the read-only folder is not tested")
    # A folder of another user, which the sandbox makes: not the tests' to write in.
    another_users = os.environ.get("TALLOWEN_ANOTHER_USERS_FOLDER")
    if not another_users:
        print("note: no folder of another user (TALLOWEN_ANOTHER_USERS_FOLDER); not tested")
    outside = unix_of("C:\\tallowen-open")
    try:
        for label, args, hold, want_code, want_path, want_content in (
                ("/D= naming a file", ["/D=C:\\tallowen-file"], None, 2, a_file,
                 b"not a folder\r\n"),
                ("/D= naming a read-only folder", ["/D=C:\\tallowen-read-only"], None, 2,
                 read_only if read_only_holds else None, {}),
                ("/D= naming a folder of another user",
                 [f"/D={windows_path(another_users or '.')}"], None, 2,
                 Path(another_users) if another_users else None, {}),
                ("another setup running", [], "Global\\tallowen-setup", 9,
                 unix_of(per_user_instdir()), None),
                ("all users outside Program Files", ["/ALLUSERS", "/D=C:\\tallowen-open"], None,
                 8, outside, None),
                ("/D= naming a relative path", ["/D=tallowen-relative"], None, 2,
                 unix_of(per_user_instdir()), None)):
            if want_path is None:
                continue
            if hold:
                with Held("mutex", hold):
                    code = run_setup(setup, "/S", *args)
            else:
                code = run_setup(setup, "/S", *args)
            if code != want_code:
                failures.append(f"{label}: exited {code}, expected {want_code}")
            if want_content is None:
                if want_path.exists():
                    failures.append(f"{label}: {want_path} was made")
            elif isinstance(want_content, bytes):
                if want_path.read_bytes() != want_content:
                    failures.append(f"{label}: {want_path} changed")
            elif files_under(want_path) != want_content:
                failures.append(f"{label}: {want_path} holds {sorted(files_under(want_path))}")
            left = changes(before, snapshot())
            if left:
                failures.append(f"{label}: the registry changed: {left}")
    finally:
        if immutable:
            subprocess.run(["chattr", "-i", str(read_only)], check=False)
        read_only.chmod(0o755)
        shutil.rmtree(read_only, ignore_errors=True)
        a_file.unlink(missing_ok=True)

    # An upgrade that finds the disk full while it copies the new DLLs: the
    # older installation stays, files and registry, and nothing else is left.
    # The small disk of the setup tests (scripts/test-sandbox.sh), filled up
    # after the older setup but for a little room.
    disks = os.environ.get("TALLOWEN_SMALL_DISKS")
    if not disks:
        print("note: no small disks (TALLOWEN_SMALL_DISKS); a full disk is not tested")
    else:
        disk = Path(disks) / "setup"
        for entry in disk.iterdir():
            shutil.rmtree(entry) if entry.is_dir() else entry.unlink()
        instdir = windows_path(disk / "tallowen")
        old_files = older_files()
        install(Path(old_setup), "the older setup on the small disk", instdir, old_files,
                f"/D={instdir}")
        old_files["uninstall.exe"] = (disk / "tallowen" / "uninstall.exe").read_bytes()
        installed = snapshot()
        room = os.statvfs(disk)
        fill = room.f_bavail * room.f_frsize - 64 * 1024
        with open(disk / "filler", "wb") as filler:
            while fill > 0:
                fill -= filler.write(b"x" * min(fill, 1 << 20))
        code = run_setup(setup, "/S")
        if code != 2:
            failures.append(f"an upgrade on a full disk exited {code}, expected 2")
        expect_files(disk / "tallowen", old_files, "an upgrade on a full disk")
        left = changes(installed, snapshot())
        if left:
            failures.append(f"an upgrade on a full disk changed the registry: {left}")
        (disk / "filler").unlink()
        if uninstall(instdir) != 0:
            failures.append("the uninstall after the full disk failed")
        expect_same_registry(before, "the uninstall after the full disk")

    # An installation whose folder was deleted by hand: its entry and
    # registration point at a folder that no longer exists. A setup with /D=
    # installs afresh there (the entry names no installation any more), the
    # entry and registration then name the new folder, and its uninstall
    # leaves the registry as it was before either.
    gone = per_user_instdir()
    install(setup, "the installation later deleted by hand", gone, program_files())
    # First only its uninstaller, which the entry's UninstallString names:
    # the setup repairs the installation in its folder, the entry as it was.
    installed = snapshot()
    (unix_of(gone) / "uninstall.exe").unlink()
    install(setup, "the setup after the uninstaller was deleted", gone, program_files())
    left = changes(installed, snapshot())
    if left:
        failures.append(f"the setup after the uninstaller was deleted changed the registry: {left}")
    shutil.rmtree(unix_of(gone))
    moved = "C:\\tallowen-moved"
    install(setup, "a setup after the folder was deleted", moved, program_files(), f"/D={moved}")
    code, output = wine("reg", "query", f"HKCU\\{UNINSTALL}", "/v", "InstallLocation")
    if moved not in output:
        failures.append(f"after the folder was deleted, the entry names: {output.strip()}")
    if uninstall(moved) != 0:
        failures.append("the uninstall of the installation after the folder was deleted failed")
    if unix_of(moved).exists():
        failures.append(f"that uninstall left {sorted(files_under(unix_of(moved)))}")
    expect_same_registry(before, "the uninstall after the folder was deleted")

    # A folder so long that the sign-in command would exceed the 260
    # characters Windows allows, and a DLL in use at uninstall: what is left
    # cannot be left for later, so the uninstall keeps the installation
    # whole (13: files, entry and registration as they were); run again
    # once the host is gone, it removes everything.
    long_dir = "C:\\tallowen-long-" + "x" * 170
    install(setup, "a setup into a long folder", long_dir, program_files(), f"/D={long_dir}")
    installed = snapshot()
    kept = {**program_files(), "uninstall.exe": (unix_of(long_dir) / "uninstall.exe").read_bytes()}
    with Held("load", f"{long_dir}\\x86\\tallowen.dll"):
        code = uninstall(long_dir)
    if code != 13:
        failures.append(f"uninstall of a long folder with a DLL in use exited {code}, expected 13")
    expect_files(unix_of(long_dir), kept, "uninstall of a long folder with a DLL in use")
    left = changes(installed, snapshot())
    if left:
        failures.append(f"uninstall of a long folder with a DLL in use changed the registry: "
                        f"{left}")
    if uninstall(long_dir) != 0:
        failures.append("the uninstall of the long folder once the DLL was free failed")
    if unix_of(long_dir).exists():
        failures.append(f"that uninstall left {sorted(files_under(unix_of(long_dir)))}")
    expect_same_registry(before, "the uninstall of the long folder")

elif action == "machine_decision":
    # One run of the stand-in over a table: the setup's choice of the x64
    # DLL (native machine, AMD64 machine attributes, "none" where the system
    # cannot tell; 10 * x64 DLL + x64 DLL optional) and the uninstaller's
    # kind (installer/kind.nsh; 10 * all users + entry). The kind's inputs
    # are short paths, "" ("-") where there is none: the folders the entries
    # name, the uninstaller's folder, the DLL the machine's registration
    # names in the 32-bit and 64-bit views, and the folder's own x86 and x64
    # DLLs, "" when missing (GetFullPathName /SHORT finds no file).
    machine = "C:\\PROGRA~1\\tallowen"
    user = "C:\\users\\me\\AppData\\Local\\Programs\\tallowen"
    copy = "C:\\TALLOW~1"
    x86, x64 = "\\x86\\tallowen.dll", "\\x64\\tallowen.dll"
    cases = (
        ("x64 Windows", ("machine", 0x8664, "none"), 10),
        ("x64 Windows 11", ("machine", 0x8664, 1), 10),
        ("ARM64 Windows 11, x64 emulation", ("machine", 0xAA64, 1), 11),
        ("ARM64, x64 emulation not for user mode", ("machine", 0xAA64, 0), 0),
        ("ARM64 Windows 10, no GetMachineTypeAttributes", ("machine", 0xAA64, "none"), 0),
        ("32-bit Windows", ("machine", 0x014C, "none"), 0),
        ("this machine (64-bit Wine)", ("machine", "this"), 10),
        # kind: HKLM entry, HKCU entry, folder, registration 32/64, own x86/x64
        ("per user, its entry", ("kind", "", user, user, "", "", user + x86, user + x64), 1),
        ("all users, its entry", ("kind", machine, "", machine, machine + x86, machine + x64,
                                  machine + x86, machine + x64), 11),
        ("both kinds: the per-user one", ("kind", machine, user, user, machine + x86,
                                          machine + x64, user + x86, user + x64), 1),
        ("both kinds: the one for all users", ("kind", machine, user, machine, machine + x86,
                                               machine + x64, machine + x86, machine + x64), 11),
        ("all users, entry gone, registered", ("kind", "", "", machine, machine + x86,
                                               machine + x64, machine + x86, machine + x64), 10),
        ("all users, entry gone, only the x64 DLL registered",
         ("kind", "", "", machine, "", machine + x64, "", machine + x64), 10),
        ("abandoned per-user copy, both DLLs", ("kind", "", user, copy, "", "",
                                                copy + x86, copy + x64), 0),
        ("abandoned per-user copy without its x64 DLL", ("kind", "", user, copy, "", "",
                                                         copy + x86, ""), 0),
        ("abandoned per-user copy without its x86 DLL", ("kind", "", user, copy, "", "",
                                                         "", copy + x64), 0),
        ("a leftover uninstall.exe alone", ("kind", "", "", copy, "", "", "", ""), 0),
        ("a leftover uninstall.exe beside all users", ("kind", machine, "", copy,
                                                       machine + x86, machine + x64, "", ""), 0),
        ("abandoned copy beside all users, without its x64 DLL",
         ("kind", machine, "", copy, machine + x86, machine + x64, copy + x86, ""), 0),
        ("an entry naming the folder of neither kind", ("kind", machine, user, copy, "", "",
                                                        copy + x86, copy + x64), 0))
    # Every compound condition of the setup says what it means: LogicLib
    # joins ${AndIf} and ${OrIf} left to right without precedence, so no
    # chain mixes the two (nested ${If}s instead).
    for script in sorted((source / "installer").glob("*.ns[ih]")):
        chain = None
        for number, line in enumerate(script.read_text(encoding="utf-8").splitlines(), 1):
            word = line.strip().split(" ")[0]
            if word in ("${If}", "${IfNot}", "${ElseIf}", "${ElseIfNot}", "${Unless}",
                        "${ElseUnless}", "${Do}", "${DoWhile}", "${DoUntil}", "${LoopWhile}",
                        "${LoopUntil}"):
                chain = (number, set())
            elif word.startswith(("${AndIf", "${AndUnless")) and chain:
                chain[1].add("and")
            elif word.startswith(("${OrIf", "${OrUnless")) and chain:
                chain[1].add("or")
            else:
                if chain and len(chain[1]) == 2:
                    failures.append(f"{script.name}:{chain[0]}: a condition mixes "
                                    f"${{AndIf}} and ${{OrIf}}")
                chain = None
    table = work / "decision-table.txt"
    answers = work / "decision-answers.txt"
    table.write_text("".join("|".join(str(f) if f != "" else "-" for f in case) + "\r\n"
                             for _, case, _ in cases), encoding="utf-8")
    answers.unlink(missing_ok=True)
    run_setup(decision, f"/TABLE={windows_path(table)}", f"/OUT={windows_path(answers)}")
    got = answers.read_text(encoding="utf-8").split() if answers.exists() else []
    if len(got) != len(cases):
        failures.append(f"the decisions answered {got}, for {len(cases)} cases")
    for (label, _, want), answer in zip(cases, got):
        if answer != str(want):
            failures.append(f"{label}: answer {answer}, expected {want}")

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

    # Per user over the installation for all users: silent, refused, also
    # into the folder of the installation for all users.
    installed = snapshot()
    for label, args in (("per user over all users", ["/CURRENTUSER"]),
                        ("per user into the folder for all users",
                         ["/CURRENTUSER", f"/D={instdir}"])):
        code = run_setup(setup, "/S", *args)
        if code != 11:
            failures.append(f"{label}: exited {code}, expected 11")
        if unix_of(per_user_instdir()).exists():
            failures.append(f"{label}: {per_user_instdir()} was made")
        expect_files(unix_of(instdir), {**program_files(), "uninstall.exe": None}, label)
        left = changes(installed, snapshot())
        if left:
            failures.append(f"{label}: the registry changed: {left}")

    # Both kinds installed (the per-user one made while the entry for all
    # users is out of the way, as the interactive OK beside it does): a
    # plain /S says which to choose (11, nothing changed); /CURRENTUSER and
    # /ALLUSERS each upgrade their own kind in its folder; the entries are
    # told apart by their names.
    user_dir = per_user_instdir()
    # The 32-bit setup's entry, as a 64-bit program sees it.
    machine_entry = ("HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\"
                     + UNINSTALL.removeprefix("Software\\"))
    saved = work / "machine-entry.reg"
    wine("reg", "export", machine_entry, windows_path(saved), "/y")
    wine("reg", "delete", machine_entry, "/f")
    install(setup, "per-user install beside all users", user_dir, program_files(),
            "/CURRENTUSER")
    wine("reg", "import", windows_path(saved))
    both = snapshot()
    names = (both.get(f"HKEY_CURRENT_USER\\{UNINSTALL}", []),
             both.get(machine_entry, []))
    if '"DisplayName"="tallowen"' not in names[0] or \
            '"DisplayName"="tallowen (すべてのユーザー)"' not in names[1]:
        failures.append(f"both kinds: the entries are named {names}")
    for label, args, want in (("both kinds, plain /S", [], 11),
                              ("both kinds, /CURRENTUSER", ["/CURRENTUSER"], 0),
                              ("both kinds, /ALLUSERS", ["/ALLUSERS"], 0)):
        code = run_setup(setup, "/S", *args)
        if code != want:
            failures.append(f"{label}: exited {code}, expected {want}")
        expect_files(unix_of(instdir), {**program_files(), "uninstall.exe": None}, label)
        expect_files(unix_of(user_dir), {**program_files(), "uninstall.exe": None}, label)
        left = changes(both, snapshot())
        if left:
            failures.append(f"{label}: the registry changed: {left}")

    # The uninstall of the one for all users leaves the per-user one whole.
    code = uninstall(instdir)
    if code != 0:
        failures.append(f"machine-wide uninstall exited {code}")
    if unix_of(instdir).exists():
        failures.append(f"machine-wide uninstall left {sorted(files_under(unix_of(instdir)))}")
    expect_files(unix_of(user_dir), {**program_files(), "uninstall.exe": None},
                 "the per-user installation after the machine-wide uninstall")

    # For all users over an installation per user: silent, refused.
    installed = snapshot()
    code = run_setup(setup, "/S", "/ALLUSERS")
    if code != 11:
        failures.append(f"all users over per user: exited {code}, expected 11")
    if unix_of(instdir).exists():
        failures.append(f"all users over per user: {instdir} was made")
    left = changes(installed, snapshot())
    if left:
        failures.append(f"all users over per user: the registry changed: {left}")
    if uninstall(user_dir) != 0:
        failures.append("the per-user uninstall after all users over per user failed")

    # For all users with the x86 DLL loaded by a host at the uninstall: the
    # DLL moved aside and left, with the folders, to Windows' next start
    # (3010, read whole); everything else, the entry and the registration
    # gone. The restart is played by deleting what it would.
    install(setup, "machine-wide install again", instdir, program_files(), "/ALLUSERS")
    session = "HKLM\\System\\CurrentControlSet\\Control\\Session Manager"
    had_pending = wine("reg", "query", session, "/v", "PendingFileRenameOperations")[0] == 0
    with Held("load", f"{instdir}\\x86\\tallowen.dll"):
        code = uninstall(instdir, whole=True)
        if code != 3010:
            failures.append(f"machine-wide uninstall with the x86 DLL in use exited {code}, "
                            "expected 3010")
        expect_files(unix_of(instdir),
                     {"x86/tallowen.dll.1.old": program_files()["x86/tallowen.dll"]},
                     "machine-wide uninstall with the x86 DLL in use")
        # Each name (short, as the setup gives them) to be deleted: an
        # empty new name. The x64 folder, emptied, went at once.
        _, pending = wine("reg", "query", session, "/v", "PendingFileRenameOperations")
        pending = pending.split("REG_MULTI_SZ", 1)[-1].strip().split("\\0")
        short = short_path(instdir)
        want = [f"\\??\\{short}\\x86\\tallowen.dll.1.old", "", f"\\??\\{short}\\x86\\", "",
                f"\\??\\{short}\\", ""]
        if not had_pending and pending != want:
            failures.append(f"machine-wide uninstall with the x86 DLL in use: to be deleted at "
                            f"the next start {pending}, expected {want}")
    if not had_pending:
        wine("reg", "delete", session, "/v", "PendingFileRenameOperations", "/f")
    shutil.rmtree(unix_of(instdir), ignore_errors=True)
    expect_same_registry(before, "the uninstalls of both kinds")

elif action == "signed":
    signing = Path(signed_setup).parent
    instdir = "C:\\tallowen-signed"
    folder = unix_of(instdir)
    before = snapshot()
    code = run_setup(signed_setup, "/S", f"/D={instdir}")
    if code != 0:
        failures.append(f"the signed setup exited {code}")

    def verify(path):
        result = subprocess.run(
            ["osslsigncode", "verify", "-CAfile", str(signing / "cert.pem"), "-in", str(path)],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        return result.returncode == 0 and b"Signature verification: ok" in result.stdout

    for path in (Path(signed_setup), folder / "uninstall.exe", folder / "x86" / "tallowen.dll",
                 folder / "x64" / "tallowen.dll"):
        if not verify(path):
            failures.append(f"{path}: no signature that verifies")
    for path in (Path(setup), Path(dll_x86), Path(dll_x64)):
        if verify(path):
            failures.append(f"{path}: signed, though the build was given no certificate")
    code = uninstall(instdir)
    if code != 0:
        failures.append(f"uninstall of the signed setup exited {code}")
    expect_same_registry(before, "uninstall of the signed setup")

elif action == "sign":
    # A key under a passphrase, a PE file to sign, and osslsigncode behind a
    # wrapper that notes its command line.
    scratch = work / "sign"
    shutil.rmtree(scratch, ignore_errors=True)
    scratch.mkdir(parents=True)
    passphrase = "correct horse battery staple"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-days", "30",
                    "-subj", "/CN=tallowen-test-signing", "-addext",
                    "extendedKeyUsage=codeSigning", "-passout", "file:/dev/stdin",
                    "-keyout", str(scratch / "key.pem"), "-out", str(scratch / "cert.pem")],
                   input=passphrase.encode(), check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    (scratch / "pass").write_text(passphrase + "\n")
    (scratch / "wrong").write_text("not it\n")
    wrapper = scratch / "osslsigncode"
    wrapper.write_text(f'#!/bin/sh\necho "$*" >>"{scratch}/command-lines"\n'
                       f'exec osslsigncode "$@"\n')
    wrapper.chmod(0o755)
    original = Path(dll_x86).read_bytes()
    # A port that nothing listens on: the server does not answer.
    import socket
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        closed_port = probe.getsockname()[1]
    plain = {k: v for k, v in os.environ.items() if not k.startswith("TALLOWEN_SIGN_")}
    for label, env, want_signed in (
            ("passphrase from a file", {"TALLOWEN_SIGN_PASS_FILE": str(scratch / "pass")}, True),
            ("passphrase from the environment", {"TALLOWEN_SIGN_PASS": passphrase}, True),
            ("no passphrase", {}, False),
            ("a wrong passphrase", {"TALLOWEN_SIGN_PASS_FILE": str(scratch / "wrong")}, False),
            ("an unreachable time-stamp server",
             {"TALLOWEN_SIGN_PASS_FILE": str(scratch / "pass"),
              "TALLOWEN_SIGN_TIMESTAMP": f"http://127.0.0.1:{closed_port}/"}, False)):
        target = scratch / "tallowen.dll"
        target.write_bytes(original)
        try:
            result = subprocess.run(
                ["bash", str(source / "installer" / "sign.sh"), str(wrapper),
                 str(scratch / "cert.pem"), str(scratch / "key.pem"), str(target)],
                env={**plain, **env}, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                stderr=subprocess.STDOUT, timeout=120, start_new_session=True)
        except subprocess.TimeoutExpired:
            failures.append(f"{label}: sign.sh did not end within two minutes")
            continue
        verified = subprocess.run(
            ["osslsigncode", "verify", "-CAfile", str(scratch / "cert.pem"), "-in", str(target)],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        signed = verified.returncode == 0 and b"Signature verification: ok" in verified.stdout
        if want_signed and (result.returncode != 0 or not signed):
            failures.append(f"{label}: exit {result.returncode}, signed {signed}: "
                            f"{result.stdout.decode(errors='replace')}")
        if not want_signed:
            if result.returncode == 0:
                failures.append(f"{label}: sign.sh succeeded")
            if target.read_bytes() != original:
                failures.append(f"{label}: the file changed")
            if b"sign.sh: " not in result.stdout:
                failures.append(f"{label}: sign.sh said nothing of its own: {result.stdout!r}")
        if "TALLOWEN_SIGN_TIMESTAMP" in env and env["TALLOWEN_SIGN_TIMESTAMP"].encode() \
                not in result.stdout:
            failures.append(f"{label}: the message does not name the server")
    lines = (scratch / "command-lines").read_text()
    if passphrase in lines:
        failures.append("the passphrase was on osslsigncode's command line")
    signing_runs = [line for line in lines.splitlines() if line.startswith("sign ")]
    if len(signing_runs) != 5:
        failures.append(f"osslsigncode signed {len(signing_runs)} times, expected 5: {lines}")

elif action in ("screenshot", "dialogs"):
    # Wine's own desktop window gives the setup its frame and title bar; the
    # dialog fonts as a Japanese Windows has them, from the IPA fonts.
    fonts = "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes"
    for name, font in (("MS UI Gothic", "IPAPGothic"), ("ＭＳ Ｐゴシック", "IPAPGothic"),
                       ("ＭＳ ゴシック", "IPAGothic")):
        wine("reg", "add", fonts, "/v", name, "/d", font, "/f")
    subprocess.run([str(runner), "--prefix", str(prefix), "--setup"], check=True)
    display = ":" + (Path(str(prefix) + "-xvfb").read_text().split()[0])
    # A folder for each of the two, so that one does not delete the other's.
    shots = work / ("screenshots" if action == "screenshot" else "dialogs")
    shutil.rmtree(shots, ignore_errors=True)
    shots.mkdir()
    desktop = "/desktop=tallowen-setup,640x480"

    def grab():
        return subprocess.run(["import", "-display", display, "-window", "root", "ppm:-"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout

    def differing(picture, other):
        """How many pixels of two pictures differ."""
        other_file = work / "other.ppm"
        other_file.write_bytes(other)
        result = subprocess.run(["compare", "-metric", "AE", "ppm:-", str(other_file), "null:"],
                                input=picture, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        try:
            return float(result.stderr.split()[0])
        except (IndexError, ValueError):
            return float("inf")

    # A page that changes fewer pixels than this is the same page: a blinking
    # caret, and the folder page's free space, which the setup redraws while
    # the page shows and which moves as other programs write (58.0 GB, then
    # 57.9 GB: exact pictures took that for the next page, or never settled).
    same_page = 2000

    def next_page(previous, seconds=120, same=same_page):
        """The picture of the page after previous once it has settled (the
        same page in three grabs in a row), and the last picture grabbed."""
        settled, picture = [], None
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            time.sleep(1)
            picture = grab()
            colours = subprocess.run(["identify", "-format", "%k", "ppm:-"], input=picture,
                                     stdout=subprocess.PIPE).stdout
            if not picture or int(colours or 0) <= 16:
                continue
            if previous is not None and differing(picture, previous) < same:
                settled = []
                continue
            if settled and differing(picture, settled[-1]) >= same:
                settled = []
            settled.append(picture)
            if len(settled) >= 3:
                return picture, picture
        return None, picture

    def keep(picture, name):
        subprocess.run(["convert", "ppm:-", "-crop", "640x480+0+0", "+repage",
                        str(shots / name)], input=picture, check=True)

    def click_next(env, button="next"):
        return subprocess.run(
            [str(runner), "--prefix", str(prefix), "--", "explorer", desktop,
             windows_path(holder), button], env={**os.environ, **env},
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120).returncode

    def controls(env):
        """The controls of the setup's window as the holder lists them."""
        return subprocess.run(
            [str(runner), "--prefix", str(prefix), "--", "explorer", desktop,
             windows_path(holder), "controls"], env={**os.environ, **env},
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            timeout=120).stdout.decode("utf-8", "replace").replace("\r\n", "\n")

    def walk(language, command, pages, env, inspect=None, cancel=()):
        """Starts the program on the desktop, keeps a PNG of each page and
        clicks its default button (Cancel on the pages named in cancel);
        returns when the program has ended.
        inspect: {page: function(language)} called before its click."""
        started = subprocess.Popen(
            [str(runner), "--prefix", str(prefix), "--", "explorer", desktop, *command],
            env={**os.environ, **env}, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        previous = None
        for number, page in enumerate(pages, 1):
            picture, last = next_page(previous)
            # The progress page's button is enabled only once it has ended;
            # any change of it is the next picture.
            while picture is not None:
                keep(picture, f"{language}_{number}_{page}.png")
                if inspect and page in inspect:
                    inspect[page](language, env)
                button = "cancel" if page in cancel else "next"
                code = click_next(env, button)
                # On a busy machine the holder has been seen not to find a
                # page that was shown and had settled (1: no window or button,
                # nothing clicked); asked again, it found it.
                for _ in range(10):
                    if code != 1:
                        break
                    time.sleep(2)
                    code = click_next(env, button)
                if code != 2:
                    break
                picture, last = next_page(picture, same=1)
            if picture is None or code != 0:
                if last:
                    keep(last, f"{language}_{number}_{page}_last_seen.png")
                failures.append(f"{language} page {page}: did not appear, or its button "
                                f"did not answer ({code if picture else 'no picture'}); "
                                f"the last picture seen is {language}_{number}_{page}"
                                f"_last_seen.png")
                break
            previous = picture
        # The last click may land while the page is still being finished
        # (under qemu its button was seen enabled a moment before it was
        # done): while the program runs, its window's default button is
        # clicked again, each time noted with what the window showed.
        deadline = time.monotonic() + 120
        while started.poll() is None and time.monotonic() < deadline:
            try:
                started.wait(timeout=10)
            except subprocess.TimeoutExpired:
                shown = controls(env)
                if click_next(env) == 0:
                    print(f"note: {language}: {command[0]} still ran; clicked again on "
                          f"{shown!r}")
        try:
            started.wait(timeout=1)
        except subprocess.TimeoutExpired:
            # What it still shows (a message left open, for example).
            failures.append(f"{language}: {command[0]} did not end after its last page; "
                            f"it shows {controls(env)!r}")
            subprocess.run([str(runner), "--prefix", str(prefix), "--stop"], check=False)
            try:
                started.wait(timeout=60)
            except subprocess.TimeoutExpired:
                started.kill()
                started.wait()

    def set_folder(env, folder):
        """Types folder into the folder page's box."""
        return subprocess.run(
            [str(runner), "--prefix", str(prefix), "--", "explorer", desktop,
             windows_path(holder), "settext", folder], env={**os.environ, **env},
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120).returncode

    # The controls of the window shown, compared whole with
    # expected/STEM_LANGUAGE.txt (got: what was listed, when not listed now).
    # until: a test of the listing that tells the window meant is shown (a
    # message box over a page still working), waited for up to two minutes.
    # instdir: written {INSTDIR} in the expected listing.
    def check_controls(stem, what, language, env, got=None, until=None, instdir=None):
        if got is None:
            deadline = time.monotonic() + 120
            got = controls(env)
            while until and not until(got) and time.monotonic() < deadline:
                time.sleep(1)
                got = controls(env)
        if instdir:
            got = got.replace(instdir, "{INSTDIR}")
        name = f"{stem}_{language}.txt"
        expected = here / "expected" / name
        want = expected.read_text(encoding="utf-8") if expected.exists() else None
        if got != want:
            (work / f"{name}.got").write_text(got, encoding="utf-8")
            failures.append(f"{language}: {what} differs from expected/{name}; "
                            f"see {work / (name + '.got')}")

    # The folder page as folders are typed: a folder refused greys Install
    # and the page says why; the default folder again brings back the page's
    # text and Install. Each listing compared, each picture kept
    # (LANGUAGE_STEM_N.png).
    def check_folder(stem, cases, language, env):
        got = {}
        for label, folder in cases:
            if set_folder(env, folder) != 0:
                failures.append(f"{language}: the folder page took no folder")
                return
            got[label] = controls(env)
            keep(grab(), f"{language}_{stem}_{len(got)}.png")
        name = f"{stem}_{language}.txt"
        expected = here / "expected" / name
        sections = expected.read_text(encoding="utf-8").split("## ")[1:] \
            if expected.exists() else []
        want = {section.split("\n", 1)[0]: section.split("\n", 1)[1] for section in sections}
        for label, listing in got.items():
            if listing != want.get(label):
                (work / f"{name}.got").write_text(
                    "".join(f"## {k}\n{v}" for k, v in got.items()), encoding="utf-8")
                failures.append(f"{language}: the folder page with {label} differs from "
                                f"expected/{name}; see {work / (name + '.got')}")

    # The messages and the folder page's reason that the walks of the
    # screenshots do not reach, each by its controls: for all users, a folder
    # outside Program Files; an older setup over this version, whose question
    # answers No to Enter (the version installed stays); an uninstall that
    # cannot remove a file (a read-only folder), which keeps the installation
    # and ends with its own page, and then, the folder writable again, an
    # uninstall that finishes.
    def check_dialogs():
        def is_message(listing):
            return "msctls_progress32" not in listing

        # The progress page once the uninstall stopped: Cancel (its third
        # button) enabled again.
        def is_stopped(listing):
            lines = listing.split("\n")
            return "msctls_progress32" in listing and len(lines) > 2 and \
                lines[2].startswith("Button push ") and \
                not lines[2].startswith("Button push disabled")

        before = snapshot()
        machine_dir = "C:\\Program Files\\tallowen"
        instdir = per_user_instdir()
        for language, env in (("ja", {}), ("en", {"TALLOWEN_WINE_LOCALE": "C.UTF-8"})):
            walk(f"{language}_all_users", [windows_path(setup), "/ALLUSERS"],
                 ["welcome", "kind", "folder", "installed", "finish"], env,
                 inspect={"folder": lambda lang, e, language=language: check_folder(
                     "folder_all_users",
                     [("a folder outside Program Files", "C:\\tallowen-open"),
                      ("the folder in Program Files again", machine_dir)], language, e)})
            if not (unix_of(machine_dir) / "uninstall.exe").exists():
                failures.append(f"{language}: the interactive setup for all users installed "
                                "nothing")
                continue
            installed = snapshot()
            walk(f"{language}_downgrade", [windows_path(old_setup), "/ALLUSERS"],
                 ["welcome", "kind", "downgrade_question"], env,
                 inspect={"downgrade_question": lambda lang, e, language=language:
                          check_controls("downgrade_question", "the older setup's question",
                                         language, e)})
            expect_files(unix_of(machine_dir), program_files(),
                         f"{language}: the downgrade answered by Enter")
            left = changes(installed, snapshot())
            if left:
                failures.append(f"{language}: the downgrade answered by Enter changed the "
                                f"registry: {left}")
            if uninstall(machine_dir) != 0:
                failures.append(f"{language}: the uninstall for all users failed")

            if run_setup(setup, "/S") != 0:
                failures.append(f"{language}: the setup per user failed")
                continue
            x86 = unix_of(instdir) / "x86"
            how = read_only(x86)
            if how is None:
                print("note: this user writes in any folder; the uninstall's message for a "
                      "file it cannot remove is not shown")
            else:
                copy = work / "uninstall-copy" / "uninstall.exe"
                copy.parent.mkdir(exist_ok=True)
                shutil.copyfile(unix_of(instdir) / "uninstall.exe", copy)
                installed = snapshot()
                try:
                    walk(f"{language}_cannot_remove",
                         [windows_path(copy), f"_?={short_path(instdir)}"],
                         ["uninstall_confirm", "uninstall_data", "cannot_remove", "stopped"],
                         env, inspect={"cannot_remove": lambda lang, e, language=language:
                                       check_controls("cannot_remove",
                                                      "the uninstall's message", language, e,
                                                      until=is_message, instdir=instdir),
                                       "stopped": lambda lang, e, language=language:
                                       check_controls("uninstall_stopped",
                                                      "the uninstall's last page", language, e,
                                                      until=is_stopped)},
                         cancel=("stopped",))
                finally:
                    writable(x86, how)
                expect_files(unix_of(instdir), program_files(),
                             f"{language}: the uninstall that could not remove a file")
                left = changes(installed, snapshot())
                if left:
                    failures.append(f"{language}: the uninstall that could not remove a file "
                                    f"changed the registry: {left}")
            if uninstall(instdir) != 0 or unix_of(instdir).exists():
                failures.append(f"{language}: the uninstall once the folder was writable "
                                "did not finish")
        left = changes(before, snapshot())
        if left:
            failures.append(f"the setups and uninstalls of the messages changed the registry: "
                            f"{left}")

    if action == "dialogs":
        check_dialogs()
    else:
        before = snapshot()
        instdir = per_user_instdir()
        a_file = unix_of("C:\\tallowen-file")
        a_file.write_bytes(b"not a folder\r\n")
        locked = unix_of("C:\\tallowen-read-only")
        locked.mkdir(exist_ok=True)
        how = read_only(locked)
        folder_cases = [("not a full path", "tallowen"),
                        ("a file in the way", "C:\\tallowen-file\\tallowen"),
                        ("a read-only folder", "C:\\tallowen-read-only\\tallowen"),
                        ("the default folder again", instdir)]
        if how is None:
            print("note: this user writes in any folder; the page's read-only reason is not tested")
            folder_cases.pop(2)
        try:
            for language, env in (("ja", {}), ("en", {"TALLOWEN_WINE_LOCALE": "C.UTF-8"})):
                walk(language, [windows_path(setup)],
                     ["welcome", "kind", "folder", "installed", "finish"], env,
                     inspect={"welcome": lambda lang, e: check_controls(
                                  "welcome", "the welcome page", lang, e),
                              "folder": lambda lang, e: check_folder(
                                  "folder", folder_cases, lang, e)})
                if not (unix_of(instdir) / "uninstall.exe").exists():
                    failures.append(f"{language}: the interactive setup installed nothing")
                    continue
                copy = work / "uninstall-copy" / "uninstall.exe"
                copy.parent.mkdir(exist_ok=True)
                shutil.copyfile(unix_of(instdir) / "uninstall.exe", copy)
                walk(language, [windows_path(copy), f"_?={short_path(instdir)}"],
                     ["uninstall_confirm", "uninstall_data", "uninstalled"], env,
                     inspect={"uninstall_data": lambda lang, e: check_controls(
                         "uninstall_data", "the uninstaller's page before it starts", lang, e)})
                # Nothing in use: nothing left, no command for the next sign-in.
                if unix_of(instdir).exists():
                    failures.append(f"{language}: the interactive uninstall left "
                                    f"{sorted(files_under(unix_of(instdir)))}")
                code, output = wine("reg", "query", RUNONCE, "/v", "tallowen")
                if code == 0:
                    failures.append(f"{language}: the interactive uninstall left "
                                    f"{output.strip()!r}")
                    wine("reg", "delete", RUNONCE, "/v", "tallowen", "/f")
        finally:
            if how:
                writable(locked, how)
            shutil.rmtree(locked, ignore_errors=True)
            a_file.unlink(missing_ok=True)

        # An upgrade while a host has the older x86 DLL loaded: the note that the
        # browser must be restarted, then a finish page whose controls are
        # exactly these (the text and the buttons; no restart choice).
        def check_finish(language, env):
            check_controls("finish_in_use", "the finish page of the in-use upgrade", language, env)

        for language, env in (("ja", {}), ("en", {"TALLOWEN_WINE_LOCALE": "C.UTF-8"})):
            if run_setup(old_setup, "/S") != 0:
                failures.append(f"{language}: the older setup failed")
                continue
            with Held("load", f"{instdir}\\x86\\tallowen.dll"):
                walk(f"{language}_in_use", [windows_path(setup)],
                     ["welcome", "kind", "in_use_note", "installed", "finish"], env,
                     inspect={"finish": lambda lang, e, language=language:
                              check_finish(language, e)})
            wine("reg", "delete", RUNONCE, "/v", "tallowen", "/f")
            if uninstall(instdir, "/REMOVEDATA") != 0:
                failures.append(f"{language}: the uninstall after the in-use upgrade failed")

        # Per user while an installation for all users exists: the message that
        # says so, compared whole (its text and its OK and Cancel buttons), OK
        # clicked, and the installation goes on.
        def check_other_kind(language, env):
            check_controls("other_kind", "the message of the other kind", language, env)

        machine_dir = "C:\\Program Files\\tallowen"
        for language, env in (("ja", {}), ("en", {"TALLOWEN_WINE_LOCALE": "C.UTF-8"})):
            if run_setup(setup, "/S", "/ALLUSERS") != 0:
                failures.append(f"{language}: the setup for all users failed")
                continue
            walk(f"{language}_other_kind", [windows_path(setup), "/CURRENTUSER"],
                 ["welcome", "kind", "other_kind_note", "folder", "installed", "finish"], env,
                 inspect={"other_kind_note":
                          lambda lang, e, language=language: check_other_kind(language, e),
                          "folder": lambda lang, e, language=language: check_folder(
                              "folder_other_kind", [("the folder for all users", machine_dir),
                                                    ("the default folder again", instdir)],
                              language, e)})
            if not (unix_of(instdir) / "uninstall.exe").exists():
                failures.append(f"{language}: the per-user setup beside all users "
                                "installed nothing")
            elif uninstall(instdir) != 0:
                failures.append(f"{language}: the per-user uninstall beside all users failed")
            if uninstall(machine_dir) != 0:
                failures.append(f"{language}: the uninstall for all users failed")
        left = changes(before, snapshot())
        if left:
            failures.append(f"the interactive setup and uninstall changed the registry: {left}")
    print(f"screenshots: {shots}")
    subprocess.run([str(runner), "--prefix", str(prefix), "--stop"], check=False)

elif action == "stop":
    subprocess.run([str(runner), "--prefix", str(prefix), "--stop"], check=False)

for f in failures:
    print("FAIL", f)
if not failures:
    print(f"{action}: all checks passed")
sys.exit(1 if failures else 0)
