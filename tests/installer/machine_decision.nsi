; The setup's choice of DLLs for a machine, with a stand-in for the machine
; check: /NATIVE=n /ATTRIBUTES=n|none give the native machine and the AMD64
; machine attributes as the setup would get them from Windows; without them
; it asks this machine. Exit code: 10 * X64 + X64Optional.
Unicode true
RequestExecutionLevel user
SilentInstall silent
OutFile "${OUTFILE}"

!include LogicLib.nsh
!include FileFunc.nsh
!include x64.nsh

Var X64
Var X64Optional
!include "${SOURCE}/installer/machine.nsh"

Section
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/NATIVE=" $0
  ${If} ${Errors}
    !insertmacro MachineCheck
  ${Else}
    ${GetOptions} $R0 "/ATTRIBUTES=" $1
  ${EndIf}
  Call DecideX64
  IntOp $2 $X64 * 10
  IntOp $2 $2 + $X64Optional
  SetErrorLevel $2
SectionEnd
