' Convert through COM on the three kinds of downloaded files, in the work
' folder given as the first argument; the board domain is the second. Writes
' what the host would read after each call into results.txt (one line per
' call: name, result and its type, PageTitle, ContentType, Charset and its
' type, ReturnURL, tab-separated) for the test driver to compare. Failing
' calls write their error number and description instead of the result.
Option Explicit
On Error Resume Next

Dim folder, domain, fso, out, o, o2, host, threadUrl, failures
folder = WScript.Arguments(0)
domain = WScript.Arguments(1)
host = "http://news." & domain
threadUrl = host & "/test/read.cgi/news/1100000000/"
failures = 0

Set fso = CreateObject("Scripting.FileSystemObject")
Set out = fso.CreateTextFile(folder & "\results.txt", True, True)
Set o = CreateObject("tallowen.extend")
If Err.Number <> 0 Then
  WScript.Echo "FAIL CreateObject: " & Err.Number & " " & Err.Description
  WScript.Quit 100
End If

Sub Record(name, obj, result)
  Dim t : t = vbTab
  If Err.Number <> 0 Then
    out.WriteLine name & t & "error " & Err.Number & t & Err.Description & t & Err.Source
    Err.Clear
  Else
    out.WriteLine name & t & result & t & VarType(result) & t & obj.PageTitle & t & _
        obj.ContentType & t & obj.Charset & t & VarType(obj.Charset) & t & obj.ReturnURL
  End If
End Sub

Dim r
r = o.Convert(4660, folder & "\thread.dat", threadUrl, host & "/news/dat/1100000000.dat", "", "")
Record "dat", o, r
' A second object sees the state the first one left.
Set o2 = CreateObject("tallowen.extend")
Record "dat seen by a second object", o2, r
r = o2.Convert(4660, folder & "\thread2.dat", threadUrl, host & "/news/dat/1100000000.dat", "ref", "ctx")
Record "dat again", o2, r
r = o.Convert(4660, folder & "\thread_page.html", threadUrl & "l50", threadUrl & "l50", "", "")
Record "thread page", o, r
r = o.Convert(4660, folder & "\subback.html", host & "/news/subback.html", host & "/news/subback.html", "", "")
Record "thread list", o, r
r = o.Convert(4660, folder & "\other.txt", host & "/news/", host & "/test/bbs.cgi", "", "")
Record "no kind", o, r
r = o.Convert(4660, folder & "\missing.dat", threadUrl, host & "/news/dat/1100000000.dat", "", "")
Record "missing file", o, r
r = o.Convert(0, "", "", "", "", "")
Record "empty arguments", o, r
r = o.Convert(4660, folder & "\empty.dat", threadUrl, host & "/news/dat/1100000000.dat", "", "")
Record "empty dat", o, r

out.Close
WScript.Quit 0
