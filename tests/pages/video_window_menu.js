// The video window's context menu before any camera: none until the page
// enables it, then its one "Fullscreen" item; a left click opens nothing.
function check(ok, what) { if (!ok) { print("FAIL: " + what); exit(1); } }
function click(down, up) { host.mouse(down, 100, 80, 0); host.mouse(up, 100, 80, 0); sleep(50); }

var cam = new ActiveXObject("VELOACTIVEX.VeloActiveXCtrl.1");
sleep(100);
click("rdown", "rup");
check(host.menu() === "", "no menu before EN_MENU_FULLSCREEN, got " + host.menu());
cam.SetAttrInt("EN_MENU_FULLSCREEN", 1);
click("down", "up");
check(host.menu() === "", "a left click opens no menu");
click("rdown", "rup");
check(host.menu() === "32776 Fullscreen", "the menu has its one item, got " + host.menu());
