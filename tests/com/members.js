// The members of tallowen.extend through JScript: result types, by-value
// index, failures as exceptions with number and description.
// Arguments: the board domain. Ends with WScript.Quit(<failed checks>).
var failures = 0;
var domain = WScript.Arguments(0);

function fail(what) {
  failures++;
  WScript.Echo("FAIL " + what);
}

function check(what, f, expected) {
  try {
    var actual = f();
    if (typeof actual !== typeof expected) fail(what + ": type " + typeof actual);
    else if (actual !== expected) fail(what + ": [" + actual + "], expected [" + expected + "]");
  } catch (e) {
    fail(what + ": error " + (e.number & 0xFFFF) + " " + e.description);
  }
}

function checkError(what, f, number, description) {
  try {
    f();
    fail(what + ": no error");
  } catch (e) {
    if ((e.number & 0xFFFF) !== number || (e.number >>> 16) !== 0x800A)
      fail(what + ": error " + e.number.toString(16));
    else if (e.description !== description) fail(what + ": description [" + e.description + "]");
  }
}

var o;
try {
  o = new ActiveXObject("tallowen.extend");
} catch (e) {
  WScript.Echo("FAIL new ActiveXObject: " + e.number.toString(16) + " " + e.description);
  WScript.Quit(100);
}
var pattern = "http://*." + domain + "/*";
var host = "http://news." + domain;

check("URLList(0)", function () { return o.URLList(0); }, pattern);
check("URLList(10)", function () { return o.URLList(10); }, "");
var i = 0;
check("URLList(i)", function () { return o.URLList(i); }, pattern);
check("URLList leaves its index", function () { return i; }, 0);
checkError("URLList(11)", function () { return o.URLList(11); }, 9, "Subscript out of range");
checkError("URLList(-1)", function () { return o.URLList(-1); }, 9, "Subscript out of range");
check("Version", function () { return o.Version; }, "1.3.213");
check("IsShowForm", function () { return o.IsShowForm; }, false);
check("Charset", function () { return o.Charset; }, 0);
check("ContentType", function () { return o.ContentType; }, "");
check("SendTextData", function () { return o.SendTextData; }, "");
check("FormActionURL", function () { return o.FormActionURL; }, "");
check("PageTitle", function () { return o.PageTitle; }, "");
check("ReturnURL", function () { return o.ReturnURL; }, "");
check("HelpFile ends with the help file", function () {
  return /\\tallowen\.chm$/.test(o.HelpFile);
}, true);
check("ChangeURL", function () {
  return o.ChangeURL(host + "/test/read.cgi/news/1100000000/");
}, host + "/news/dat/1100000000.dat");
check("ChangeURL unchanged", function () { return o.ChangeURL("http://example.com/"); },
      "http://example.com/");
check("ChangeAgent", function () {
  return o.ChangeAgent("", host + "/news/dat/1100000000.dat", "Monazilla/1.00");
}, "Monazilla/1.00 (Monazilla/1.00)");
check("ChangeAgent .DAT", function () {
  return o.ChangeAgent("", host + "/news/dat/1100000000.DAT", "Monazilla/1.00");
}, "");

var o2 = new ActiveXObject("tallowen.extend");
check("second object", function () { return o2.URLList(0); }, pattern);

if (failures === 0) WScript.Echo("members.js: all checks passed");
WScript.Quit(failures);
