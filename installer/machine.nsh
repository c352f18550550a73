; Which DLLs this machine gets. The x86 DLL always: every Windows that runs
; the setup runs 32-bit hosts. The x64 DLL where 64-bit x86 code runs:
;   native x64 Windows                        the x64 DLL, its failure fails the setup
;   ARM64 Windows with x64 emulation enabled  the x64 DLL if it can be registered;
;                                             otherwise it is left out, the x86 one stays
;   ARM64 Windows without it, 32-bit Windows  no x64 DLL
; The native machine comes from IsWow64Process2 (Windows 10 1709 and later;
; older Windows has no ARM64, so there ${RunningX64} says it), x64 emulation
; from GetMachineTypeAttributes (Windows 11; absent on ARM64 Windows 10,
; which emulates 32-bit x86 only).

!define MACHINE_I386 0x014c
!define MACHINE_AMD64 0x8664
!define MACHINE_ARM64 0xAA64
!define MACHINE_USER_ENABLED 1 ; MACHINE_ATTRIBUTES: runs in user mode

; Puts the native machine in $0 and the AMD64 machine attributes in $1
; ("none" when the system cannot tell them).
!macro MachineCheck
  System::Call 'kernel32::GetCurrentProcess() p .r2'
  StrCpy $0 ""
  ; USHORTs, written into the low half of zeroed 32-bit numbers.
  System::Call 'kernel32::IsWow64Process2(p r2, *i 0 r3, *i 0 r0) i .r4'
  ${If} $4 == "error"
  ${OrIf} $4 == 0
    ${If} ${RunningX64}
      IntFmt $0 "%u" ${MACHINE_AMD64}
    ${Else}
      IntFmt $0 "%u" ${MACHINE_I386}
    ${EndIf}
  ${EndIf}
  StrCpy $1 "none"
  System::Call 'kernel32::GetMachineTypeAttributes(i ${MACHINE_AMD64}, *i 0 r3) i .r4'
  ${If} $4 == 0
    StrCpy $1 $3
  ${EndIf}
!macroend

; From the native machine ($0) and the AMD64 attributes ($1, or "none"): $X64
; 1 when the x64 DLL is installed, $X64Optional 1 when a failure to register
; it leaves it out instead of failing the setup.
Function DecideX64
  StrCpy $X64 0
  StrCpy $X64Optional 0
  IntOp $2 $0 + 0
  ${If} $2 = ${MACHINE_AMD64}
    StrCpy $X64 1
  ${ElseIf} $2 = ${MACHINE_ARM64}
  ${AndIf} $1 != "none"
    IntOp $3 $1 & ${MACHINE_USER_ENABLED}
    ${If} $3 != 0
      StrCpy $X64 1
      StrCpy $X64Optional 1
    ${EndIf}
  ${EndIf}
FunctionEnd
