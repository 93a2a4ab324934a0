// Four cameras, two by two, each in its quarter of the window.
//
//   velo-host --size 1280x720 examples/wall.js
//
// Only the first camera's sound plays. When the window is resized the
// quarters follow it; each camera's outcome is printed when it changes.

var P = "VELOACTIVEX.VeloActiveXCtrl.1";
var cameras = [
  "rtsp://192.0.2.11/stream",
  "rtsp://192.0.2.12/stream",
  "rtsp://192.0.2.13/stream",
  "rtsp://192.0.2.14/stream",
];

var cams = [];
var said = [];
for (var i = 0; i < cameras.length; i++) {
  cams.push(new ActiveXObject(P, host.cell(2, 2, i)));  // quarter i, row by row
  if (i > 0) cams[i].Mute(1);
  cams[i].Play(cameras[i], 12);
  said.push("");
}

var size = host.cell(1, 1, 0);
while (true) {
  sleep(500);
  var now = host.cell(1, 1, 0);
  if (now.width != size.width || now.height != size.height) {
    size = now;
    for (var i = 0; i < cams.length; i++) host.place(cams[i], host.cell(2, 2, i));
  }
  for (var i = 0; i < cams.length; i++) {
    var outcome = cams[i].GetAttrStr("LINK_OUTCOME");
    if (outcome != said[i]) {
      said[i] = outcome;
      print(cameras[i] + ": " + outcome);
    }
  }
}
