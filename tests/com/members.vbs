' Every member and property of tallowen.extend through VBScript's late binding,
' with result types and failures. Arguments: the board domain, the expected
' HelpFile path. Ends with WScript.Quit <number of failed checks>.
Option Explicit
On Error Resume Next

Dim failures, domain, helpFile
failures = 0
domain = WScript.Arguments(0)
helpFile = WScript.Arguments(1)

Sub Fail(what)
  failures = failures + 1
  WScript.Echo "FAIL " & what
End Sub

Sub Check(what, actual, expected)
  If Err.Number <> 0 Then
    Fail what & ": error " & Err.Number & " " & Err.Description
    Err.Clear
  ElseIf VarType(actual) <> VarType(expected) Then
    Fail what & ": type " & VarType(actual) & ", expected " & VarType(expected)
  ElseIf actual <> expected Then
    Fail what & ": [" & actual & "], expected [" & expected & "]"
  End If
End Sub

Sub CheckError(what, number, description)
  If Err.Number <> number Then
    Fail what & ": error " & Err.Number & " (" & Err.Description & "), expected " & number
  ElseIf Err.Description <> description Then
    Fail what & ": description [" & Err.Description & "]"
  ElseIf Err.Source <> "tallowen.extend" Then
    Fail what & ": source [" & Err.Source & "]"
  End If
  Err.Clear
End Sub

Dim o, o2, i, s, pattern, value
Set o = CreateObject("tallowen.extend")
If Err.Number <> 0 Then
  WScript.Echo "FAIL CreateObject: " & Err.Number & " " & Err.Description
  WScript.Quit 100
End If
pattern = "http://*." & domain & "/*"

' URLList with literals and with variables (passed by reference).
Check "URLList(0)", o.URLList(0), pattern
Check "URLList(1)", o.URLList(1), ""
Check "URLList(10)", o.URLList(10), ""
For i = 0 To 10
  If i = 0 Then Check "URLList(i=0)", o.URLList(i), pattern Else Check "URLList(i=" & i & ")", o.URLList(i), ""
Next
i = 0
s = o.URLList(i)
Check "URLList leaves its index", i, 0
Dim longIndex
longIndex = CLng(0)
Check "URLList(Long variable)", o.URLList(longIndex), pattern
Check "URLList(""0"")", o.URLList("0"), pattern
Check "URLList(0.4)", o.URLList(0.4), pattern
value = o.URLList(11)
CheckError "URLList(11)", 9, "Subscript out of range"
value = o.URLList(-1)
CheckError "URLList(-1)", 9, "Subscript out of range"
i = 11
value = o.URLList(i)
CheckError "URLList(i=11)", 9, "Subscript out of range"
value = o.URLList("abc")
If Err.Number <> 13 Then Fail "URLList(""abc""): error " & Err.Number & ", expected 13"
Err.Clear

' Properties in their initial state, with their types.
Check "Version", o.Version, "1.3.213"
Check "HelpFile", o.HelpFile, helpFile
Check "IsShowForm", o.IsShowForm, False
Check "Charset", o.Charset, CInt(0)
Check "ContentType", o.ContentType, ""
Check "SendTextData", o.SendTextData, ""
Check "FormActionURL", o.FormActionURL, ""
Check "PageTitle", o.PageTitle, ""
Check "ReturnURL", o.ReturnURL, ""

' ChangeURL: thread page URL to dat URL; everything else unchanged.
Dim host
host = "http://news." & domain
Check "ChangeURL thread", o.ChangeURL(host & "/test/read.cgi/news/1100000000/l50"), host & "/news/dat/1100000000.dat"
Check "ChangeURL thread ending at the key", o.ChangeURL(host & "/test/read.cgi/news/1100000000"), host & "/news/dat/1100000000.dat"
Check "ChangeURL without the domain", o.ChangeURL("http://example.com/test/read.cgi/news/1100000000/"), "http://example.com/test/read.cgi/news/1100000000/"
Check "ChangeURL without read.cgi", o.ChangeURL(host & "/news/"), host & "/news/"
Check "ChangeURL ending after read.cgi/", o.ChangeURL(host & "/test/read.cgi/"), host & "/test/read.cgi/"
Check "ChangeURL empty", o.ChangeURL(""), ""

' ChangeAgent: the Monazilla agent for dat URLs of the board service.
Dim dat
dat = host & "/news/dat/1100000000.dat"
Check "ChangeAgent", o.ChangeAgent("", dat, "Monazilla/1.00 (lumbrix/1.0)"), "Monazilla/1.00 (Monazilla/1.00 (lumbrix/1.0))"
Check "ChangeAgent lower case", o.ChangeAgent("", dat, "monazilla"), "Monazilla/1.00 (monazilla)"
Check "ChangeAgent .DAT", o.ChangeAgent("", host & "/news/dat/1100000000.DAT", "Monazilla"), ""
Check "ChangeAgent without Monazilla", o.ChangeAgent("", dat, "Mozilla/4.0"), ""
Check "ChangeAgent other domain", o.ChangeAgent("", "http://example.com/a.dat", "Monazilla"), ""
Check "ChangeAgent empty", o.ChangeAgent("", "", ""), ""

' A second object shares the thread's state.
Set o2 = CreateObject("tallowen.extend")
Check "second object", o2.URLList(0), pattern
Check "second object IsShowForm", o2.IsShowForm, False
Check "first object after second", o.IsShowForm, False

'ShowForm for a page that is no thread page sets IsShowForm and shows
' nothing; creating an object resets it for every object of the thread.
Check "ShowForm without read.cgi", o.ShowForm(0, 0, host & "/news/", ""), False
Check "IsShowForm after ShowForm", o.IsShowForm, True
Check "IsShowForm through the second object", o2.IsShowForm, True
Dim o3
Set o3 = CreateObject("tallowen.extend")
Check "IsShowForm after a new object", o.IsShowForm, False
Check "IsShowForm of the second object after a new object", o2.IsShowForm, False
Check "IsShowForm of the new object", o3.IsShowForm, False

' Unknown members and a missing argument.
value = o.NoSuchMember
If Err.Number <> 438 Then Fail "unknown member: error " & Err.Number & ", expected 438"
Err.Clear
value = o.ChangeURL()
If Err.Number = 0 Then Fail "ChangeURL without its argument did not fail"
Err.Clear

If failures = 0 Then WScript.Echo "members.vbs: all checks passed"
WScript.Quit failures
