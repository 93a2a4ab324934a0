// The dispatch numbering: every member's DISPID is its position in the
// control's table, by name and when called by number through host.invoke.
var cam = new ActiveXObject("VELOACTIVEX.VeloActiveXCtrl.1");

var names = [
  "Start", "Stop", "Play", "Mic", "Mute", "JpegCapture", "FullScreen", "SendHttpRequest",
  "GetHttpReqStatus", "GetHTTPResponse", "Record", "SetAttrInt", "FishEyeCalibrate", "GetAttrStr",
  "Multicast", "Sync", "VideoFormat", "AudioFormat", "RecodingSize", "Protocol", "SetAttrStr",
  "AddClientMask", "RemoveClientMask", "SetClientMaskColor", "AddMotionByName", "RemoveMotionByName",
  "GetMotionPointByName", "AddRoi", "RemoveRoi", "GetRoiPoint", "AddSettingBlock", "RemoveSettingBlock",
  "RemoveSelectedSettingBlock", "GetSettingBlockPoint", "SetBlockAttrStr", "AddMotion", "RemoveMotion",
  "GetMotionPoint", "AdjustMotion", "ShowMotionState", "CloseMotionState", "StartMotion", "AddMask",
  "RemoveMask", "GetMaskPoint", "SelectFolder", "SetDeinterlace"
];
assertEqual(names.length, 47, "the table has 47 members");
for (var i = 0; i < names.length; i++) {
  assertEqual(host.dispid(cam, names[i]), i + 1, "DISPID of " + names[i]);
  assertEqual(host.dispid(cam, names[i].toUpperCase()), i + 1, "DISPID of " + names[i] + " in capitals");
}
assertEqual(host.dispid(cam, "NoSuchMember"), -1, "an unknown name has no DISPID");

// Calls by number reach the member of that number.
assertEqual(host.invoke(cam, 2, "method"), 0, "2 Stop");
assertEqual(host.invoke(cam, 3, "method", "127.0.0.1", 11), -1, "3 Play refuses type 11");
assertEqual(host.invoke(cam, 12, "method", "BORDER_WIDTH", 3), 1, "12 SetAttrInt answers 1");
host.invoke(cam, 15, "put", 7);
assertEqual(host.invoke(cam, 15, "get"), 7, "15 Multicast keeps what was put");
assertEqual(cam.Multicast, 7, "the same member by name");
assertEqual(host.invoke(cam, 16, "get"), 11, "16 Sync");
host.invoke(cam, 20, "put", 12);
assertEqual(host.invoke(cam, 20, "get"), 12, "20 Protocol");
assertEqual(host.invoke(cam, 17, "get"), 12, "17 VideoFormat follows Protocol");
assertEqual(host.invoke(cam, 18, "get"), 11, "18 AudioFormat");
assertEqual(host.invoke(cam, 19, "get"), 11, "19 RecodingSize");
var out = {};
assertEqual(host.invoke(cam, 10, "method", out), 1, "10 GetHTTPResponse");
assertEqual(typeof out.value, "string", "10 fills its out parameter");

// Numbers outside the table are refused with a script error, not a crash.
var refusals = [[0, "method"], [48, "method"], [-1, "get"], [1000000, "put"]];
for (var j = 0; j < refusals.length; j++) {
  var refused = false;
  try { host.invoke(cam, refusals[j][0], refusals[j][1], 1); } catch (e) { refused = true; }
  assert(refused, "DISPID " + refusals[j][0] + " is refused");
}
print("dispatch numbering: ok");
