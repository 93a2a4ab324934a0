// The script of examples/camera.html: starts the cameras the page embeds,
// then says how each one plays whenever that changes, checking every second.

var lastOutcome = {};

function startCameras() {
  for (var id in cameras) {
    var cam = document.getElementById(id);
    cam.SetAttrStr("USER", "viewer");
    cam.SetAttrStr("PASS", "s3cret pass");
    cam.Start(cameras[id]);  // with the type its <param name="Protocol"> set
  }
  setInterval(reportOutcomes, 1000);
}

function reportOutcomes() {
  for (var id in cameras) {
    var outcome = document.getElementById(id).GetAttrStr("LINK_OUTCOME");
    if (outcome !== lastOutcome[id]) {
      print(id + " (type " + window[id].Protocol + "): " + outcome);
      lastOutcome[id] = outcome;
    }
  }
}
