#include "control/attribute_keys.h"

#include <cstdlib>
#include <functional>
#include <utility>

#include "control/velo_dialog.h"
#include "dialogs/motion_state_bar_dlg.h"
#include "dialogs/motion_state_dlg.h"
#include "view/face_layer.h"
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
  // The camera the page says it shows: it chooses the block board, the
  // fisheye lens and sensor variants and (with the PTZ queue) the PTZ mode.
  FisheyeHandler& fisheye = video->Fisheye();
  BlockLayer& blocks = video->Blocks();
  using Field = BlockLayer::CameraField;
  static const std::pair<const char*, Field> kCameraKeys[] = {{"MODEL", Field::kModel},
                                                              {"SENSOR", Field::kSensor},
                                                              {"SENSORMODE", Field::kSensorMode},
                                                              {"WEBVERSION", Field::kWebVersion},
                                                              {"BRAND", Field::kBrand}};
  for (const auto& [name, field] : kCameraKeys) {
    if (key != name) continue;
    if (field == Field::kBrand) link.EditActive([&](ConnectionSettings& settings) { settings.brand = value; });
    blocks.SetCameraField(field, value);
    if (field == Field::kModel || field == Field::kWebVersion || field == Field::kBrand) {
      video->Ptz().UpdateMode(blocks.Camera().model);
    }
    if (field == Field::kModel) {
      fisheye.Edit([&](FisheyeSettings& f) {
        f.lensVariant = FisheyeLensVariant(value);
        return true;
      });
    } else if (field == Field::kSensorMode) {
      fisheye.Edit([&](FisheyeSettings& f) {
        f.sensorVariant = FisheyeSensorVariant(value);
        return true;
      });
    } else if (field == Field::kBrand) {
      video->RefreshMotionBrand();
    }
    return 0;
  }
  if (key == "MOTIONDLG") {
    // "BAR" docks the bar (made once); anything else leaves a bar in place.
    dialog.SetMotionStyleBar(value == "BAR");
    if (value == "BAR") dialog.EnsureMotionBar();
    return 0;
  }
  if (key == "FACEINFOPATH") {
    video->Faces().Open(ParseEventStreamAddress(value));
    return 0;
  }
  if (key == "MOTIONTEXT") {
    video->MotionWindow().SetMessage(value);
    return 0;
  }
  if (key == "MOTIONDLGTITLE") {
    video->MotionWindow().SetTitleText(value);
    return 0;
  }
  if (key == "BLOCK_STYLE") {
    blocks.SetDialogStyle(value == "DLG");
    return 0;
  }
  if (key == "DZOOM") {
    blocks.SetZoom(std::strtod(value.c_str(), nullptr));
    return 0;
  }
  if (key == "ROTATION") {
    // The block board and the fisheye views follow the same orientation; a
    // name not in the list keeps the one in force, applied again.
    static const char* const kNames[][2] = {{"normal", "NORMAL"}, {"flip", "FLIP"},
                                            {"mirror", "MIRROR"}, {"rotate", "ROTATE"},
                                            {"counterclockwise", "COUNTERCLOCKWISE"},
                                            {"clockwise", "CLOCKWISE"}};
    int code = fisheye.Settings().orientation;
    for (int i = 0; i < 6; ++i) {
      if (value == kNames[i][0] || value == kNames[i][1]) code = i;
    }
    blocks.SetRotation(code);
    fisheye.Edit([&](FisheyeSettings& f) {
      f.SetOrientation(code);
      return true;
    });
    return 0;
  }
  PtzHandler& ptz = video->Ptz();
  if (key == "PTZ_MODE") {
    ptz.SetModeName(value);
    ptz.UpdateMode(blocks.Camera().model);
    return 0;
  }
  if (key == "PTZ_CMD_STREAM_NAME") {
    ptz.Queue().SetStreamOverride(value);
    return 1;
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
    ptz.Queue().SetUser(value);
    link.EditActive([&](ConnectionSettings& settings) { settings.user = value; });
    return 1;
  }
  if (key == "PASS") {
    ptz.Queue().SetPassword(value);
    link.EditActive([&](ConnectionSettings& settings) { settings.password = value; });
    return 1;
  }
  return 1;
}

namespace {

// The page's own grid for setting blocks, in the board's field order.
int BoardParamIndex(const std::string& key) {
  static const char* const kKeys[] = {"BLOCK_BOARD_GX",      "BLOCK_BOARD_GY",      "BLOCK_BOARD_SX",
                                      "BLOCK_BOARD_SY",      "BLOCK_BOARD_OFFSETX", "BLOCK_BOARD_OFFSETY",
                                      "BLOCK_BOARD_DATAGW",  "BLOCK_BOARD_DATAGH"};
  for (int i = 0; i < 8; ++i) {
    if (key == kKeys[i]) return i;
  }
  return -1;
}

}  // namespace

int32_t SetAttrInt(CVeloActiveXDlg& dialog, const std::string& key, int32_t value) {
  CImgDlg* video = dialog.VideoWindow();
  if (video == nullptr) return 1;
  IPCameraLink& link = dialog.Link();
  const bool on = value != 0;
  const bool port = value > 0 && value <= 65535;
  PtzHandler& ptz = video->Ptz();
  if (key == "HTTPPORT") {
    if (port) ptz.Queue().SetHttpPort(value);
    if (port) link.EditActive([&](ConnectionSettings& s) { s.httpPort = static_cast<uint16_t>(value); });
  } else if (key == "HTTPSPORT") {
    if (port) ptz.Queue().SetHttpsPort(value);
    if (port) link.EditActive([&](ConnectionSettings& s) { s.httpsPort = static_cast<uint16_t>(value); });
  } else if (key == "HTTPAUDIOPORT") {
    if (value > 0) link.EditActive([&](ConnectionSettings& s) { s.httpAudioPort = value; });
  } else if (key == "EN_HTTPS") {
    ptz.Queue().SetUseHttps(value);
    link.EditActive([&](ConnectionSettings& s) { s.useHttps = on; });
  } else if (key == "EN_PT") {
    ptz.SetPanTiltAllowed(value);
  } else if (key == "EN_CENTER") {
    ptz.SetCentreAllowed(value);
  } else if (key == "EN_CENTER_ZOOM") {
    ptz.SetAreaZoomAllowed(value);
  } else if (key == "EN_ZOOM") {
    ptz.SetZoomEnabled(value);
  } else if (key == "EN_STREAMING_SSL") {
    link.EditActive([&](ConnectionSettings& s) { s.streamingSsl = on; });
  } else if (key == "TLS_ACCEPT_UNTRUSTED") {
    ptz.Queue().SetTlsAcceptUntrusted(on);
    link.EditActive([&](ConnectionSettings& s) { s.tlsAcceptUntrusted = on; });
  } else if (key == "EN_VIDEO") {
    // A running session follows these two at once (multicast drops the
    // disabled media; the window stops counting missing pictures).
    link.Live().SetVideoEnabled(on);
  } else if (key == "EN_AUDIO") {
    link.Live().SetAudioEnabled(on);
  } else if (key == "CTL_SPEAKER_VOLUME" || key == "CTL_MIC_VOLUME") {
    video->ShowVolume(key == "CTL_SPEAKER_VOLUME", on);
  } else if (key == "SHOW_EZOOM_DLG") {
    video->ShowEZoom(on);
  } else if (key == "EN_STREAMING_INFO") {
    link.EditActive([&](ConnectionSettings& s) { s.streamingInfo = on; });
  } else if (key == "LOCAL_BUFFER_TIME") {
    // Taken by the next connection attempt (a running one keeps its own).
    link.EditActive([&](ConnectionSettings& s) { s.playoutDelay = value; });
  } else if (key == "BORDER_WIDTH") {
    dialog.SetBorderWidth(value);
  } else if (key == "BGCOLOR") {
    // The page writes 0xRRGGBB; the bar paints with 0x00BBGGRR.
    const uint32_t rgb = static_cast<uint32_t>(value);
    dialog.SetBackColour((rgb & 0xFF00) | ((rgb >> 16) & 0xFF) | ((rgb << 16) & 0xFFFFFF));
  } else if (key == "SETTINGBLOCK_FONT_SIZE") {
    video->Blocks().SetFontSize(value);
  } else if (key == "EN_JPEGCAPTURE_POPUP") {
    if (value >= 0) video->SetCapturePopup(on);
  } else if (key == "EN_MENU_FULLSCREEN") {
    video->SetMenuEnabled(on);
  } else if (key == "SHOW_FACE_INFO") {
    video->Faces().SetShown(on);
  } else if (const int index = BoardParamIndex(key); index >= 0) {
    video->Blocks().SetBoardParam(index, value);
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
  if (key == "LINK_OUTCOME") {
    // "playing", "unreachable", "refused 404", ...: the status follows a refusal.
    int32_t status = 0;
    const LinkOutcome outcome = dialog.Link().Outcome(&status);
    std::string text = LinkOutcomeName(outcome);
    if (status != 0) text += " " + std::to_string(status);
    return text;
  }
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
