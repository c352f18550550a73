; The setup program of tallowen: both DLLs with the help file beside each,
; registered per user (the default, no administrator rights) or machine-wide,
; an uninstaller and an entry in the list of installed programs.
;
; makensis -DVERSION=1.3.0.213 -DPUBLISHER=... -DDLL_X86=... -DDLL_X64=...
;          -DCHM=... -DOUTFILE=... tallowen.nsi
;
; Exit codes: 0 done, 1 cancelled, 2 failed, 3 machine-wide without
; administrator rights, 3010 done but a DLL was in use (the running host keeps
; the old one until it is restarted).

Unicode true
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include x64.nsh
!include nsDialogs.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\tallowen"
!define EXIT_FAILED 2
!define EXIT_NEEDS_ADMIN 3
!define EXIT_RESTART_HOST 3010

Name "tallowen"
OutFile "${OUTFILE}"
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

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_WELCOME
Page custom ModePageShow ModePageLeave
!insertmacro MUI_PAGE_DIRECTORY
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
!macro CheckAdmin
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 == "Admin"
    StrCpy $IsAdmin 1
  ${Else}
    StrCpy $IsAdmin 0
  ${EndIf}
!macroend

; The shell folders, the registry root of SHCTX and the installation folder of
; the chosen mode: /D= first, then the folder of an installation of the same
; mode (upgraded in place), then the mode's default.
Function ApplyMode
  ${If} $AllUsers == 1
    SetShellVarContext all
    ${If} ${RunningX64}
      StrCpy $1 "$PROGRAMFILES64\tallowen"
    ${Else}
      StrCpy $1 "$PROGRAMFILES\tallowen"
    ${EndIf}
  ${Else}
    SetShellVarContext current
    StrCpy $1 "$LOCALAPPDATA\Programs\tallowen"
  ${EndIf}
  ReadRegStr $0 SHCTX "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $CustomDir != ""
    StrCpy $INSTDIR $CustomDir
  ${ElseIf} $0 != ""
    StrCpy $INSTDIR $0
  ${Else}
    StrCpy $INSTDIR $1
  ${EndIf}
FunctionEnd

Function .onInit
  StrCpy $CustomDir $INSTDIR
  StrCpy $InUse 0
  !insertmacro CheckAdmin
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/ALLUSERS" $R1
  ${If} ${Errors}
    StrCpy $AllUsers 0
    ; Offered again as it was: only a machine-wide installation exists.
    ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 == ""
    ${AndIf} $1 != ""
    ${AndIf} $IsAdmin == 1
      StrCpy $AllUsers 1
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
FunctionEnd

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
FunctionEnd

; Stops the installation with a message and an exit code.
!macro Fail MESSAGE
  DetailPrint "${MESSAGE}"
  MessageBox MB_ICONSTOP "${MESSAGE}" /SD IDOK
  SetErrorLevel ${EXIT_FAILED}
  Abort
!macroend

; regsvr32 of the DLL's own bitness, per user or machine-wide.
; DIR: the folder of the DLL; UNDO: "" or "/u".
!macro Regsvr32 DIR UNDO
  ${If} $AllUsers == 1
    StrCpy $R8 ""
  ${Else}
    StrCpy $R8 "/n /i:user"
  ${EndIf}
  ${If} "${DIR}" == "x64"
    ${DisableX64FSRedirection}
    ExecWait '"$SYSDIR\regsvr32.exe" /s ${UNDO} $R8 "$INSTDIR\x64\tallowen.dll"' $R9
    ${EnableX64FSRedirection}
  ${Else}
    ; A 32-bit process's system folder is the 32-bit one (SysWOW64).
    ExecWait '"$SYSDIR\regsvr32.exe" /s ${UNDO} $R8 "$INSTDIR\x86\tallowen.dll"' $R9
  ${EndIf}
!macroend

; Moves the installed DLL of DIR aside so that the new one can take its name.
; A DLL loaded by a running host cannot be deleted but can be renamed; the
; host keeps the old copy until it ends. Sets $R9 to 1 when it could do
; neither; sets InUse when the copy is left to a running host.
!macro MoveAside DIR
  StrCpy $R9 0
  ${If} ${FileExists} "$INSTDIR\${DIR}\tallowen.dll"
    ClearErrors
    Delete "$INSTDIR\${DIR}\tallowen.dll"
    ${If} ${Errors}
      ClearErrors
      Rename "$INSTDIR\${DIR}\tallowen.dll" "$INSTDIR\${DIR}\tallowen.dll.old"
      ${If} ${Errors}
        StrCpy $R9 1
      ${Else}
        StrCpy $InUse 1
        Delete /REBOOTOK "$INSTDIR\${DIR}\tallowen.dll.old"
      ${EndIf}
    ${EndIf}
  ${EndIf}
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

Section "tallowen"
  SetOutPath "$INSTDIR"
  ; Copies left to a host by an earlier run, now free.
  Delete "$INSTDIR\x86\tallowen.dll.old"
  Delete "$INSTDIR\x64\tallowen.dll.old"

  ; Both new DLLs first, under a name of their own: nothing installed is
  ; touched until every new file is on the disk.
  ClearErrors
  SetOutPath "$INSTDIR\x86"
  File "/oname=tallowen.dll.new" "${DLL_X86}"
  ${If} ${RunningX64}
    SetOutPath "$INSTDIR\x64"
    File "/oname=tallowen.dll.new" "${DLL_X64}"
  ${EndIf}
  ${If} ${Errors}
    Delete "$INSTDIR\x86\tallowen.dll.new"
    Delete "$INSTDIR\x64\tallowen.dll.new"
    !insertmacro Fail $(CannotWrite)
  ${EndIf}

  ; Then the old pair aside and the new pair in; if an old DLL can be
  ; neither removed nor renamed, the other one is put back as it was.
  !insertmacro MoveAside x86
  ${If} $R9 == 1
    Delete "$INSTDIR\x86\tallowen.dll.new"
    Delete "$INSTDIR\x64\tallowen.dll.new"
    !insertmacro Fail $(CannotReplace)
  ${EndIf}
  ${If} ${RunningX64}
    !insertmacro MoveAside x64
    ${If} $R9 == 1
      ${If} ${FileExists} "$INSTDIR\x86\tallowen.dll.old"
        Rename "$INSTDIR\x86\tallowen.dll.old" "$INSTDIR\x86\tallowen.dll"
      ${EndIf}
      Delete "$INSTDIR\x86\tallowen.dll.new"
      Delete "$INSTDIR\x64\tallowen.dll.new"
      !insertmacro Fail $(CannotReplace)
    ${EndIf}
    Rename "$INSTDIR\x64\tallowen.dll.new" "$INSTDIR\x64\tallowen.dll"
  ${EndIf}
  Rename "$INSTDIR\x86\tallowen.dll.new" "$INSTDIR\x86\tallowen.dll"

  ; The help file beside each DLL (HelpFile names it there). An open help
  ; window keeps the old one until the next installation.
  SetOverwrite try
  SetOutPath "$INSTDIR\x86"
  File "${CHM}"
  ${If} ${RunningX64}
    SetOutPath "$INSTDIR\x64"
    File "${CHM}"
  ${EndIf}
  SetOverwrite on

  !insertmacro Regsvr32 x86 ""
  ${If} $R9 != 0
    !insertmacro Fail "$(CannotRegister) $INSTDIR\x86\tallowen.dll ($R9)"
  ${EndIf}
  ${If} ${RunningX64}
    !insertmacro Regsvr32 x64 ""
    ${If} $R9 != 0
      !insertmacro Fail "$(CannotRegister) $INSTDIR\x64\tallowen.dll ($R9)"
    ${EndIf}
  ${EndIf}

  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "$SMPROGRAMS\tallowen"
  CreateShortcut "$SMPROGRAMS\tallowen\$(HelpShortcut).lnk" "$INSTDIR\x86\tallowen.chm"

  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "tallowen"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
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
  IntOp $R7 $R7 + 1023
  IntOp $R7 $R7 / 1024
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $R7

  ${If} $InUse == 1
    DetailPrint $(InUseNote)
    MessageBox MB_ICONINFORMATION $(InUseNote) /SD IDOK
    SetErrorLevel ${EXIT_RESTART_HOST}
  ${EndIf}
SectionEnd

; The uninstaller works in the mode whose entry names its folder, the paths
; compared in their short form (_?= may give either).
Function un.onInit
  StrCpy $InUse 0
  StrCpy $AllUsers 0
  GetFullPathName /SHORT $2 $INSTDIR
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
    GetFullPathName /SHORT $0 $0
  ${EndIf}
  ReadRegStr $1 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $1 != ""
    GetFullPathName /SHORT $1 $1
  ${EndIf}
  ${If} $0 == $2
  ${AndIf} $1 != $2
    StrCpy $AllUsers 1
    !insertmacro CheckAdmin
    ${If} $IsAdmin != 1
      MessageBox MB_ICONSTOP $(NeedsAdmin) /SD IDOK
      SetErrorLevel ${EXIT_NEEDS_ADMIN}
      Quit
    ${EndIf}
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/REMOVEDATA" $R1
  ${If} ${Errors}
    StrCpy $RemoveData 0
  ${Else}
    StrCpy $RemoveData 1
  ${EndIf}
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

; Removes the program's files of DIR; a DLL still loaded by a running host
; goes when Windows next starts (machine-wide) or at the next installation.
!macro un.RemoveFolder DIR
  ${If} ${FileExists} "$INSTDIR\${DIR}\tallowen.dll"
    !insertmacro Regsvr32 ${DIR} "/u"
    ${If} $R9 != 0
      DetailPrint "$(CannotUnregister) $INSTDIR\${DIR}\tallowen.dll ($R9)"
    ${EndIf}
  ${EndIf}
  ${ForEach} $2 1 3 + 1
    ${If} $2 == 1
      StrCpy $3 "tallowen.dll"
    ${ElseIf} $2 == 2
      StrCpy $3 "tallowen.dll.old"
    ${Else}
      StrCpy $3 "tallowen.dll.new"
    ${EndIf}
    ${If} ${FileExists} "$INSTDIR\${DIR}\$3"
      ClearErrors
      Delete "$INSTDIR\${DIR}\$3"
      ${If} ${Errors}
        StrCpy $InUse 1
        Delete /REBOOTOK "$INSTDIR\${DIR}\$3"
      ${EndIf}
    ${EndIf}
  ${Next}
  Delete "$INSTDIR\${DIR}\tallowen.chm"
  ${If} $RemoveData == 1
    Delete "$INSTDIR\${DIR}\tallowen.ini"
    ; The title caches: one hidden profile file per server.
    Delete "$INSTDIR\${DIR}\*.dat"
  ${EndIf}
  RMDir "$INSTDIR\${DIR}"
!macroend

Section "Uninstall"
  !insertmacro un.RemoveFolder x64
  !insertmacro un.RemoveFolder x86
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"

  Delete "$SMPROGRAMS\tallowen\tallowen ヘルプ.lnk"
  Delete "$SMPROGRAMS\tallowen\tallowen Help.lnk"
  RMDir "$SMPROGRAMS\tallowen"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"

  ${If} $InUse == 1
    DetailPrint $(UnInUseNote)
    MessageBox MB_ICONINFORMATION $(UnInUseNote) /SD IDOK
    SetErrorLevel ${EXIT_RESTART_HOST}
  ${EndIf}
SectionEnd
