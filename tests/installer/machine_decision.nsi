; The setup's decisions as pure functions of what it reads from Windows, for
; a table of machines in one run: /TABLE=FILE /OUT=FILE. Each line of the
; table is a case, its fields separated by "|" ("-" for an empty one); each
; line of the output the answer to the case of the same line.
;   machine|NATIVE|ATTRIBUTES   the choice of DLLs for the native machine and
;                               the AMD64 machine attributes (a number, or
;                               "none") as the setup would get them
;   machine|this                the same, asking this machine
;     answer: 10 * X64 + X64Optional
;   kind|HKLM|HKCU|FOLDER|REG32|REG64|X86|X64
;                               the uninstaller's kind (installer/kind.nsh):
;                               the folders the entries name, its own folder,
;                               the DLLs the machine's registration names in
;                               either view, its own DLLs (short forms)
;     answer: 10 * AllUsers + HasEntry
Unicode true
RequestExecutionLevel user
SilentInstall silent
OutFile "${OUTFILE}"

!include LogicLib.nsh
!include FileFunc.nsh
!include TextFunc.nsh
!include x64.nsh

Var X64
Var X64Optional
Var AllUsers
Var HasEntry
!include "${SOURCE}/installer/machine.nsh"
!include "${SOURCE}/installer/kind.nsh"
!insertmacro UninstallKindFunctions ""

; The next field of $5 into $6 ("-" read as ""), $5 keeping the rest.
Function NextField
  StrCpy $7 0
  ${Do}
    StrCpy $8 $5 1 $7
    ${If} $8 == "|"
      ${ExitDo}
    ${EndIf}
    ${If} $8 == ""
      ${ExitDo}
    ${EndIf}
    IntOp $7 $7 + 1
  ${Loop}
  StrCpy $6 ""
  ${If} $7 > 0
    StrCpy $6 $5 $7
  ${EndIf}
  IntOp $7 $7 + 1
  StrCpy $5 $5 "" $7
  ${If} $6 == "-"
    StrCpy $6 ""
  ${EndIf}
FunctionEnd

Section
  ${GetParameters} $R0
  ${GetOptions} $R0 "/TABLE=" $R1
  ${GetOptions} $R0 "/OUT=" $R2
  FileOpen $9 $R1 r
  FileOpen $R3 $R2 w
  ${Do}
    ClearErrors
    FileRead $9 $5
    ${If} ${Errors}
      ${ExitDo}
    ${EndIf}
    ; The line without its end.
    ${TrimNewLines} $5 $5
    Call NextField
    ${If} $6 == "machine"
      Call NextField
      ${If} $6 == "this"
        !insertmacro MachineCheck
      ${Else}
        StrCpy $0 $6
        Call NextField
        StrCpy $1 $6
      ${EndIf}
      Call DecideX64
      IntOp $2 $X64 * 10
      IntOp $2 $2 + $X64Optional
    ${ElseIf} $6 == "kind"
      Call NextField
      StrCpy $0 $6
      Call NextField
      StrCpy $1 $6
      Call NextField
      StrCpy $2 $6
      Call NextField
      StrCpy $3 $6
      Call NextField
      StrCpy $4 $6
      Call NextField
      StrCpy $R4 $6
      Call NextField
      StrCpy $R5 $6
      Call UninstallKind
      IntOp $2 $AllUsers * 10
      IntOp $2 $2 + $HasEntry
    ${Else}
      StrCpy $2 "bad case"
    ${EndIf}
    FileWrite $R3 "$2$\r$\n"
  ${Loop}
  FileClose $9
  FileClose $R3
SectionEnd
