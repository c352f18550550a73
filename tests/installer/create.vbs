' Creates tallowen.extend and prints its Version and HelpFile, one a line;
' exits 1 with the error when creation fails (an uncaught error would exit 0).
On Error Resume Next
Set o = CreateObject("tallowen.extend")
If Err.Number <> 0 Then
  WScript.Echo "CreateObject failed: " & Err.Number & " " & Err.Description
  WScript.Quit 1
End If
WScript.Echo o.Version
WScript.Echo o.HelpFile
If Err.Number <> 0 Then
  WScript.Echo "member call failed: " & Err.Number & " " & Err.Description
  WScript.Quit 1
End If
WScript.Quit 0
