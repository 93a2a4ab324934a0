// waitFor answers as soon as its condition holds and false once its bound has
// passed, with the UI running meanwhile; host.readFile sees a file written
// during the page (a screenshot here) and answers null for one that is not
// there.
function refused(f) {
  try { f(); } catch (e) { return true; }
  return false;
}

var calls = 0;
var started = Date.now();
assert(waitFor(function () { return ++calls === 3; }, 5000, 10), "a condition that comes to hold");
assertEqual(calls, 3, "the condition is asked until it holds, no longer");
assert(Date.now() - started < 2000, "the wait ends when the condition holds, not at the bound");

started = Date.now();
assertEqual(waitFor(function () { return false; }, 300), false, "a condition that never holds");
var waited = Date.now() - started;
assert(waited >= 300 && waited < 3000, "the wait lasts its bound: " + waited + " ms");

assert(waitFor(function () { return true; }, 0), "a condition that holds at once needs no time");
assert(refused(function () { waitFor(function () { return true; }); }), "a wait without a bound is refused");
assert(refused(function () { waitFor(true, 100); }), "a condition that is not a function is refused");

// The page window is painted while the page waits (the page colour shows).
assert(waitFor(function () { return host.pixel(5, 5) === 0xffffff; }, 2000), "the window painted");

assertEqual(host.readFile("host_wait_for_missing.txt"), null, "a missing file");
assert(refused(function () { host.readFile(); }), "readFile needs a path");
host.screenshot("host_wait_for.bmp");
var shot = host.readFile("host_wait_for.bmp");
assertEqual(typeof shot, "string", "a binary file reads as a string");
assertEqual(shot.slice(0, 2), "BM", "a file written during the page is read");
assertEqual(shot.length, 14 + 40 + 640 * 480 * 3, "a byte a character");
assertEqual(host.pixel(0, 0), 0xffffff, "the page is white");
assertEqual(shot.charCodeAt(14 + 40), 0xff, "a byte above 0x7f reads as itself");
print("waitFor: ok");
