// The control's return codes as a page sees them before any camera answers.
function check(ok, what) { if (!ok) { print("FAIL: " + what); exit(1); } }

var cam = new ActiveXObject("VELOACTIVEX.VeloActiveXCtrl.1");

// Start, Stop, Play.
check(cam.Stop() === 0, "Stop without Start is 0");
check(cam.Start("rtsp://127.0.0.1:8554/live.sdp") === 0, "Start is 0");
check(cam.Start("rtsp://127.0.0.1:8554/other") === -1, "a second Start is refused");
check(cam.Stop() === 0, "Stop is 0");
var refused = [3, 11, 16, 20, -1];
for (var i = 0; i < refused.length; i++) {
  check(cam.Play("127.0.0.1", refused[i]) === -1, "Play refuses type " + refused[i]);
}
check(cam.Protocol === 1, "refused Play leaves the type at 1, got " + cam.Protocol);
check(cam.Play("127.0.0.1", 12) === 0, "Play with type 12 is 0");
check(cam.Protocol === 12 && cam.VideoFormat === 12, "VideoFormat follows Protocol");
cam.Stop();

// Talk-back and mute before any session: the active type is still the first one (1).
check(cam.Mic(1) === 0, "Mic before a session");
check(cam.Mute(true) === 0, "Mute before a session");
check(cam.Mic(false) === 0, "Mic off");

// Constant properties.
check(cam.Sync === 11 && cam.AudioFormat === 11 && cam.RecodingSize === 11, "constant properties read 11");
cam.Sync = 5;
check(cam.Sync === 11, "Sync ignores writes");
cam.Multicast = 3;
check(cam.Multicast === 3, "Multicast is stored");

// Without a session.
check(cam.JpegCapture("/nonexistent-folder", "a.jpg") === 1, "JpegCapture without a session is 1");
check(cam.Record(1, "/tmp", "a.avi") === -1, "Record without a session is -1");

// Attribute keys, once the control is shown (the video window exists).
check(cam.SetAttrStr("DISPLAYMODE", "REALSIZE") === 0, "DISPLAYMODE REALSIZE answers 0");
check(cam.SetAttrStr("DISPLAYMODE", "stretch") === 1, "keys and values are case-sensitive");
check(cam.SetAttrStr("NO_SUCH_KEY", "x") === 1, "an unknown key answers 1");
check(cam.SetAttrInt("HTTPPORT", 0) === 1, "SetAttrInt always answers 1");
check(cam.GetAttrStr("VIEWER_VERSION") === "1.18.21", "VIEWER_VERSION, got " + cam.GetAttrStr("VIEWER_VERSION"));
check(cam.GetAttrStr("viewer_version") === "", "GetAttrStr of an unknown key is empty");
// Overlay shapes, once the video window exists.
check(cam.RemoveClientMask("m") === 1, "RemoveClientMask answers 1 even for a missing mask");
check(cam.AddMotion(0, 0, 10, 10) === 1, "AddMotion answers 1");
check(cam.GetMotionPoint(5, 0) === -1, "a block that does not exist reads -1");
check(cam.RemoveMotion() === 1, "RemoveMotion answers 1");

// An out parameter.
var r = { value: "stale" };
check(cam.GetHTTPResponse(r) === 1, "GetHTTPResponse answers 1");
check(r.value === "", "the response is empty before any request");

check(host.messages() === "" || host.messages().length === 0, "no message box was shown");
print("control codes: ok");
