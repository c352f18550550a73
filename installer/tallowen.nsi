; The setup program of tallowen: both DLLs with the help file beside each,
; registered per user (the default, no administrator rights) or machine-wide,
; the licence, an uninstaller and an entry in the list of installed programs.
;
; makensis -DVERSION=1.3.0.213 -DPUBLISHER=... -DDLL_X86=... -DDLL_X64=...
;          -DCHM=... -DLICENSE_FILE=... -DOUTFILE=... -DART=folder of installer/art/make-art.sh
;          [-DSIGN="command that signs a file"]
;          tallowen.nsi
;
; Exit codes: 0 done, 1 cancelled, 2 files cannot be written, 3 machine-wide
; without administrator rights, 4 an installed DLL cannot be replaced, 5
; regsvr32 failed, 6 regsvr32 cannot be started, 7 (uninstall) a DLL cannot be
; unregistered, 8 machine-wide outside Program Files, 9 another setup or
; uninstall is running, 10 (uninstall) no installation in its folder, 11 an
; installation of the other kind (per user / for all users) is there, refused
; in silent mode (or, silent, both kinds installed and neither chosen), 12
; what was installed before could not be put back whole, 13 (uninstall) a
; file can be neither removed nor left for later (the installation kept), 14
; an older version over a newer one, refused in silent mode without
; /DOWNGRADE, 3010 done but a file was in use (the running host keeps the old
; DLL until it is restarted; what an uninstall left goes at the next sign-in
; or start of Windows; the computer is never restarted). Every other failure
; leaves what was installed before, or nothing.

Unicode true
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include x64.nsh
!include nsDialogs.nsh
!include WordFunc.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\tallowen"
!define EXIT_FAILED 2
!define EXIT_NEEDS_ADMIN 3
!define EXIT_CANNOT_REPLACE 4
!define EXIT_CANNOT_REGISTER 5
!define EXIT_CANNOT_START 6
!define EXIT_CANNOT_UNREGISTER 7
!define EXIT_NOT_PROTECTED 8
!define EXIT_RUNNING 9
!define EXIT_NOT_INSTALLED 10
!define EXIT_OTHER_KIND 11
!define EXIT_CANNOT_RESTORE 12
!define EXIT_CANNOT_REMOVE 13
!define EXIT_DOWNGRADE 14
!define EXIT_RESTART_HOST 3010
;  The class key whose InprocServer32 names the registered DLL.
!define CLASS_KEY "Software\Classes\CLSID\{906B1427-103A-49AE-85CF-088A878AC7E8}\InprocServer32"
; Run once at the user's next sign-in: the per-user leftovers.
!define RUNONCE_KEY "Software\Microsoft\Windows\CurrentVersion\RunOnce"
; Windows' error codes.
!define ERROR_ACCESS_DENIED 5
!define ERROR_WRITE_PROTECT 19
!define ERROR_SHARING_VIOLATION 32
!define ERROR_LOCK_VIOLATION 33
; One setup or uninstall at a time, whichever user runs it.
!define MUTEX "Global\tallowen-setup"

Name "tallowen"
OutFile "${OUTFILE}"
; Signed when the build is given a certificate: the uninstaller as it is
; written into the setup, then the setup program.
!ifdef SIGN
  !uninstfinalize '${SIGN} "%1"' = 0
  !finalize '${SIGN} "%1"' = 0
!endif
BrandingText "tallowen ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

Var AllUsers      ; 1: machine-wide, 0: the current user only
Var CustomDir     ; the folder given with /D=, kept across mode changes
Var IsAdmin       ; 1 when the process may write machine-wide
Var InUse         ; 1 when a DLL in use was left to its running host
Var RemoveData    ; uninstall: 1 removes tallowen.ini and the title caches
Var RadioUser
Var RadioAll
Var DataBox
Var X64           ; 1 when the x64 DLL is installed on this machine
Var X64Optional   ; 1 when the x64 DLL is left out if it cannot be registered
Var Oldx86        ; the name the old DLL was moved aside to, or ""
Var Oldx64
Var Placedx86     ; 1 once the new DLL took its place
Var Placedx64
Var Regx86        ; 1 once regsvr32 ran for the new DLL
Var Regx64
Var HadUninstaller ; 1 when the folder held an installation before
Var MadeFolder    ; 1 when the setup created the installation folder
Var Copying       ; 1 while File copies: a write it cannot finish (a full
                  ; disk) ends the installation at once, in .onInstFailed
Var HasEntry      ; uninstall: 1 when an installed-programs entry names the folder
Var RestoreFailed ; 1 when a rollback could not put the old pair back whole
Var Leftovers     ; 1 when files held by a host are left for later
Var Existing      ; the folder of an installation of the chosen kind, or ""
Var OtherDir      ; the folder of an installation of the other kind, or ""
Var Chosen        ; 1 when /ALLUSERS or /CURRENTUSER chose the kind
Var FolderText    ; the folder page's text, which says why a folder is refused
Var FolderBox     ; ... its folder
Var Failed        ; uninstall: the file that cannot be removed, or ""
Var FailedWhy     ; ... and Windows' error code
Var Left          ; uninstall: what is left for later, relative to the folder
Var LeftList      ; ... as full paths, one a line, for the messages
Var Unscheduled   ; uninstall: why what is left cannot be left for later, or ""
Var LeftScheduled ; uninstall: $Left as the sign-in command last named it
Var Aside1        ; uninstall: where slot N was moved aside, or ""
Var Aside2
Var Aside3
Var Aside4
Var Aside5
Var Aside6
Var Held1         ; uninstall: slot N in use, 1 under its own name, 2 aside
Var Held2
Var Held3
Var Held4
Var Held5
Var Held6

!include "machine.nsh"
!include "kind.nsh"

!define MUI_ABORTWARNING
; tallowen's own icon (the setup's, the uninstaller's, the pages' header and
; the entry's DisplayIcon) and picture, drawn by installer/art/make-art.sh.
!define MUI_ICON "${ART}/tallowen.ico"
!define MUI_UNICON "${ART}/tallowen.ico"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${ART}/welcome.bmp"
; In our own words: this setup touches no system file and never restarts the
; computer; it asks the user to close the browser, which loads the DLL.
!define MUI_WELCOMEPAGE_TEXT "$(WelcomeText)"
; The details stay until the user goes on: they say what was done, rolled
; back or left to a running host.
!define MUI_FINISHPAGE_NOAUTOCLOSE
!define MUI_CUSTOMFUNCTION_GUIINIT WidenNextButton
!define MUI_CUSTOMFUNCTION_UNGUIINIT un.WidenNextButton
; Nothing the setup does needs the computer restarted: a DLL in use is
; replaced for the next start of the browser, and what it leaves is removed
; later without asking. The finish page has no restart choice at all.
!define MUI_FINISHPAGE_NOREBOOTSUPPORT
!insertmacro MUI_PAGE_WELCOME
Page custom ModePageShow ModePageLeave
; The folder page of our own: NSIS's greys Install without a word for the
; folders it refuses itself (a file in the way, not a full path), never
; asking the script.
Page custom FolderPageShow FolderPageLeave
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
UninstPage custom un.DataPageShow un.DataPageLeave
!insertmacro MUI_UNPAGE_INSTFILES

; English first: the fallback when the system's UI language is neither.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Japanese"
!include "strings.nsh"

VIProductVersion "${VERSION}"
VIFileVersion "${VERSION}"
VIAddVersionKey /LANG=${LANG_JAPANESE} "ProductName" "tallowen"
VIAddVersionKey /LANG=${LANG_JAPANESE} "FileDescription" "tallowen setup"
VIAddVersionKey /LANG=${LANG_JAPANESE} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_JAPANESE} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_JAPANESE} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_JAPANESE} "LegalCopyright" "${PUBLISHER}"

; Sets IsAdmin: machine-wide keys and folders need an administrator's token.
; Quits with EXIT_RUNNING when another setup or uninstall holds the mutex.
!macro OneAtATime
  System::Call 'kernel32::CreateMutexW(p 0, i 0, w "${MUTEX}") p .r0 ?e'
  Pop $1
  ${If} $0 == 0
  ${OrIf} $1 = 183
    MessageBox MB_ICONSTOP $(AlreadyRunning) /SD IDOK
    SetErrorLevel ${EXIT_RUNNING}
    Quit
  ${EndIf}
!macroend

!macro CheckAdmin
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 == "Admin"
    StrCpy $IsAdmin 1
  ${Else}
    StrCpy $IsAdmin 0
  ${EndIf}
!macroend

; Sets $R9 to the folder an entry of the installed programs under ROOT names
; when it still holds an installation, otherwise to "". An entry whose folder
; is gone names nothing.
!macro InstalledUnder ROOT
  ReadRegStr $R9 ${ROOT} "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $R9 != ""
  ${AndIfNot} ${FileExists} "$R9\uninstall.exe"
  ${AndIfNot} ${FileExists} "$R9\x86\tallowen.dll"
  ${AndIfNot} ${FileExists} "$R9\x64\tallowen.dll"
    StrCpy $R9 ""
  ${EndIf}
!macroend

; The shell folders, the registry root of SHCTX and the installation folder of
; the chosen mode: the folder of an installation of the same mode (upgraded in
; place, whatever /D= says: one installation of a kind, never two entries or
; two registrations), then /D=, then the mode's default. Sets Existing and
; OtherDir.
Function ApplyMode
  !insertmacro InstalledUnder HKCU
  StrCpy $R8 $R9
  !insertmacro InstalledUnder HKLM
  ${If} $AllUsers == 1
    SetShellVarContext all
    ${If} ${RunningX64}
      StrCpy $1 "$PROGRAMFILES64\tallowen"
    ${Else}
      StrCpy $1 "$PROGRAMFILES\tallowen"
    ${EndIf}
    StrCpy $Existing $R9
    StrCpy $OtherDir $R8
  ${Else}
    SetShellVarContext current
    StrCpy $1 "$LOCALAPPDATA\Programs\tallowen"
    StrCpy $Existing $R8
    StrCpy $OtherDir $R9
  ${EndIf}
  ${If} $Existing != ""
    StrCpy $INSTDIR $Existing
  ${ElseIf} $CustomDir != ""
    StrCpy $INSTDIR $CustomDir
  ${Else}
    StrCpy $INSTDIR $1
  ${EndIf}
FunctionEnd


; A new installation beside one of the other kind: that one stays as it is,
; and its registration with it; the user's own classes come first for that
; user (an installation per user hides one for all users from its user, and
; one for all users stays hidden behind that user's own). Silent, refused
; with EXIT_OTHER_KIND; on the page, the user decides. Sets $R9 to 1 when the
; user goes back. Where both kinds are installed already, the chosen one is
; upgraded without a word.
Function CheckOtherKind
  StrCpy $R9 0
  ${If} $OtherDir == ""
    Return
  ${EndIf}
  ${If} $Existing != ""
    Return
  ${EndIf}
  ${If} $AllUsers == 1
    StrCpy $0 "$(OverPerUser)$\r$\n$OtherDir"
  ${Else}
    StrCpy $0 "$(OverAllUsers)$\r$\n$OtherDir"
  ${EndIf}
  ${If} ${Silent}
    DetailPrint $0
    SetErrorLevel ${EXIT_OTHER_KIND}
    Quit
  ${EndIf}
  MessageBox MB_OKCANCEL|MB_ICONEXCLAMATION|MB_DEFBUTTON2 "$0$\r$\n$\r$\n$(OtherKindGoOn)" IDOK +2
  StrCpy $R9 1
FunctionEnd

; An older version over a newer installation of the chosen kind: asked
; (default No, which ends the setup as cancelled); in silent mode refused
; with EXIT_DOWNGRADE unless /DOWNGRADE is given.
Function CheckDowngrade
  ${If} $Existing == ""
    Return
  ${EndIf}
  ReadRegStr $0 SHCTX "${UNINSTALL_KEY}" "DisplayVersion"
  ${If} $0 == ""
    Return
  ${EndIf}
  ${VersionCompare} "${VERSION}" $0 $1
  ${If} $1 != 2
    Return
  ${EndIf}
  StrCpy $2 "$(Downgrade1) $0$\r$\n$(Downgrade2) ${VERSION}"
  ${If} ${Silent}
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/DOWNGRADE" $R1
    ${IfNot} ${Errors}
      Return
    ${EndIf}
    MessageBox MB_ICONSTOP "$2$\r$\n$\r$\n$(DowngradeSilent)" /SD IDOK
    SetErrorLevel ${EXIT_DOWNGRADE}
    Quit
  ${EndIf}
  MessageBox MB_YESNO|MB_ICONEXCLAMATION|MB_DEFBUTTON2 "$2$\r$\n$\r$\n$(DowngradeAsk)" IDYES go_on
  SetErrorLevel 1
  Quit
  go_on:
FunctionEnd

Function .onInit
  StrCpy $CustomDir $INSTDIR
  StrCpy $InUse 0
  !insertmacro OneAtATime
  ; NSIS drops a /D= that names a file (and cuts /D= off $CMDLINE), and
  ; would install into the default folder instead: refused here.
  System::Call 'kernel32::GetCommandLineW() t .r1'
  ClearErrors
  ${GetOptions} $1 "/D=" $0
  ${IfNot} ${Errors}
  ${AndIf} ${FileExists} $0
  ${AndIfNot} ${FileExists} "$0\*.*"
    MessageBox MB_ICONSTOP "$(IsAFile)$\r$\n$0" /SD IDOK
    SetErrorLevel ${EXIT_FAILED}
    Quit
  ${EndIf}
  ; A relative /D= (which NSIS drops as well) would put the installation
  ; somewhere else than asked: refused. A drive's path is X:\..., a
  ; network path \\server\.... ($0 is "" without /D=.)
  ${If} $0 != ""
    StrCpy $2 $0 2 1
    StrCpy $3 $0 2
    ${If} $2 != ":\"
      ${If} $3 != "\\"
        MessageBox MB_ICONSTOP "$(NotAbsolute)$\r$\n$0" /SD IDOK
        SetErrorLevel ${EXIT_FAILED}
        Quit
      ${EndIf}
    ${EndIf}
  ${EndIf}
  !insertmacro MachineCheck
  Call DecideX64
  !insertmacro CheckAdmin
  ${GetParameters} $R0
  StrCpy $Chosen 1
  ClearErrors
  ${GetOptions} $R0 "/ALLUSERS" $R1
  ${If} ${Errors}
    StrCpy $AllUsers 0
    ClearErrors
    ${GetOptions} $R0 "/CURRENTUSER" $R1
    ${If} ${Errors}
      StrCpy $Chosen 0
      ; Offered again as it was: only a machine-wide installation exists.
      ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
      ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "InstallLocation"
      ${If} $0 == ""
      ${AndIf} $1 != ""
      ${AndIf} $IsAdmin == 1
        StrCpy $AllUsers 1
      ${EndIf}
    ${EndIf}
  ${Else}
    StrCpy $AllUsers 1
    ${If} $IsAdmin != 1
      MessageBox MB_ICONSTOP $(NeedsAdmin) /SD IDOK
      SetErrorLevel ${EXIT_NEEDS_ADMIN}
      Quit
    ${EndIf}
  ${EndIf}
  Call ApplyMode
  ${If} ${Silent}
    ; Both kinds installed: which one to upgrade is the administrator's to say.
    ${If} $Chosen == 0
    ${AndIf} $Existing != ""
    ${AndIf} $OtherDir != ""
      MessageBox MB_ICONSTOP $(BothKinds) /SD IDOK
      SetErrorLevel ${EXIT_OTHER_KIND}
      Quit
    ${EndIf}
    Call CheckOtherKind
    Call CheckDowngrade
  ${EndIf}
FunctionEnd

; "インストール(&I)" and "アンインストール(&U)" are wider than the next
; button of NSIS's dialog in the Japanese dialog font: the button grows to the
; left by a third of its width, the back button moving along (the row has
; room there).
!macro WidenNextButtonFunction UN
Function ${UN}WidenNextButton
  GetDlgItem $0 $HWNDPARENT 1
  GetDlgItem $1 $HWNDPARENT 3
  System::Call '*(i, i, i, i) p .r2'
  System::Call 'user32::GetWindowRect(p r0, p r2)'
  System::Call 'user32::MapWindowPoints(p 0, p $HWNDPARENT, p r2, i 2)'
  System::Call '*$2(i .r3, i .r4, i .r5, i .r6)'
  IntOp $7 $5 - $3
  IntOp $8 $7 / 3
  IntOp $3 $3 - $8
  IntOp $7 $7 + $8
  IntOp $6 $6 - $4
  ; SWP_NOZORDER | SWP_NOACTIVATE
  System::Call 'user32::SetWindowPos(p r0, p 0, i r3, i r4, i r7, i r6, i 0x14)'
  System::Call 'user32::GetWindowRect(p r1, p r2)'
  System::Call 'user32::MapWindowPoints(p 0, p $HWNDPARENT, p r2, i 2)'
  System::Call '*$2(i .r3, i .r4)'
  IntOp $3 $3 - $8
  ; ... | SWP_NOSIZE
  System::Call 'user32::SetWindowPos(p r1, p 0, i r3, i r4, i 0, i 0, i 0x15)'
  System::Free $2
FunctionEnd
!macroend
!insertmacro WidenNextButtonFunction ""
!insertmacro WidenNextButtonFunction "un."

Function ModePageShow
  !insertmacro MUI_HEADER_TEXT $(ModeTitle) $(ModeSubtitle)
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateRadioButton} 0 0 100% 12u $(ModeUser)
  Pop $RadioUser
  ${NSD_CreateLabel} 12u 14u -12u 28u $(ModeUserText)
  Pop $0
  ${NSD_CreateRadioButton} 0 48u 100% 12u $(ModeAll)
  Pop $RadioAll
  ${NSD_CreateLabel} 12u 62u -12u 60u $(ModeAllText)
  Pop $0
  ${If} $IsAdmin != 1
    EnableWindow $RadioAll 0
    ${NSD_CreateLabel} 12u 124u -12u 16u $(ModeAllNeedsAdmin)
    Pop $0
  ${EndIf}
  ${If} $AllUsers == 1
    ${NSD_Check} $RadioAll
  ${Else}
    ${NSD_Check} $RadioUser
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function ModePageLeave
  ${NSD_GetState} $RadioAll $0
  ${If} $0 == ${BST_CHECKED}
    StrCpy $AllUsers 1
  ${Else}
    StrCpy $AllUsers 0
  ${EndIf}
  Call ApplyMode
  Call CheckOtherKind
  ${If} $R9 == 1
    Abort
  ${EndIf}
  Call CheckDowngrade
FunctionEnd

; Stops with a message and an exit code; after a rollback that could not put
; the old pair back whole, with a message and an exit code saying so.
!macro Fail MESSAGE CODE
  DetailPrint "${MESSAGE}"
  ${If} $RestoreFailed == 1
    DetailPrint $(CannotRestoreAll)
    MessageBox MB_ICONSTOP "${MESSAGE}$\r$\n$\r$\n$(CannotRestoreAll)" /SD IDOK
    SetErrorLevel ${EXIT_CANNOT_RESTORE}
  ${Else}
    MessageBox MB_ICONSTOP "${MESSAGE}" /SD IDOK
    SetErrorLevel ${CODE}
  ${EndIf}
  Abort
!macroend

; regsvr32 of the DLL's own bitness, per user or machine-wide.
; DIR: the folder of the DLL; UNDO: "" or "/u". Sets $R9 to its exit code,
; or to "start" when it could not be started at all (ExecWait then sets
; only the error flag).
!macro Regsvr32 DIR UNDO
  ${If} $AllUsers == 1
    StrCpy $R8 ""
  ${Else}
    StrCpy $R8 "/n /i:user"
  ${EndIf}
  StrCpy $R9 ""
  ClearErrors
  ${If} "${DIR}" == "x64"
    ${DisableX64FSRedirection}
    ExecWait '"$SYSDIR\regsvr32.exe" /s ${UNDO} $R8 "$INSTDIR\x64\tallowen.dll"' $R9
    IfErrors 0 +2
      StrCpy $R9 "start"
    ${EnableX64FSRedirection}
  ${Else}
    ; A 32-bit process's system folder is the 32-bit one (SysWOW64).
    ExecWait '"$SYSDIR\regsvr32.exe" /s ${UNDO} $R8 "$INSTDIR\x86\tallowen.dll"' $R9
    IfErrors 0 +2
      StrCpy $R9 "start"
  ${EndIf}
!macroend

; Fails with the message and code of a regsvr32 that ended with $R9.
!macro FailRegsvr32 MESSAGE FILE
  ${If} $R9 == "start"
    !insertmacro Fail "$(CannotStart) $SYSDIR\regsvr32.exe" ${EXIT_CANNOT_START}
  ${Else}
    !insertmacro Fail "${MESSAGE} ${FILE} ($R9)" ${EXIT_CANNOT_REGISTER}
  ${EndIf}
!macroend

; The old DLLs beside the DLL of folder $R0 (tallowen.dll.N.old, numbered in
; the order they were moved aside): sets $R3 to the newest one's path, or ""
; when there is none, and $R1 to the name the next one gets.
!macro OldFilesFunction UN
Function ${UN}OldFiles
  StrCpy $R2 0
  StrCpy $R3 ""
  FindFirst $5 $6 "$INSTDIR\$R0\tallowen.dll.*.old"
  ${DoWhile} $6 != ""
    ; tallowen.dll.N.old: N from the 14th character up to .old
    StrCpy $7 $6 -4
    StrCpy $7 $7 "" 13
    IntOp $7 $7 + 0
    ${If} $7 > $R2
      StrCpy $R2 $7
      StrCpy $R3 "$INSTDIR\$R0\$6"
    ${EndIf}
    FindNext $5 $6
  ${Loop}
  FindClose $5
  IntOp $R2 $R2 + 1
  StrCpy $R1 "$INSTDIR\$R0\tallowen.dll.$R2.old"
FunctionEnd
!macroend
!insertmacro OldFilesFunction ""
!insertmacro OldFilesFunction "un."

; Sets $R1 to a name beside the DLL of folder $R0 that no file has, numbered
; after every older one.
Function UniqueOld
  Call OldFiles
FunctionEnd

; A file a running program holds, left for later: machine-wide deleted when
; Windows next starts (which only an administrator may ask for; the setup
; never restarts the computer for it), per user by the next setup or
; uninstall, or at the user's next sign-in (WriteLeftovers).
!macro Leave FILE
  ${If} $AllUsers == 1
    Delete /REBOOTOK "${FILE}"
  ${EndIf}
  StrCpy $Leftovers 1
!macroend

; Per user: a one-time command at the user's next sign-in that deletes the
; old DLLs left in the folder, then the folders that are empty. Its command
; line must stay within 260 characters; a longer one is left to the next
; setup or uninstall.
!macro WriteLeftovers
  ${If} $Leftovers == 1
  ${AndIf} $AllUsers == 0
    StrCpy $0 '"$SYSDIR\cmd.exe" /q /c cd /d "$INSTDIR" && (del /f /q x86\tallowen.dll.*.old x64\tallowen.dll.*.old & rd x86 & rd x64 & cd .. & rd "$INSTDIR")'
    StrLen $1 $0
    ${If} $1 < 260
      WriteRegStr HKCU "${RUNONCE_KEY}" "tallowen" $0
    ${EndIf}
  ${EndIf}
  ; Delete /REBOOTOK sets NSIS's restart flag; nothing here needs a restart.
  SetRebootFlag false
!macroend

; The installed DLL of DIR renamed to a free name, kept in OldDIR: a DLL that
; a running host has loaded can be renamed, not deleted. Sets $R9 to 1 when
; it cannot be renamed (held without delete sharing).
!macro MoveAside DIR
  StrCpy $R9 0
  ${If} ${FileExists} "$INSTDIR\${DIR}\tallowen.dll"
    StrCpy $R0 "${DIR}"
    Call UniqueOld
    ClearErrors
    Rename "$INSTDIR\${DIR}\tallowen.dll" $R1
    ${If} ${Errors}
      StrCpy $R9 1
    ${Else}
      StrCpy $Old${DIR} $R1
    ${EndIf}
  ${EndIf}
!macroend

; The new DLL of DIR into its place. Sets $R9 to 1 when it cannot be.
!macro PutInPlace DIR
  StrCpy $R9 0
  ClearErrors
  Rename "$INSTDIR\${DIR}\tallowen.dll.new" "$INSTDIR\${DIR}\tallowen.dll"
  ${If} ${Errors}
    StrCpy $R9 1
  ${Else}
    StrCpy $Placed${DIR} 1
  ${EndIf}
!macroend

; Removes the new DLL of DIR put in place; one held open goes aside to be
; deleted later.
!macro TakeOut DIR
  ${If} $Placed${DIR} == 1
    ClearErrors
    Delete "$INSTDIR\${DIR}\tallowen.dll"
    ${If} ${Errors}
      StrCpy $R0 "${DIR}"
      Call UniqueOld
      Rename "$INSTDIR\${DIR}\tallowen.dll" $R1
      !insertmacro Leave $R1
    ${EndIf}
    StrCpy $Placed${DIR} 0
  ${EndIf}
  Delete "$INSTDIR\${DIR}\tallowen.dll.new"
!macroend

; The old DLL and help file of DIR back under their names; where there was
; none (and none is left untouched), nothing of DIR stays.
!macro PutBack DIR
  ${If} ${FileExists} "$INSTDIR\${DIR}\tallowen.chm.old"
    Delete "$INSTDIR\${DIR}\tallowen.chm"
    Rename "$INSTDIR\${DIR}\tallowen.chm.old" "$INSTDIR\${DIR}\tallowen.chm"
  ${EndIf}
  Delete "$INSTDIR\${DIR}\tallowen.chm.new"
  ${If} $Old${DIR} != ""
    ClearErrors
    Rename $Old${DIR} "$INSTDIR\${DIR}\tallowen.dll"
    ${If} ${Errors}
      DetailPrint "$(CannotRestore) $Old${DIR}"
      StrCpy $RestoreFailed 1
    ${EndIf}
  ${ElseIfNot} ${FileExists} "$INSTDIR\${DIR}\tallowen.dll"
    Delete "$INSTDIR\${DIR}\tallowen.chm"
    RMDir "$INSTDIR\${DIR}"
  ${EndIf}
!macroend

; Both bitnesses write some of the same keys (the ProgID, the type library),
; and a failed registration removes what it wrote: every DLL there is
; registered again, in the order of the installation. One that cannot be
; leaves the installation broken: RestoreFailed.
!macro RegisterAgain
  ${If} ${FileExists} "$INSTDIR\x86\tallowen.dll"
    !insertmacro Regsvr32 x86 ""
    ${If} $R9 != 0
      DetailPrint "$(CannotRegister) $INSTDIR\x86\tallowen.dll ($R9)"
      StrCpy $RestoreFailed 1
    ${EndIf}
  ${EndIf}
  ${If} ${FileExists} "$INSTDIR\x64\tallowen.dll"
    !insertmacro Regsvr32 x64 ""
    ${If} $R9 != 0
      DetailPrint "$(CannotRegister) $INSTDIR\x64\tallowen.dll ($R9)"
      StrCpy $RestoreFailed 1
    ${EndIf}
  ${EndIf}
!macroend

; Back to what was installed before the setup began: the old pair on disk and
; in the registry, or nothing.
Function Rollback
  DetailPrint $(RollingBack)
  ; Out of the folders that may go: Windows removes no process's working folder.
  SetOutPath "$TEMP"
  ${If} $Regx64 == 1
  ${AndIf} $Oldx64 == ""
    !insertmacro Regsvr32 x64 "/u"
  ${EndIf}
  ${If} $Regx86 == 1
  ${AndIf} $Oldx86 == ""
    !insertmacro Regsvr32 x86 "/u"
  ${EndIf}
  !insertmacro TakeOut x64
  !insertmacro TakeOut x86
  !insertmacro PutBack x64
  !insertmacro PutBack x86
  ${If} $Regx86 == 1
    !insertmacro RegisterAgain
  ${EndIf}
  !insertmacro WriteLeftovers
  StrCpy $Oldx86 ""
  StrCpy $Oldx64 ""
  StrCpy $Regx86 0
  StrCpy $Regx64 0
  ${If} ${FileExists} "$INSTDIR\uninstall.exe.old"
    Delete "$INSTDIR\uninstall.exe"
    Rename "$INSTDIR\uninstall.exe.old" "$INSTDIR\uninstall.exe"
  ${ElseIf} $HadUninstaller == 0
    Delete "$INSTDIR\uninstall.exe"
  ${EndIf}
  ${If} $HadUninstaller == 0
    Delete "$INSTDIR\LICENSE.txt"
  ${EndIf}
  ${If} $MadeFolder == 1
    RMDir "$INSTDIR"
  ${EndIf}
FunctionEnd

; Back to what was there and stops with MESSAGE when a step since the error
; flag was last cleared failed. Checking the flag clears it: one check after
; each step, never a second check of the same step.
!macro FailOnErrors MESSAGE
  ${If} ${Errors}
    Call Rollback
    !insertmacro Fail "${MESSAGE}" ${EXIT_FAILED}
  ${EndIf}
!macroend

; A copy that could not be finished ends the installation before the script
; sees it: back to what was there, and the exit code of a write that failed.
Function .onInstFailed
  ${If} $Copying == 1
    DetailPrint "$(CannotWrite) $INSTDIR"
    Call Rollback
    SetErrorLevel ${EXIT_FAILED}
  ${EndIf}
FunctionEnd

; Deletes the old DLL and help file of DIR once the new pair is complete; a
; DLL a running host still has loaded is left for later (Leave).
!macro DeleteOld DIR
  ${If} $Old${DIR} != ""
    ClearErrors
    Delete $Old${DIR}
    ${If} ${Errors}
      StrCpy $InUse 1
      !insertmacro Leave $Old${DIR}
    ${EndIf}
  ${EndIf}
  Delete "$INSTDIR\${DIR}\tallowen.chm.old"
!macroend

; What a setup stopped between two steps (killed, or the computer switched
; off) left in DIR, put right before anything else: without tallowen.dll,
; the newest old DLL goes back under its name (the pair that was registered);
; a new DLL not yet in place is dropped; the help file likewise.
!macro Recover DIR
  ${IfNot} ${FileExists} "$INSTDIR\${DIR}\tallowen.dll"
    StrCpy $R0 "${DIR}"
    Call OldFiles
    ${If} $R3 != ""
      DetailPrint "$(Recovered) $R3"
      Rename $R3 "$INSTDIR\${DIR}\tallowen.dll"
    ${EndIf}
  ${EndIf}
  Delete "$INSTDIR\${DIR}\tallowen.dll.new"
  ${IfNot} ${FileExists} "$INSTDIR\${DIR}\tallowen.chm"
  ${AndIf} ${FileExists} "$INSTDIR\${DIR}\tallowen.chm.old"
    Rename "$INSTDIR\${DIR}\tallowen.chm.old" "$INSTDIR\${DIR}\tallowen.chm"
  ${EndIf}
  Delete "$INSTDIR\${DIR}\tallowen.chm.new"
  Delete "$INSTDIR\${DIR}\tallowen.chm.old"
!macroend

; The new help file of DIR into its place, the old one aside until the end.
; One an open help window holds stays as it is (the new one is dropped).
!macro PlaceHelp DIR
  ClearErrors
  ${If} ${FileExists} "$INSTDIR\${DIR}\tallowen.chm"
    ClearErrors
    Rename "$INSTDIR\${DIR}\tallowen.chm" "$INSTDIR\${DIR}\tallowen.chm.old"
  ${EndIf}
  ${If} ${Errors}
    Delete "$INSTDIR\${DIR}\tallowen.chm.new"
  ${Else}
    Rename "$INSTDIR\${DIR}\tallowen.chm.new" "$INSTDIR\${DIR}\tallowen.chm"
  ${EndIf}
  ClearErrors
!macroend

; Adds the size of FILE in bytes to $R7.
!macro AddFileSize FILE
  ${If} ${FileExists} "${FILE}"
    FileOpen $0 "${FILE}" r
    FileSeek $0 0 END $1
    FileClose $0
    IntOp $R7 $R7 + $1
  ${EndIf}
!macroend

; Sets $R9 to "" when $INSTDIR may take the installation, otherwise to the
; exit code of the reason: a file of that name, or for all users a folder
; outside Program Files (whose permissions let only administrators write;
; a folder elsewhere may inherit write access for every user, who could then
; replace the DLL that all users' browsers load).
Function CheckFolder
  StrCpy $R9 ""
  StrCpy $R8 $INSTDIR
  StrCpy $0 ""
  ${If} $OtherDir != ""
    GetFullPathName /SHORT $0 $OtherDir
    GetFullPathName /SHORT $1 $INSTDIR
  ${EndIf}
  ${If} ${FileExists} "$INSTDIR"
  ${AndIfNot} ${FileExists} "$INSTDIR\*.*"
    StrCpy $R9 ${EXIT_FAILED}
  ${ElseIf} $0 != ""
  ${AndIf} $0 == $1
    ; The other kind's folder: each would remove the other's files.
    StrCpy $R9 ${EXIT_OTHER_KIND}
  ${ElseIf} $AllUsers == 1
    GetFullPathName $0 "$INSTDIR\.."
    ${If} $0 != $PROGRAMFILES
    ${AndIf} $0 != $PROGRAMFILES64
      StrCpy $R9 ${EXIT_NOT_PROTECTED}
    ${EndIf}
  ${EndIf}
FunctionEnd

; The folder page (skipped for an installation of the chosen kind, which
; is upgraded in its own folder): the folder and a Browse button; as the
; folder is typed or browsed, a folder refused greys Install and the page's
; text says why, and an acceptable one brings back the text and Install.
Function FolderPageShow
  ${If} $Existing != ""
    Abort
  ${EndIf}
  !insertmacro MUI_HEADER_TEXT $(FolderTitle) $(FolderSubtitle)
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 48u $(FolderIntro)
  Pop $FolderText
  ${NSD_CreateDirRequest} 0 58u -68u 13u $INSTDIR
  Pop $FolderBox
  ${NSD_OnChange} $FolderBox FolderChanged
  ${NSD_CreateBrowseButton} -64u 57u 64u 15u $(^BrowseBtn)
  Pop $0
  ${NSD_OnClick} $0 FolderBrowse
  Call FolderChanged
  nsDialogs::Show
FunctionEnd

Function FolderBrowse
  Pop $0
  ${NSD_GetText} $FolderBox $1
  nsDialogs::SelectFolderDialog $(FolderSubtitle) $1
  Pop $1
  ${If} $1 != "error"
    ${NSD_SetText} $FolderBox $1
  ${EndIf}
FunctionEnd

; Sets $2 to why the folder $INSTDIR is refused on the page, "" when it is
; not: not a full path, a file in the way (it or one of its folders), the
; other kind's folder, outside Program Files for all users, not writable.
Function FolderReason
  StrCpy $2 ""
  StrCpy $0 $INSTDIR 2 1
  StrCpy $1 $INSTDIR 2
  ${If} $0 != ":\"
    ${If} $1 != "\\"
      StrCpy $2 "$(FolderNotAbsolute)"
      Return
    ${EndIf}
  ${EndIf}
  Call CheckFolder
  ${If} $R9 == ""
    Call CheckWritable
  ${EndIf}
  ${If} $R9 == ${EXIT_FAILED}
    ${If} ${FileExists} "$R8\*.*"
      StrCpy $2 "$(FolderReadOnly)$\r$\n$R8"
    ${Else}
      StrCpy $2 "$(IsAFile)$\r$\n$R8"
    ${EndIf}
  ${ElseIf} $R9 == ${EXIT_OTHER_KIND}
    StrCpy $2 "$(OtherKindFolder)$\r$\n$OtherDir"
  ${ElseIf} $R9 == ${EXIT_NOT_PROTECTED}
    StrCpy $2 "$(NotProtected)$\r$\n$INSTDIR"
  ${EndIf}
FunctionEnd

Function FolderChanged
  ${NSD_GetText} $FolderBox $0
  ; A trailing backslash is no part of the folder's name.
  ${Do}
    StrCpy $1 $0 "" -1
    StrLen $2 $0
    ${If} $1 != "\"
    ${OrIf} $2 <= 3
      ${ExitDo}
    ${EndIf}
    StrCpy $0 $0 -1
  ${Loop}
  StrCpy $INSTDIR $0
  Call FolderReason
  GetDlgItem $1 $HWNDPARENT 1
  ${If} $2 == ""
    ${NSD_SetText} $FolderText $(FolderIntro)
    EnableWindow $1 1
  ${Else}
    ${NSD_SetText} $FolderText $2
    EnableWindow $1 0
  ${EndIf}
FunctionEnd

Function FolderPageLeave
  Call FolderChanged
  ${If} $2 != ""
    Abort
  ${EndIf}
FunctionEnd

; Sets $R9 to ${EXIT_FAILED} and $R8 to the folder when the folder nearest to
; $INSTDIR that exists cannot be written (tried by making a folder in it and
; removing it again), else $R9 to "". A file on the way is refused as such.
Function CheckWritable
  StrCpy $R9 ""
  StrCpy $R8 $INSTDIR
  ${Do}
    ${If} ${FileExists} "$R8\*.*"
      ${ExitDo}
    ${EndIf}
    ${If} ${FileExists} $R8
      ; A file where a folder must be.
      StrCpy $R9 ${EXIT_FAILED}
      Return
    ${EndIf}
    ${GetParent} $R8 $R8
    ${If} $R8 == ""
      Return
    ${EndIf}
  ${Loop}
  System::Call 'kernel32::CreateDirectoryW(w "$R8\~tallowen-probe", p 0) i .r0'
  ${If} $0 == 0
    StrCpy $R9 ${EXIT_FAILED}
  ${Else}
    RMDir "$R8\~tallowen-probe"
  ${EndIf}
FunctionEnd

Section "tallowen"
  Call CheckFolder
  ${If} $R9 == ${EXIT_FAILED}
    !insertmacro Fail "$(IsAFile)$\r$\n$INSTDIR" ${EXIT_FAILED}
  ${ElseIf} $R9 == ${EXIT_OTHER_KIND}
    !insertmacro Fail "$(OtherKindFolder)$\r$\n$INSTDIR" ${EXIT_OTHER_KIND}
  ${ElseIf} $R9 != ""
    !insertmacro Fail "$(NotProtected)$\r$\n$INSTDIR" ${EXIT_NOT_PROTECTED}
  ${EndIf}
  StrCpy $Oldx86 ""
  StrCpy $Oldx64 ""
  StrCpy $Placedx86 0
  StrCpy $Placedx64 0
  StrCpy $Regx86 0
  StrCpy $Regx64 0
  StrCpy $MadeFolder 0
  ${IfNot} ${FileExists} "$INSTDIR\*.*"
    StrCpy $MadeFolder 1
  ${EndIf}

  StrCpy $RestoreFailed 0
  StrCpy $Leftovers 0
  ${If} $Existing != ""
  ${AndIf} $CustomDir != ""
    GetFullPathName /SHORT $0 $CustomDir
    GetFullPathName /SHORT $1 $INSTDIR
    ${If} $0 != $1
      DetailPrint "$(UpgradeInPlace) $INSTDIR"
    ${EndIf}
  ${EndIf}
  ; What an earlier run stopped half-way left, put right; then the copies
  ; it left to a host, now free.
  !insertmacro Recover x86
  !insertmacro Recover x64
  ${IfNot} ${FileExists} "$INSTDIR\uninstall.exe"
  ${AndIf} ${FileExists} "$INSTDIR\uninstall.exe.old"
    Rename "$INSTDIR\uninstall.exe.old" "$INSTDIR\uninstall.exe"
  ${EndIf}
  StrCpy $HadUninstaller 0
  ${If} ${FileExists} "$INSTDIR\uninstall.exe"
    StrCpy $HadUninstaller 1
  ${EndIf}
  Delete "$INSTDIR\x86\tallowen.dll.*.old"
  Delete "$INSTDIR\x64\tallowen.dll.*.old"
  Delete "$INSTDIR\x86\tallowen.dll.old"
  Delete "$INSTDIR\x64\tallowen.dll.old"
  Delete "$INSTDIR\uninstall.exe.old"
  ; What an uninstall left for the sign-in command removed below.
  Delete "$INSTDIR\x86\tallowen.chm.*.old"
  Delete "$INSTDIR\x64\tallowen.chm.*.old"
  Delete "$INSTDIR\uninstall.exe.*.old"
  Delete "$INSTDIR\LICENSE.txt.*.old"
  ${If} $AllUsers == 0
    DeleteRegValue HKCU "${RUNONCE_KEY}" "tallowen"
  ${EndIf}
  ClearErrors
  SetOutPath "$INSTDIR"

  ; Both new DLLs first, under a name of their own: nothing installed is
  ; touched until every new file is on the disk.
  ; Each opened first: a folder that cannot be written fails here, with
  ; nothing changed, rather than in File's own retry box.
  SetOutPath "$INSTDIR\x86"
  FileOpen $0 "$INSTDIR\x86\tallowen.dll.new" w
  FileClose $0
  ${If} $X64 == 1
    SetOutPath "$INSTDIR\x64"
    FileOpen $0 "$INSTDIR\x64\tallowen.dll.new" w
    FileClose $0
  ${EndIf}
  !insertmacro FailOnErrors "$(CannotWrite) $INSTDIR"
  StrCpy $Copying 1
  SetOutPath "$INSTDIR\x86"
  File "/oname=tallowen.dll.new" "${DLL_X86}"
  File "/oname=tallowen.chm.new" "${CHM}"
  ${If} $X64 == 1
    SetOutPath "$INSTDIR\x64"
    File "/oname=tallowen.dll.new" "${DLL_X64}"
    File "/oname=tallowen.chm.new" "${CHM}"
  ${EndIf}
  StrCpy $Copying 0
  !insertmacro FailOnErrors "$(CannotWrite) $INSTDIR"

  ; The old pair aside, then the new pair in; any failure puts the old pair
  ; back. The old files are deleted only once everything else is done.
  !insertmacro MoveAside x86
  ${If} $R9 == 0
  ${AndIf} $X64 == 1
    !insertmacro MoveAside x64
  ${EndIf}
  ${If} $R9 != 0
    Call Rollback
    !insertmacro Fail $(CannotReplace) ${EXIT_CANNOT_REPLACE}
  ${EndIf}
  !insertmacro PutInPlace x86
  ${If} $R9 == 0
  ${AndIf} $X64 == 1
    !insertmacro PutInPlace x64
  ${EndIf}
  ${If} $R9 != 0
    Call Rollback
    !insertmacro Fail $(CannotReplace) ${EXIT_CANNOT_REPLACE}
  ${EndIf}

  ; The help file beside each DLL (HelpFile names it there), rolled back
  ; with them.
  !insertmacro PlaceHelp x86
  ${If} $X64 == 1
    !insertmacro PlaceHelp x64
  ${EndIf}
  ; The licence beside the uninstaller; an old copy that cannot be replaced
  ; stays (its text is the same).
  SetOutPath "$INSTDIR"
  SetOverwrite try
  File "/oname=LICENSE.txt" "${LICENSE_FILE}"
  SetOverwrite on
  SetOutPath "$INSTDIR"

  ; The old uninstaller aside too, back if anything fails.
  ClearErrors
  ${If} $HadUninstaller == 1
    Delete "$INSTDIR\uninstall.exe.old"
    Rename "$INSTDIR\uninstall.exe" "$INSTDIR\uninstall.exe.old"
  ${EndIf}
  !insertmacro FailOnErrors "$(CannotWrite) $INSTDIR\uninstall.exe"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  !insertmacro FailOnErrors "$(CannotWrite) $INSTDIR\uninstall.exe"

  ; A regsvr32 that could not start changed nothing: no registration to undo.
  !insertmacro Regsvr32 x86 ""
  ${If} $R9 != "start"
    StrCpy $Regx86 1
  ${EndIf}
  ${If} $R9 != 0
    Call Rollback
    !insertmacro FailRegsvr32 $(CannotRegister) "$INSTDIR\x86\tallowen.dll"
  ${EndIf}
  ${If} $X64 == 1
    !insertmacro Regsvr32 x64 ""
    ${If} $R9 != "start"
      StrCpy $Regx64 1
    ${EndIf}
    ${If} $R9 != 0
    ${AndIf} $X64Optional == 1
      ; Where x64 code runs only under emulation, the 32-bit hosts keep
      ; their DLL: the new x64 one is left out, an older one stays (it is
      ; registered again if it can be), and the x86 DLL is registered again,
      ; since the failed registration removed the keys both write.
      DetailPrint "$(CannotRegister) $INSTDIR\x64\tallowen.dll ($R9)"
      !insertmacro TakeOut x64
      StrCpy $Regx64 0
      ${If} $Oldx64 != ""
        !insertmacro PutBack x64
        StrCpy $Oldx64 ""
        !insertmacro Regsvr32 x64 ""
      ${Else}
        !insertmacro PutBack x64
        StrCpy $X64 0
      ${EndIf}
      !insertmacro Regsvr32 x86 ""
      ${If} $R9 != 0
        Call Rollback
        !insertmacro FailRegsvr32 $(CannotRegister) "$INSTDIR\x86\tallowen.dll"
      ${EndIf}
      DetailPrint $(X64LeftOut)
      MessageBox MB_ICONINFORMATION $(X64LeftOut) /SD IDOK
    ${ElseIf} $R9 != 0
      Call Rollback
      !insertmacro FailRegsvr32 $(CannotRegister) "$INSTDIR\x64\tallowen.dll"
    ${EndIf}
  ${EndIf}

  ClearErrors
  ; The two kinds' entries told apart in the list of installed programs.
  ${If} $AllUsers == 1
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "$(AllUsersName)"
  ${Else}
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "tallowen"
  ${EndIf}
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\uninstall.exe,0"
  ; No web site: the help file is the place to read about it.
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "HelpLink" "$INSTDIR\x86\tallowen.chm"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Comments" "$(EntryComments)"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  ; The program's own files, in KB rounded up; the user's data is not counted.
  StrCpy $R7 0
  !insertmacro AddFileSize "$INSTDIR\x86\tallowen.dll"
  !insertmacro AddFileSize "$INSTDIR\x86\tallowen.chm"
  !insertmacro AddFileSize "$INSTDIR\x64\tallowen.dll"
  !insertmacro AddFileSize "$INSTDIR\x64\tallowen.chm"
  !insertmacro AddFileSize "$INSTDIR\uninstall.exe"
  !insertmacro AddFileSize "$INSTDIR\LICENSE.txt"
  IntOp $R7 $R7 + 1023
  IntOp $R7 $R7 / 1024
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $R7
  ${If} ${Errors}
    ${If} $HadUninstaller == 0
      DeleteRegKey SHCTX "${UNINSTALL_KEY}"
    ${EndIf}
    Call Rollback
    !insertmacro Fail $(CannotWriteEntry) ${EXIT_FAILED}
  ${EndIf}

  ; One shortcut, in the language of this setup: an older one in the other
  ; language goes.
  Delete "$SMPROGRAMS\tallowen\tallowen ヘルプ.lnk"
  Delete "$SMPROGRAMS\tallowen\tallowen Help.lnk"
  CreateDirectory "$SMPROGRAMS\tallowen"
  CreateShortcut "$SMPROGRAMS\tallowen\$(HelpShortcut).lnk" "$INSTDIR\x86\tallowen.chm"

  !insertmacro DeleteOld x86
  !insertmacro DeleteOld x64
  Delete "$INSTDIR\uninstall.exe.old"
  !insertmacro WriteLeftovers
  ${If} $InUse == 1
    DetailPrint $(InUseNote)
    MessageBox MB_ICONINFORMATION $(InUseNote) /SD IDOK
    SetErrorLevel ${EXIT_RESTART_HOST}
  ${EndIf}
SectionEnd

!insertmacro UninstallKindFunctions "un."

; The uninstaller works in the kind whose entry names its folder, the paths
; compared in their short form (_?= may give either); a folder no entry names
; is for all users only when the machine's registration names one of its
; DLLs (installer/kind.nsh). A folder no entry names is uninstalled without
; touching any entry; a folder that holds no installation is refused.
Function un.onInit
  StrCpy $InUse 0
  StrCpy $AllUsers 0
  StrCpy $HasEntry 0
  ${IfNot} ${FileExists} "$INSTDIR\uninstall.exe"
  ${AndIfNot} ${FileExists} "$INSTDIR\x86\tallowen.dll"
  ${AndIfNot} ${FileExists} "$INSTDIR\x64\tallowen.dll"
    MessageBox MB_ICONSTOP "$(NotInstalled)$\r$\n$INSTDIR" /SD IDOK
    SetErrorLevel ${EXIT_NOT_INSTALLED}
    Quit
  ${EndIf}
  StrCpy $RestoreFailed 0
  StrCpy $Leftovers 0
  GetFullPathName /SHORT $2 $INSTDIR
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
    GetFullPathName /SHORT $0 $0
  ${EndIf}
  ReadRegStr $1 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $1 != ""
    GetFullPathName /SHORT $1 $1
  ${EndIf}
  ; The machine's registration in both registry views, and this folder's
  ; DLLs ("" for a missing one: GetFullPathName /SHORT finds no file).
  SetRegView 32
  ReadRegStr $3 HKLM "${CLASS_KEY}" ""
  ${If} ${RunningX64}
    SetRegView 64
    ReadRegStr $4 HKLM "${CLASS_KEY}" ""
    SetRegView 32
  ${Else}
    StrCpy $4 ""
  ${EndIf}
  ${If} $3 != ""
    GetFullPathName /SHORT $3 $3
  ${EndIf}
  ${If} $4 != ""
    GetFullPathName /SHORT $4 $4
  ${EndIf}
  GetFullPathName /SHORT $R4 "$INSTDIR\x86\tallowen.dll"
  GetFullPathName /SHORT $R5 "$INSTDIR\x64\tallowen.dll"
  ClearErrors
  Call un.UninstallKind
  ${GetParameters} $R0
  ${If} $AllUsers == 1
    !insertmacro CheckAdmin
    ${If} $IsAdmin != 1
      Call un.Elevated
    ${EndIf}
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
  !insertmacro OneAtATime
  ClearErrors
  ${GetOptions} $R0 "/REMOVEDATA" $R1
  ${If} ${Errors}
    StrCpy $RemoveData 0
  ${Else}
    StrCpy $RemoveData 1
  ${EndIf}
FunctionEnd

; Windows' list of installed programs starts the uninstaller without
; elevation: the installed uninstaller (in the folder only administrators
; can write) is started again with the same options, elevated, in place
; (_?=, so that it is the process waited for rather than one that starts a
; copy of itself and returns at once), and this one quits with its exit
; code. Refused or impossible, it quits with EXIT_NEEDS_ADMIN.
Function un.Elevated
  System::Call '*(&l4, i 0x140, p $HWNDPARENT, t "runas", t "$INSTDIR\uninstall.exe", t "$R0 _?=$INSTDIR", p 0, i 1, p, p, p, p, i, p, p) p .r3'
  System::Call 'shell32::ShellExecuteExW(p r3) i .r4'
  ${If} $4 != 0
    System::Call '*$3(&l4, i, p, p, p, p, p, i, p, p, p, p, i, p, p .r5)'
    System::Call 'kernel32::WaitForSingleObject(p r5, i -1)'
    System::Call 'kernel32::GetExitCodeProcess(p r5, *i .r6)'
    System::Call 'kernel32::CloseHandle(p r5)'
    System::Free $3
    SetErrorLevel $6
    Quit
  ${EndIf}
  System::Free $3
  MessageBox MB_ICONSTOP $(NeedsAdmin) /SD IDOK
  SetErrorLevel ${EXIT_NEEDS_ADMIN}
  Quit
FunctionEnd

Function un.DataPageShow
  !insertmacro MUI_HEADER_TEXT $(DataTitle) $(DataSubtitle)
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 36u $(DataText)
  Pop $0
  ${NSD_CreateCheckbox} 0 44u 100% 12u $(DataRemove)
  Pop $DataBox
  ${If} $RemoveData == 1
    ${NSD_Check} $DataBox
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function un.DataPageLeave
  ${NSD_GetState} $DataBox $0
  ${If} $0 == ${BST_CHECKED}
    StrCpy $RemoveData 1
  ${Else}
    StrCpy $RemoveData 0
  ${EndIf}
FunctionEnd

; Unregisters the DLL of DIR when it is there; a failure registers both
; DLLs again (the failed unregistration may have removed keys both wrote) and
; stops with nothing removed.
!macro un.Unregister DIR
  ${If} ${FileExists} "$INSTDIR\${DIR}\tallowen.dll"
    !insertmacro Regsvr32 ${DIR} "/u"
    ${If} $R9 != 0
      StrCpy $R7 $R9
      !insertmacro RegisterAgain
      ${If} $R7 == "start"
        !insertmacro Fail "$(CannotStart) $SYSDIR\regsvr32.exe" ${EXIT_CANNOT_START}
      ${EndIf}
      !insertmacro Fail "$(CannotUnregister) $INSTDIR\${DIR}\tallowen.dll ($R7)" ${EXIT_CANNOT_UNREGISTER}
    ${EndIf}
  ${EndIf}
!macroend

; The uninstall removes nothing it cannot account for. The program's files
; (the slots below) are first all moved aside in their folders, which tests
; that each can go: one that cannot be moved for a reason other than being
; in use (a read-only folder, access denied) puts every one back, registers
; both DLLs again and stops with the entry kept (EXIT_CANNOT_REMOVE), saying
; which file and why. Then the files moved aside are deleted; what a running
; program still holds (a DLL a host has loaded, a help file a help window
; has open, which cannot even be moved) is left for later: for all users
; deleted when Windows next starts, per user by a one-time command at the
; next sign-in that names exactly those files. What cannot be left for later
; either is put back and the installation kept, as above. Only then do the
; entry and the shortcut go.

; Sets $R1 to a name for the file $R0 that no file has: $R0.N.old with the
; first free N.
Function un.AsideName
  StrCpy $R2 1
  ${Do}
    StrCpy $R1 "$R0.$R2.old"
    ${IfNot} ${FileExists} $R1
      ${ExitDo}
    ${EndIf}
    IntOp $R2 $R2 + 1
  ${Loop}
FunctionEnd

; Moves slot N, the file FILE of the installation folder, aside (DLL: "x86"
; or "x64" for a DLL, numbered after that folder's older DLLs, "" for any
; other file): $AsideN its new name. In use and not movable: $HeldN 1, it
; stays under its name. Otherwise $Failed names it and $FailedWhy holds
; Windows' error code. Nothing is tried once one has failed.
!macro un.Aside N FILE DLL
  StrCpy $Aside${N} ""
  StrCpy $Held${N} 0
  ${If} $Failed == ""
  ${AndIf} ${FileExists} "$INSTDIR\${FILE}"
    !if "${DLL}" != ""
      StrCpy $R0 "${DLL}"
      Call un.OldFiles
    !else
      StrCpy $R0 "$INSTDIR\${FILE}"
      Call un.AsideName
    !endif
    StrCpy $R0 "$INSTDIR\${FILE}"
    System::Call 'kernel32::MoveFileW(w R0, w R1) i .r0 ?e'
    Pop $1
    ${If} $0 != 0
      StrCpy $Aside${N} $R1
    ${Else}
      Call un.IsInUse
      ${If} $2 == 1
        StrCpy $Held${N} 1
      ${Else}
        StrCpy $Failed $R0
        StrCpy $FailedWhy $1
      ${EndIf}
    ${EndIf}
  ${EndIf}
!macroend

; $2 1 when Windows' error code $1 says another program has the file open.
Function un.IsInUse
  StrCpy $2 0
  ${If} $1 = ${ERROR_SHARING_VIOLATION}
    StrCpy $2 1
  ${ElseIf} $1 = ${ERROR_LOCK_VIOLATION}
    StrCpy $2 1
  ${EndIf}
FunctionEnd

; Slot N back under its name, when it is aside and still there.
!macro un.PutBack N FILE
  ${If} $Aside${N} != ""
    ClearErrors
    Rename $Aside${N} "$INSTDIR\${FILE}"
    ${If} ${Errors}
      DetailPrint "$(CannotRestore) $Aside${N}"
      StrCpy $RestoreFailed 1
    ${EndIf}
    StrCpy $Aside${N} ""
  ${EndIf}
!macroend

; $0 1 when the file $R0 can be deleted now, else 0, without deleting it:
; its delete disposition set and cleared again on a handle opened for
; deletion (a DLL a host has loaded, a file open without delete sharing
; refuse it). Asked for up to five seconds: a regsvr32 that has just ended
; may not have let go of its DLL yet on a busy machine.
Function un.CanDelete
  StrCpy $3 0
  ${Do}
    Call un.CanDeleteNow
    IntOp $3 $3 + 1
    ${If} $0 == 1
    ${OrIf} $3 >= 20
      ${ExitDo}
    ${EndIf}
    Sleep 250
  ${Loop}
FunctionEnd

Function un.CanDeleteNow
  StrCpy $0 0
  ; DELETE, FILE_SHARE_READ | WRITE | DELETE, OPEN_EXISTING
  ; A handle read as a signed number (the setup is a 32-bit program):
  ; INVALID_HANDLE_VALUE is -1.
  System::Call 'kernel32::CreateFileW(w R0, i 0x10000, i 7, p 0, i 3, i 0, p 0) i .r1'
  ${If} $1 != -1
  ${AndIf} $1 != 0
    ; FileDispositionInfo
    System::Call 'kernel32::SetFileInformationByHandle(p r1, i 4, *i 1, i 4) i .r2'
    ${If} $2 != 0
      StrCpy $0 1
      System::Call 'kernel32::SetFileInformationByHandle(p r1, i 4, *i 0, i 4) i .r2'
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p r1)'
  ${EndIf}
FunctionEnd

; What of slot N must be left for later, known before anything is deleted:
; held under its own name, or aside but not deletable now ($HeldN 2).
!macro un.Probe N FILE
  ${If} $Held${N} == 1
    StrCpy $R0 "$INSTDIR\${FILE}"
    Call un.AddLeftover
  ${ElseIf} $Aside${N} != ""
    StrCpy $R0 $Aside${N}
    Call un.CanDelete
    ${If} $0 == 0
      StrCpy $Held${N} 2
      Call un.AddLeftover
    ${EndIf}
  ${EndIf}
!macroend

; Deletes slot N where it was moved, unless it is left for later; one that
; cannot be deleted after all is left for later too.
!macro un.DeleteAside N FILE
  ${If} $Aside${N} != ""
  ${AndIf} $Held${N} == 0
    ClearErrors
    Delete $Aside${N}
    ${If} ${Errors}
      StrCpy $Held${N} 2
      StrCpy $R0 $Aside${N}
      Call un.AddLeftover
    ${Else}
      StrCpy $Aside${N} ""
    ${EndIf}
  ${EndIf}
!macroend

; Per user, the one-time command at the next sign-in that deletes exactly
; the files in $Left, then the folders left empty: written, or $Unscheduled
; says why it cannot be (at most 260 characters). For all users each file
; was given to Windows' next start as it was found (un.AddLeftover).
Function un.Schedule
  StrCpy $LeftScheduled $Left
  ${If} $AllUsers == 1
  ${OrIf} $Left == ""
    Return
  ${EndIf}
  ${GetFileName} $INSTDIR $1
  StrCpy $0 '"$SYSDIR\cmd.exe" /q /c cd /d "$INSTDIR" && (del /f /q$Left & rd x86 & rd x64 & cd .. & rd "$1")'
  StrLen $1 $0
  ${If} $1 < 260
    ClearErrors
    WriteRegStr HKCU "${RUNONCE_KEY}" "tallowen" $0
    ${If} ${Errors}
      StrCpy $Unscheduled "$(CannotWriteRunOnce)"
    ${EndIf}
  ${Else}
    StrCpy $Unscheduled "$(RunOnceTooLong)"
  ${EndIf}
FunctionEnd

; The slots: the program's own files, the uninstaller last.
!macro un.Slots MACRO
  !insertmacro ${MACRO} 1 "x64\tallowen.dll" "x64"
  !insertmacro ${MACRO} 2 "x64\tallowen.chm" ""
  !insertmacro ${MACRO} 3 "x86\tallowen.dll" "x86"
  !insertmacro ${MACRO} 4 "x86\tallowen.chm" ""
  !insertmacro ${MACRO} 5 "LICENSE.txt" ""
  !insertmacro ${MACRO} 6 "uninstall.exe" ""
!macroend
!macro un.PutBackSlot N FILE DLL
  !insertmacro un.PutBack ${N} "${FILE}"
!macroend
!macro un.DeleteSlot N FILE DLL
  !insertmacro un.DeleteAside ${N} "${FILE}"
!macroend
!macro un.ProbeSlot N FILE DLL
  !insertmacro un.Probe ${N} "${FILE}"
!macroend

; The file $R0 of the installation folder, which a running program holds,
; left for later: added to $Left (relative to the folder, for the per-user
; command) and, for all users, its deletion asked of Windows' next start
; (MoveFileEx, allowed to administrators). $Unscheduled names the first that
; cannot be.
Function un.AddLeftover
  DetailPrint "$(LeftForLater) $R0"
  StrLen $0 "$INSTDIR\"
  StrCpy $1 $R0 "" $0
  StrCpy $Left "$Left $1"
  StrCpy $LeftList "$LeftList$\r$\n$R0"
  StrCpy $Leftovers 1
  ${If} $AllUsers == 1
    ; MOVEFILE_DELAY_UNTIL_REBOOT
    System::Call 'kernel32::MoveFileExW(w R0, p 0, i 4) i .r0'
    ${If} $0 == 0
    ${AndIf} $Unscheduled == ""
      StrCpy $Unscheduled $R0
    ${EndIf}
  ${EndIf}
FunctionEnd

; Deletes every file of the folder DIR ("" for the installation folder
; itself) that matches PATTERN; one that cannot be deleted is left for later.
!macro un.DeleteMatching DIR PATTERN
  FindFirst $5 $6 "$INSTDIR${DIR}\${PATTERN}"
  ${DoWhile} $6 != ""
    ClearErrors
    Delete "$INSTDIR${DIR}\$6"
    ${If} ${Errors}
      StrCpy $R0 "$INSTDIR${DIR}\$6"
      Call un.AddLeftover
    ${EndIf}
    FindNext $5 $6
  ${Loop}
  FindClose $5
!macroend

; What earlier runs left in DIR: new files never put in place, old ones
; moved aside.
!macro un.DeleteDebris DIR
  !insertmacro un.DeleteMatching "${DIR}" "tallowen.dll.new"
  !insertmacro un.DeleteMatching "${DIR}" "tallowen.chm.new"
  !insertmacro un.DeleteMatching "${DIR}" "tallowen.dll.old"
  !insertmacro un.DeleteMatching "${DIR}" "tallowen.chm.old"
  !insertmacro un.DeleteMatching "${DIR}" "tallowen.dll.*.old"
  !insertmacro un.DeleteMatching "${DIR}" "tallowen.chm.*.old"
!macroend

; Windows' error code $FailedWhy in words.
Function un.Why
  ${If} $FailedWhy = ${ERROR_ACCESS_DENIED}
    StrCpy $0 $(WhyDenied)
  ${ElseIf} $FailedWhy = ${ERROR_WRITE_PROTECT}
    StrCpy $0 $(WhyDenied)
  ${Else}
    StrCpy $0 "$(WhyError) $FailedWhy"
  ${EndIf}
FunctionEnd

; The installation kept: every slot back under its name, both DLLs
; registered again; stops with MESSAGE and EXIT_CANNOT_REMOVE, the entry and
; the shortcut untouched. (Only ever before any slot is deleted.)
!macro un.KeepInstalled MESSAGE
  !insertmacro un.Slots un.PutBackSlot
  ${If} $AllUsers == 0
    DeleteRegValue HKCU "${RUNONCE_KEY}" "tallowen"
  ${EndIf}
  !insertmacro RegisterAgain
  !insertmacro Fail "${MESSAGE}" ${EXIT_CANNOT_REMOVE}
!macroend

Section "Uninstall"
  StrCpy $Failed ""
  StrCpy $FailedWhy ""
  StrCpy $Left ""
  StrCpy $LeftList ""
  StrCpy $Unscheduled ""
  StrCpy $LeftScheduled ""
  ; Out of the folders that may go: Windows removes no process's working folder.
  SetOutPath "$TEMP"
  ; An earlier command for the next sign-in: this uninstall writes its own.
  ${If} $AllUsers == 0
    DeleteRegValue HKCU "${RUNONCE_KEY}" "tallowen"
  ${EndIf}
  !insertmacro un.Unregister x64
  !insertmacro un.Unregister x86
  !insertmacro un.DeleteDebris "\x64"
  !insertmacro un.DeleteDebris "\x86"
  !insertmacro un.DeleteMatching "" "uninstall.exe.old"
  !insertmacro un.DeleteMatching "" "uninstall.exe.*.old"
  !insertmacro un.DeleteMatching "" "LICENSE.txt.*.old"

  !insertmacro un.Slots un.Aside
  ${If} $Failed != ""
    Call un.Why
    StrCpy $Failed "$(CannotRemove)$\r$\n$Failed$\r$\n($0)"
    !insertmacro un.KeepInstalled $Failed
  ${EndIf}
  ; What must be left for later is known, and left for later, before
  ; anything is deleted; what cannot be keeps the installation whole.
  !insertmacro un.Slots un.ProbeSlot
  Call un.Schedule
  ${If} $Unscheduled != ""
    !insertmacro un.KeepInstalled "$(CannotSchedule)$\r$\n$Unscheduled$\r$\n$LeftList"
  ${EndIf}
  !insertmacro un.Slots un.DeleteSlot

  ${If} $RemoveData == 1
    ; The settings file and the title caches (one hidden profile file per
    ; server).
    !insertmacro un.DeleteMatching "\x64" "tallowen.ini"
    !insertmacro un.DeleteMatching "\x64" "*.dat"
    !insertmacro un.DeleteMatching "\x86" "tallowen.ini"
    !insertmacro un.DeleteMatching "\x86" "*.dat"
  ${EndIf}
  RMDir "$INSTDIR\x64"
  RMDir "$INSTDIR\x86"
  RMDir "$INSTDIR"

  ; More left since (a file that could not be deleted after all, the user's
  ; data in use): the command written again with them. Should it no longer
  ; fit, the program is gone all the same and the message names what stays.
  ${If} $Left != $LeftScheduled
    Call un.Schedule
    ${If} $Unscheduled != ""
      DetailPrint $Unscheduled
      StrCpy $LeftList "$LeftList$\r$\n$\r$\n$Unscheduled"
    ${EndIf}
  ${EndIf}
  ${If} $Leftovers == 1
  ${AndIf} $AllUsers == 1
    RMDir /REBOOTOK "$INSTDIR\x64"
    RMDir /REBOOTOK "$INSTDIR\x86"
    RMDir /REBOOTOK "$INSTDIR"
    SetRebootFlag false
  ${EndIf}

  ${If} $HasEntry == 1
    Delete "$SMPROGRAMS\tallowen\tallowen ヘルプ.lnk"
    Delete "$SMPROGRAMS\tallowen\tallowen Help.lnk"
    RMDir "$SMPROGRAMS\tallowen"
    DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  ${EndIf}

  ${If} $Leftovers == 1
    ${If} $AllUsers == 1
      StrCpy $0 $(UnInUseNote)
    ${Else}
      StrCpy $0 $(UnInUseNoteUser)
    ${EndIf}
    DetailPrint $0
    MessageBox MB_ICONINFORMATION "$0$\r$\n$LeftList" /SD IDOK
    SetErrorLevel ${EXIT_RESTART_HOST}
  ${EndIf}
SectionEnd
