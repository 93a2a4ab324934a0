#include "control/attribute_keys.h"

#include <cstdlib>
#include <functional>
#include <utility>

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
  FisheyeHandler& fisheye = video->Fisheye();
  if (key == "MODEL") {
    fisheye.Edit([&](FisheyeSettings& f) {
      f.lensVariant = FisheyeLensVariant(value);
      return true;
    });
    return 0;
  }
  if (key == "SENSORMODE") {
    fisheye.Edit([&](FisheyeSettings& f) {
      f.sensorVariant = FisheyeSensorVariant(value);
      return true;
    });
    return 0;
  }
  if (key == "ROTATION") {
    static const char* const kNames[][2] = {{"normal", "NORMAL"}, {"flip", "FLIP"},
                                            {"mirror", "MIRROR"}, {"rotate", "ROTATE"},
                                            {"counterclockwise", "COUNTERCLOCKWISE"},
                                            {"clockwise", "CLOCKWISE"}};
    for (int code = 0; code < 6; ++code) {
      if (value == kNames[code][0] || value == kNames[code][1]) {
        fisheye.Edit([&](FisheyeSettings& f) {
          f.SetOrientation(code);
          return true;
        });
      }
    }
    return 0;
  }
  // Each fisheye key is one edit of the fisheye settings.
  const auto edit = [&](const std::function<void(FisheyeSettings&)>& change) {
    fisheye.Edit([&](FisheyeSettings& f) {
      change(f);
      return true;
    });
    return 0;
  };
  if (key == "FISHEYE_MODE") return fisheye.Edit([&](FisheyeSettings& f) { return f.SetMode(value); }) ? 0 : 1;
  if (key == "FISHEYE_CENTER_CONSTRAIN") return edit([&](FisheyeSettings& f) { f.SetConstraint(value); });
  if (key == "FISHEYE_FOCAL_LENGTH") {
    return edit([&](FisheyeSettings& f) { f.SetFocalLength(std::strtod(value.c_str(), nullptr)); });
  }
  if (key == "FISHEYE_PROJECTION_METHOD") return edit([&](FisheyeSettings& f) { f.SetProjection(value); });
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
  } else {
    // The fisheye keys: one edit of the fisheye settings each.
    using Edit = void (*)(FisheyeSettings&, int32_t);
    static const std::pair<const char*, Edit> kFisheyeKeys[] = {
        {"SHOW_FISHEYE_CALIBRATE",
         [](FisheyeSettings& f, int32_t v) {
           if (v >= 0) f.ShowCalibration(v != 0);
         }},
        {"FISHEYE_ROTATE_BIAS", [](FisheyeSettings& f, int32_t v) { f.SetRotateBias(v); }},
        {"FISHEYE_VIEW_WIDTH", [](FisheyeSettings& f, int32_t v) { f.SetViewWidth(v); }},
        {"FISHEYE_VIEW_HEIGHT", [](FisheyeSettings& f, int32_t v) { f.SetViewHeight(v); }},
        {"FISHEYE_CX", [](FisheyeSettings& f, int32_t v) { f.SetCircleX(v); }},
        {"FISHEYE_CY", [](FisheyeSettings& f, int32_t v) { f.SetCircleY(v); }},
        {"FISHEYE_DIAMETER", [](FisheyeSettings& f, int32_t v) { f.SetDiameter(v); }},
    };
    for (const auto& entry : kFisheyeKeys) {
      if (key != entry.first) continue;
      video->Fisheye().Edit([&](FisheyeSettings& f) {
        entry.second(f, value);
        return true;
      });
    }
  }
  return 1;
}

std::string GetAttrStr(CVeloActiveXDlg& dialog, const std::string& key) {
  CImgDlg* video = dialog.VideoWindow();
  if (video == nullptr) return {};
  if (key == "VIEWER_VERSION") return kViewerVersion;
  const FisheyeCircle circle = video->Fisheye().Settings().circle;
  if (key == "FISHEYE_CALIBRATE_CX") return std::to_string(circle.x);
  if (key == "FISHEYE_CALIBRATE_CY") return std::to_string(circle.y);
  if (key == "FISHEYE_CALIBRATE_DIAMETER") return std::to_string(circle.diameter);
  return {};
}

}  // namespace velo
