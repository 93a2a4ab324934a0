// An out parameter is an object whose `value` receives the string, by name
// and by DISPID; anything else in its place is a clear script error.
var cam = new ActiveXObject("VELOACTIVEX.VeloActiveXCtrl.1");

var response = { value: "left from before" };
assertEqual(cam.GetHTTPResponse(response), 1, "GetHTTPResponse answers 1");
assertEqual(response.value, "", "no request yet: the response is empty and replaces the old value");

var again = {};
assertEqual(cam.gethttpresponse(again), 1, "names are case-insensitive");
assertEqual(again.value, "", "a fresh object gets a value");

var rejected = "";
try { cam.GetHTTPResponse("not an object"); } catch (e) { rejected = String(e); }
assert(rejected.indexOf("GetHTTPResponse") >= 0, "a string in the out place is refused: " + rejected);

var frozen = Object.freeze({ value: "kept" });
var refusedFrozen = false;
try { cam.GetHTTPResponse(frozen); } catch (e) { refusedFrozen = true; }
assert(refusedFrozen, "an object that cannot take the value is reported");
assertEqual(frozen.value, "kept", "and keeps its value");

// Misspelt members are not silently accepted.
var misspelt = "";
try { cam.Protcol = 12; } catch (e) { misspelt = String(e); }
assert(misspelt.indexOf("Protcol") >= 0, "assigning an unknown member names it: " + misspelt);
assertEqual(cam.Protocol, 1, "and changes nothing");
print("out parameter: ok");
