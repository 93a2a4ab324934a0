// A PTZ camera steered with the mouse.
//
//   velo-host examples/ptz.js
//
// Hold the left button on the picture: the camera turns towards the pointer,
// faster the farther it is from the centre, and stops when the button is let
// go. The wheel zooms in and out. The commands go to the camera's PTZ CGI
// (http://192.0.2.10/cgi-bin/com/ptz.cgi) with the same user name and
// password as the stream.

var cam = new ActiveXObject("VELOACTIVEX.VeloActiveXCtrl.1");
cam.SetAttrStr("USER", "viewer");
cam.SetAttrStr("PASS", "s3cret pass");
cam.SetAttrStr("PTZ_MODE", "PTZ");  // the camera's own motors
cam.SetAttrInt("EN_PT", 1);         // pan and tilt with the button held
cam.SetAttrInt("EN_ZOOM", 1);       // zoom with the wheel
cam.Play("rtsp://192.0.2.10/stream", 12);

while (true) sleep(1000);
