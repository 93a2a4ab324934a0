// Changing Protocol while streaming reconnects on the new type's own path; a
// bare address takes the type's default path.
function check(ok, what) { if (!ok) { print("FAIL: " + what); exit(1); } }

var cam = new ActiveXObject("VELOACTIVEX.VeloActiveXCtrl.1");
cam.Protocol = 2;
check(cam.Protocol === 2, "Protocol set while stopped");
check(cam.Start("10.0.0.5/video.cgi") === 0, "Start with a custom path");
cam.Protocol = 12;
check(cam.VideoFormat === 12, "VideoFormat after Protocol = 12");
cam.Protocol = "13";
check(cam.Protocol === 13, "a numeric string converts");
check(cam.Stop() === 0, "Stop");
check(cam.Play("[fe80::1]:554/", 17) === 0, "Play with a bracketed IPv6 address");
check(cam.Protocol === 17, "the type of Play stays");
print("control protocol: ok");
