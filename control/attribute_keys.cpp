#include "control/attribute_keys.h"

#include <cstdlib>

#include "control/velo_dialog.h"
#include "view/fisheye_view_manager.h"
#include "view/frame_painter.h"

namespace velo {

int32_t SetAttrStr(CVeloActiveXDlg& dialog, const std::string& key, const std::string& value) {
  CImgDlg* video = dialog.VideoWindow();
  if (video == nullptr) return 1;
  IPCameraLink& link = dialog.Link();
  if (key == "DISPLAYMODE") {
    if (value == "STRETCH") {
      video->SetDisplayMode(kDisplayStretch);
    } else if (value == "REALSIZE") {
      video->SetDisplayMode(kDisplayRealSize);
    } else {
      return 1;
    }
    return 0;
  }
  // The camera's model, sensor mode and orientation as far as the fisheye
  // views need them (the PTZ mode, the block board and the display join here).
  if (key == "MODEL") {
    video->SetFisheyeLensVariant(FisheyeLensVariant(value));
    return 0;
  }
  if (key == "SENSORMODE") {
    video->SetFisheyeSensorVariant(FisheyeSensorVariant(value));
    return 0;
  }
  if (key == "ROTATION") {
    static const char* const kNames[][2] = {{"normal", "NORMAL"}, {"flip", "FLIP"},
                                            {"mirror", "MIRROR"}, {"rotate", "ROTATE"},
                                            {"counterclockwise", "COUNTERCLOCKWISE"},
                                            {"clockwise", "CLOCKWISE"}};
    for (int code = 0; code < 6; ++code) {
      if (value == kNames[code][0] || value == kNames[code][1]) video->SetFisheyeOrientation(code);
    }
    return 0;
  }
  if (key == "FISHEYE_MODE") return video->SetFisheyeMode(value);
  if (key == "FISHEYE_CENTER_CONSTRAIN") {
    video->SetFisheyeConstraint(value);
    return 0;
  }
  if (key == "FISHEYE_FOCAL_LENGTH") {
    video->SetFisheyeFocalLength(std::strtod(value.c_str(), nullptr));
    return 0;
  }
  if (key == "FISHEYE_PROJECTION_METHOD") {
    video->SetFisheyeProjection(value);
    return 0;
  }
  if (key == "USER") {
    link.EditActive([&](ConnectionSettings& settings) { settings.user = value; });
    return 1;
  }
  if (key == "PASS") {
    link.EditActive([&](ConnectionSettings& settings) { settings.password = value; });
    return 1;
  }
  return 1;
}

int32_t SetAttrInt(CVeloActiveXDlg& dialog, const std::string& key, int32_t value) {
  CImgDlg* video = dialog.VideoWindow();
  if (video == nullptr) return 1;
  IPCameraLink& link = dialog.Link();
  const bool on = value != 0;
  const bool port = value > 0 && value <= 65535;
  if (key == "HTTPPORT") {
    if (port) link.EditActive([&](ConnectionSettings& s) { s.httpPort = static_cast<uint16_t>(value); });
  } else if (key == "HTTPSPORT") {
    if (port) link.EditActive([&](ConnectionSettings& s) { s.httpsPort = static_cast<uint16_t>(value); });
  } else if (key == "HTTPAUDIOPORT") {
    if (value > 0) link.EditActive([&](ConnectionSettings& s) { s.httpAudioPort = value; });
  } else if (key == "EN_HTTPS") {
    link.EditActive([&](ConnectionSettings& s) { s.useHttps = on; });
  } else if (key == "EN_STREAMING_SSL") {
    link.EditActive([&](ConnectionSettings& s) { s.streamingSsl = on; });
  } else if (key == "EN_VIDEO") {
    // A running session follows these two at once (multicast drops the
    // disabled media; the window stops counting missing pictures).
    link.Live().SetVideoEnabled(on);
  } else if (key == "EN_AUDIO") {
    link.Live().SetAudioEnabled(on);
  } else if (key == "EN_STREAMING_INFO") {
    link.EditActive([&](ConnectionSettings& s) { s.streamingInfo = on; });
  } else if (key == "LOCAL_BUFFER_TIME") {
    // Taken by the next session; a running one keeps its buffer time.
    link.EditActive([&](ConnectionSettings& s) { s.playoutDelay = value; });
  } else if (key == "BORDER_WIDTH") {
    dialog.SetBorderWidth(value);
  } else if (key == "EN_JPEGCAPTURE_POPUP") {
    if (value >= 0) video->SetCapturePopup(on);
  } else if (key == "EN_MENU_FULLSCREEN") {
    video->SetMenuEnabled(on);
  } else if (key == "SHOW_FISHEYE_CALIBRATE") {
    if (value >= 0) video->SetShowFisheyeCalibration(on);
  } else if (key == "FISHEYE_ROTATE_BIAS") {
    video->SetFisheyeRotateBias(value);
  } else if (key == "FISHEYE_VIEW_WIDTH") {
    video->SetFisheyeViewWidth(value);
  } else if (key == "FISHEYE_VIEW_HEIGHT") {
    video->SetFisheyeViewHeight(value);
  } else if (key == "FISHEYE_CX") {
    video->SetFisheyeCircleX(value);
  } else if (key == "FISHEYE_CY") {
    video->SetFisheyeCircleY(value);
  } else if (key == "FISHEYE_DIAMETER") {
    video->SetFisheyeDiameter(value);
  }
  return 1;
}

std::string GetAttrStr(CVeloActiveXDlg& dialog, const std::string& key) {
  CImgDlg* video = dialog.VideoWindow();
  if (video == nullptr) return {};
  if (key == "VIEWER_VERSION") return kViewerVersion;
  if (key == "FISHEYE_CALIBRATE_CX") return std::to_string(video->FisheyeCalibration().x);
  if (key == "FISHEYE_CALIBRATE_CY") return std::to_string(video->FisheyeCalibration().y);
  if (key == "FISHEYE_CALIBRATE_DIAMETER") return std::to_string(video->FisheyeCalibration().diameter);
  return {};
}

}  // namespace velo
