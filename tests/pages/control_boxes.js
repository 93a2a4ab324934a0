// Controls placed in boxes of the page window, before any camera: each covers
// its box and nothing else, a box can be moved and given up again, a boxed
// control keeps its place when the window is resized, a right click opens
// the menu of the control under the pointer only, and a box the page gets
// wrong is refused with an error, not taken.
var P = "VELOACTIVEX.VeloActiveXCtrl.1";
var PAGE = 0xffffff;
function hex(p) { return "0x" + ("000000" + p.toString(16)).slice(-6); }
function shows(x, y, colour, what) { assertEqual(hex(host.pixel(x, y)), hex(colour), what); }
function refused(f, what) {
  var error = null;
  try { f(); } catch (e) { error = String(e); }
  assert(error !== null, what + " was taken");
  return error;
}

var a = new ActiveXObject(P, {x: 10, y: 20, width: 200, height: 100});
var b = new ActiveXObject(P, {x: 300, y: 200, width: 100, height: 80});
sleep(200);
var INSIDE = host.pixel(110, 70);
assert(INSIDE !== PAGE && INSIDE >= 0, "the first control covers its box");
shows(350, 240, INSIDE, "the second control covers its box");
shows(5, 5, PAGE, "the page left of and above the first box");
shows(250, 150, PAGE, "the page between the boxes");
shows(450, 300, PAGE, "the page right of and below the second box");

// The menu of the control under the pointer.
b.SetAttrInt("EN_MENU_FULLSCREEN", 1);
host.mouse("rdown", 110, 70, 0); host.mouse("rup", 110, 70, 0); sleep(50);
assertEqual(host.menu(), "", "the first control has no menu enabled");
host.mouse("rdown", 350, 240, 0); host.mouse("rup", 350, 240, 0); sleep(50);
assertEqual(host.menu(), "32776 Fullscreen", "the second control's menu");

// Moved, then back to filling the window; a boxed control ignores a resize.
host.place(a, {x: 400, y: 20, width: 100, height: 100});
sleep(100);
shows(110, 70, PAGE, "the first control left its old box");
shows(450, 70, INSIDE, "the first control in its new box");
host.resize(500, 400);
sleep(100);
shows(450, 70, INSIDE, "a boxed control keeps its box through a resize");
shows(250, 150, PAGE, "and covers nothing else");
host.place(a);
sleep(100);
shows(250, 150, INSIDE, "without a box the control fills the window");

// Boxes the page gets wrong.
var withGetter = {x: 0, y: 0, height: 10};
Object.defineProperty(withGetter, "width", {get: function () { throw new Error("no width here"); }});
var cases = [
  [function () { new ActiveXObject(P, "0,0,10,10"); }, "a string box"],
  [function () { new ActiveXObject(P, {x: 0, y: 0, width: 0, height: 10}); }, "a box without area"],
  [function () { new ActiveXObject(P, {x: 0, y: 0, width: 10}); }, "a box without a height"],
  [function () { new ActiveXObject(P, {x: 0.5, y: 0, width: 10, height: 10}); }, "a fraction"],
  [function () { new ActiveXObject(P, {x: 0, y: 0, width: 1e12, height: 10}); }, "a huge width"],
  [function () { new ActiveXObject(P, {x: NaN, y: 0, width: 10, height: 10}); }, "NaN"],
  [function () { host.place(a, withGetter); }, "a getter that throws"],
  [function () { host.place({}, {x: 0, y: 0, width: 10, height: 10}); }, "placing what is not a control"],
];
for (var i = 0; i < cases.length; i++) refused(cases[i][0], cases[i][1]);
assert(refused(cases[6][0], "getter").indexOf("no width here") >= 0, "the getter's error is named");
shows(250, 150, INSIDE, "the controls are as they were");
