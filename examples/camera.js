// One camera: a privacy mask, a snapshot and a ten-second recording.
//
//   velo-host examples/camera.js
//
// The snapshot and the recording go into the folder velo-host was started in.

var cam = new ActiveXObject("VELOACTIVEX.VeloActiveXCtrl.1");
cam.SetAttrStr("USER", "viewer");
cam.SetAttrStr("PASS", "s3cret pass");
cam.SetAttrInt("EN_JPEGCAPTURE_POPUP", 0);  // no file manager after the snapshot
cam.Play("rtsp://192.0.2.10/stream", 12);   // H.264, RTP inside the RTSP connection

// Play answers at once; the camera is reached meanwhile. LINK_OUTCOME says
// when its pictures come, or why they will not.
waitFor(function () { return cam.GetAttrStr("LINK_OUTCOME") != "connecting"; }, 20000);
var outcome = cam.GetAttrStr("LINK_OUTCOME");
if (outcome != "playing") {
  print("the camera does not play: " + outcome);
  exit(3);
}

// A mask over the top-left quarter, in opaque black: cells of an 80 x 60
// grid that covers the picture whatever its size.
cam.SetClientMaskColor(0, 0, 0, 1.0);
cam.AddClientMask("corner", 0, 0, 40, 30);

// The snapshot is written with the next picture; the recording's name gets
// the next free number (clip001.avi, clip002.avi, ...).
cam.JpegCapture(".", "snapshot.jpg");
cam.Record(1, ".", "clip.avi");
sleep(10000);
cam.Record(0, "", "");
print("saved snapshot.jpg and recorded ten seconds into clip0NN.avi");

// The camera stays on until the window is closed.
while (true) sleep(1000);
