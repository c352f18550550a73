// Creating tallowen.extend while the host's objects cannot be created: the
// creation itself fails (no half-working object). Ends with WScript.Quit(0)
// when it failed with "ActiveX component can't create object" (429).
try {
  var o = new ActiveXObject("tallowen.extend");
  WScript.Echo("FAIL created an object without the host's objects");
  WScript.Quit(1);
} catch (e) {
  if ((e.number & 0xFFFF) !== 429) {
    WScript.Echo("FAIL error " + (e.number >>> 0).toString(16) + " " + e.description);
    WScript.Quit(1);
  }
}
WScript.Quit(0);
