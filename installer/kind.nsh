; Which kind of installation an uninstaller removes: for all users or per
; user, and whether an entry of the installed programs names its folder. A
; function of what the uninstaller reads, so that a table test can give it
; any machine (tests/installer/machine_decision.nsi).
;
; Every condition here tests one thing: LogicLib joins ${AndIf} and ${OrIf}
; from left to right without precedence, so a mixed chain is written as
; nested ${If}s instead.
;
; Inputs, each a path in its short form, "" where there is none:
;   $0   the folder named by the entry for all users (HKLM)
;   $1   the folder named by the entry of the current user (HKCU)
;   $2   the uninstaller's own folder
;   $3   the DLL that the machine's class registration names, 32-bit view
;   $4   the same, 64-bit view
;   $R4  this folder's x86 DLL ("" when it is missing)
;   $R5  this folder's x64 DLL ("" when it is missing)
; Outputs: $AllUsers 1 for an installation for all users, else 0; $HasEntry 1
; when an entry names the folder, else 0.
;   - the user's own entry names the folder: per user, with its entry;
;   - else the entry for all users names it: for all users, with its entry;
;   - else (an abandoned copy, or its entry gone): for all users only when
;     the machine's registration, in either view, names one of the DLLs
;     that are in the folder; a DLL that is missing matches nothing.

!macro UninstallKindFunctions UN
; $R6 1 when $R7 is not "" and names one of the folder's DLLs ($R4, $R5).
Function ${UN}NamesOwnDll
  StrCpy $R6 0
  ${If} $R7 != ""
    ${If} $R7 == $R4
      StrCpy $R6 1
    ${ElseIf} $R7 == $R5
      StrCpy $R6 1
    ${EndIf}
  ${EndIf}
FunctionEnd

Function ${UN}UninstallKind
  StrCpy $AllUsers 0
  StrCpy $HasEntry 0
  ; Which entries name the folder (an empty path names nothing).
  StrCpy $R8 0
  StrCpy $R9 0
  ${If} $2 != ""
    ${If} $0 == $2
      StrCpy $R8 1
    ${EndIf}
    ${If} $1 == $2
      StrCpy $R9 1
    ${EndIf}
  ${EndIf}
  ${If} $R9 == 1
    StrCpy $HasEntry 1
  ${ElseIf} $R8 == 1
    StrCpy $AllUsers 1
    StrCpy $HasEntry 1
  ${Else}
    StrCpy $R7 $3
    Call ${UN}NamesOwnDll
    ${If} $R6 == 0
      StrCpy $R7 $4
      Call ${UN}NamesOwnDll
    ${EndIf}
    StrCpy $AllUsers $R6
  ${EndIf}
FunctionEnd
!macroend
