#include "control/attribute_keys.h"

#include <cstdlib>
#include <iterator>
#include <string>

#include "control/velo_dialog.h"
#include "dialogs/motion_state_dlg.h"
#include "view/face_layer.h"
#include "view/fisheye_view_manager.h"
#include "view/frame_painter.h"

namespace velo {

namespace {

using Type = AttributeType;
using Field = BlockLayer::CameraField;

// --- the owners' edits, one shape each ---

// The camera link's page settings: every session reads them from there (an
// RTSP session again at each connection attempt), and so do the window's PTZ
// commands, event streams and brand behaviour.
template <class Edit>
void EditPage(AttributeCall& c, Edit&& edit) {
  c.dialog.Link().EditActive(edit);
}

template <std::string ConnectionSettings::*Text>
bool PageText(AttributeCall& c) {
  EditPage(c, [&](ConnectionSettings& s) { s.*Text = c.text; });
  return true;
}

template <bool ConnectionSettings::*Switch>
bool PageSwitch(AttributeCall& c) {
  EditPage(c, [&](ConnectionSettings& s) { s.*Switch = c.number != 0; });
  return true;
}

// A 16-bit port; anything else changes nothing.
template <uint16_t ConnectionSettings::*Port>
bool PagePort(AttributeCall& c) {
  if (c.number > 0 && c.number <= 65535) {
    EditPage(c, [&](ConnectionSettings& s) { s.*Port = static_cast<uint16_t>(c.number); });
  }
  return true;
}

// One edit of the fisheye settings; the edit makes the fisheye controller
// where the setting asks for one.
template <class Change>
void EditFisheye(AttributeCall& c, Change&& change) {
  c.video->Fisheye().Edit([&](FisheyeSettings& f) {
    change(f);
    return true;
  });
}

template <void (FisheyeSettings::*Set)(int)>
bool FisheyeNumber(AttributeCall& c) {
  EditFisheye(c, [&](FisheyeSettings& f) { (f.*Set)(c.number); });
  return true;
}

template <void (FisheyeSettings::*Set)(const std::string&)>
bool FisheyeText(AttributeCall& c) {
  EditFisheye(c, [&](FisheyeSettings& f) { (f.*Set)(c.text); });
  return true;
}

// The page's PTZ switches; the handler ignores negative values.
template <void (PtzHandler::*Set)(int32_t)>
bool PtzSwitch(AttributeCall& c) {
  (c.video->Ptz().*Set)(c.number);
  return true;
}

// The page's own grid for setting blocks, in the board's field order.
template <int Index>
bool BoardParam(AttributeCall& c) {
  c.video->Blocks().SetBoardParam(Index, c.number);
  return true;
}

// --- the keys with steps of their own ---

// The camera's identity chooses the board profile (each field set here);
// the model also the default PTZ mode and the fisheye lens, the sensor mode
// the fisheye sensor variant.
template <Field Which>
bool CameraField(AttributeCall& c) {
  c.video->Blocks().SetCameraField(Which, c.text);
  return true;
}

bool Model(AttributeCall& c) {
  CameraField<Field::kModel>(c);
  c.video->Ptz().UpdateMode(c.text);
  EditFisheye(c, [&](FisheyeSettings& f) { f.lensVariant = FisheyeLensVariant(c.text); });
  return true;
}

bool SensorMode(AttributeCall& c) {
  CameraField<Field::kSensorMode>(c);
  EditFisheye(c, [&](FisheyeSettings& f) { f.sensorVariant = FisheyeSensorVariant(c.text); });
  return true;
}

// The brand is the link's page setting (talk-back reads it there too); the
// windows that depend on it read it when they need it, and an open motion
// window takes its place for it now.
bool Brand(AttributeCall& c) {
  PageText<&ConnectionSettings::brand>(c);
  c.video->RefreshMotionBrand();
  return true;
}

bool PtzMode(AttributeCall& c) {
  c.video->Ptz().SetModeName(c.text);
  c.video->Ptz().UpdateMode(c.video->Blocks().Camera().model);
  return true;
}

bool DisplayMode(AttributeCall& c) {
  if (c.text == "STRETCH") {
    c.video->SetDisplayMode(kDisplayStretch);
  } else if (c.text == "REALSIZE") {
    c.video->SetDisplayMode(kDisplayRealSize);
  } else {
    return false;
  }
  return true;
}

// The block board and the fisheye views follow the same orientation; a name
// not in the list keeps the one in force, applied again.
bool Rotation(AttributeCall& c) {
  static const char* const kNames[][2] = {{"normal", "NORMAL"},   {"flip", "FLIP"},
                                          {"mirror", "MIRROR"},   {"rotate", "ROTATE"},
                                          {"counterclockwise", "COUNTERCLOCKWISE"},
                                          {"clockwise", "CLOCKWISE"}};
  int code = c.video->Fisheye().Settings().orientation;
  for (int i = 0; i < 6; ++i) {
    if (c.text == kNames[i][0] || c.text == kNames[i][1]) code = i;
  }
  c.video->Blocks().SetRotation(code);
  EditFisheye(c, [&](FisheyeSettings& f) { f.SetOrientation(code); });
  return true;
}

// Answered as taken only when a fisheye controller exists afterwards.
bool FisheyeMode(AttributeCall& c) {
  return c.video->Fisheye().Edit([&](FisheyeSettings& f) { return f.SetMode(c.text); });
}

// "BAR" docks the bar (made once); anything else leaves a bar in place.
bool MotionDialog(AttributeCall& c) {
  c.dialog.SetMotionStyleBar(c.text == "BAR");
  if (c.text == "BAR") c.dialog.EnsureMotionBar();
  return true;
}

// The page writes 0xRRGGBB; the bar paints with 0x00BBGGRR.
bool BackColour(AttributeCall& c) {
  const uint32_t rgb = static_cast<uint32_t>(c.number);
  c.dialog.SetBackColour((rgb & 0xFF00) | ((rgb >> 16) & 0xFF) | ((rgb << 16) & 0xFFFFFF));
  return true;
}

// "playing", "unreachable", "refused 404", ...: the status follows a refusal.
bool LinkOutcomeText(AttributeCall& c) {
  int32_t status = 0;
  const LinkOutcome outcome = c.dialog.Link().Outcome(&status);
  c.answer = LinkOutcomeName(outcome);
  if (status != 0) c.answer += " " + std::to_string(status);
  return true;
}

// "1920x1080": the stream's picture as last drawn, in its own pixels; ""
// before the first one. A container lays the control out by it (a viewer
// keeping the picture's aspect).
bool PictureSize(AttributeCall& c) {
  const ViewGeometry geometry = c.video->State().Geometry();
  if (geometry.sourceWidth > 0 && geometry.sourceHeight > 0) {
    c.answer = std::to_string(geometry.sourceWidth) + "x" + std::to_string(geometry.sourceHeight);
  }
  return true;
}

// The name of the video codec shown ("H.264", "H.265", ...); empty when the
// connection type has no video.
bool VideoCodecText(AttributeCall& c) {
  const VideoCodecDescriptor* row = FindVideoCodec(c.dialog.Link().ShownCodec());
  c.answer = row != nullptr ? std::string(row->name) : std::string();
  return true;
}

// The table: the page's keys for SetAttrStr, SetAttrInt and GetAttrStr, in
// the order they are compared.
constexpr AttributeKey kAttributeKeys[] = {
    // SetAttrStr
    {"MODEL", Type::kText, 0, Model},
    {"SENSOR", Type::kText, 0, CameraField<Field::kSensor>},
    {"SENSORMODE", Type::kText, 0, SensorMode},
    {"WEBVERSION", Type::kText, 0, CameraField<Field::kWebVersion>},
    {"BRAND", Type::kText, 0, Brand},
    {"MOTIONDLG", Type::kText, 0, MotionDialog},
    {"BLOCK_STYLE", Type::kText, 0,
     [](AttributeCall& c) {
       c.video->Blocks().SetDialogStyle(c.text == "DLG");
       return true;
     }},
    {"FACEINFOPATH", Type::kText, 0,
     [](AttributeCall& c) {
       c.video->Faces().Open(ParseEventStreamAddress(c.text));
       return true;
     }},
    {"MOTIONTEXT", Type::kText, 0,
     [](AttributeCall& c) {
       c.video->MotionWindow().SetMessage(c.text);
       return true;
     }},
    {"MOTIONDLGTITLE", Type::kText, 0,
     [](AttributeCall& c) {
       c.video->MotionWindow().SetTitleText(c.text);
       return true;
     }},
    {"DZOOM", Type::kText, 0,
     [](AttributeCall& c) {
       c.video->Blocks().SetZoom(std::strtod(c.text.c_str(), nullptr));
       return true;
     }},
    {"ROTATION", Type::kText, 0, Rotation},
    {"DISPLAYMODE", Type::kText, 0, DisplayMode},
    {"FISHEYE_MODE", Type::kText, 0, FisheyeMode},
    {"PTZ_MODE", Type::kText, 0, PtzMode},
    {"PTZ_CMD_STREAM_NAME", Type::kText, 1,
     [](AttributeCall& c) {
       c.video->Ptz().Queue().SetStreamOverride(c.text);
       return true;
     }},
    {"FISHEYE_CENTER_CONSTRAIN", Type::kText, 0, FisheyeText<&FisheyeSettings::SetConstraint>},
    {"FISHEYE_FOCAL_LENGTH", Type::kText, 0,
     [](AttributeCall& c) {
       EditFisheye(c, [&](FisheyeSettings& f) { f.SetFocalLength(std::strtod(c.text.c_str(), nullptr)); });
       return true;
     }},
    {"FISHEYE_PROJECTION_METHOD", Type::kText, 0, FisheyeText<&FisheyeSettings::SetProjection>},
    {"USER", Type::kText, 1, PageText<&ConnectionSettings::user>},
    {"PASS", Type::kText, 1, PageText<&ConnectionSettings::password>},

    // SetAttrInt
    {"EN_PT", Type::kNumber, 1, PtzSwitch<&PtzHandler::SetPanTiltAllowed>},
    {"EN_CENTER", Type::kNumber, 1, PtzSwitch<&PtzHandler::SetCentreAllowed>},
    {"EN_CENTER_ZOOM", Type::kNumber, 1, PtzSwitch<&PtzHandler::SetAreaZoomAllowed>},
    {"EN_ZOOM", Type::kNumber, 1, PtzSwitch<&PtzHandler::SetZoomEnabled>},
    {"EN_JPEGCAPTURE_POPUP", Type::kNumber, 1,
     [](AttributeCall& c) {
       if (c.number >= 0) c.video->SetCapturePopup(c.number != 0);
       return true;
     }},
    {"SHOW_FISHEYE_CALIBRATE", Type::kNumber, 1,
     [](AttributeCall& c) {
       if (c.number >= 0) EditFisheye(c, [&](FisheyeSettings& f) { f.ShowCalibration(c.number != 0); });
       return true;
     }},
    {"SHOW_FACE_INFO", Type::kNumber, 1,
     [](AttributeCall& c) {
       c.video->Faces().SetShown(c.number != 0);
       return true;
     }},
    {"CTL_MIC_VOLUME", Type::kNumber, 1,
     [](AttributeCall& c) {
       c.video->ShowVolume(false, c.number != 0);
       return true;
     }},
    {"CTL_SPEAKER_VOLUME", Type::kNumber, 1,
     [](AttributeCall& c) {
       c.video->ShowVolume(true, c.number != 0);
       return true;
     }},
    {"SHOW_EZOOM_DLG", Type::kNumber, 1,
     [](AttributeCall& c) {
       c.video->ShowEZoom(c.number != 0);
       return true;
     }},
    {"HTTPPORT", Type::kNumber, 1, PagePort<&ConnectionSettings::httpPort>},
    {"HTTPSPORT", Type::kNumber, 1, PagePort<&ConnectionSettings::httpsPort>},
    {"EN_HTTPS", Type::kNumber, 1, PageSwitch<&ConnectionSettings::useHttps>},
    {"EN_STREAMING_SSL", Type::kNumber, 1, PageSwitch<&ConnectionSettings::streamingSsl>},
    // A certificate that fails the checks (a camera's self-signed one) is
    // taken only when the page says so, for the streams and the commands.
    {"TLS_ACCEPT_UNTRUSTED", Type::kNumber, 1, PageSwitch<&ConnectionSettings::tlsAcceptUntrusted>},
    // A running session follows these two at once (multicast drops the
    // disabled media; the window stops counting missing pictures).
    {"EN_VIDEO", Type::kNumber, 1,
     [](AttributeCall& c) {
       c.dialog.Link().Live().SetVideoEnabled(c.number != 0);
       return true;
     }},
    {"EN_AUDIO", Type::kNumber, 1,
     [](AttributeCall& c) {
       c.dialog.Link().Live().SetAudioEnabled(c.number != 0);
       return true;
     }},
    {"EN_STREAMING_INFO", Type::kNumber, 1, PageSwitch<&ConnectionSettings::streamingInfo>},
    {"EN_MENU_FULLSCREEN", Type::kNumber, 1,
     [](AttributeCall& c) {
       c.video->SetMenuEnabled(c.number != 0);
       return true;
     }},
    {"FISHEYE_ROTATE_BIAS", Type::kNumber, 1, FisheyeNumber<&FisheyeSettings::SetRotateBias>},
    {"FISHEYE_VIEW_WIDTH", Type::kNumber, 1, FisheyeNumber<&FisheyeSettings::SetViewWidth>},
    {"FISHEYE_VIEW_HEIGHT", Type::kNumber, 1, FisheyeNumber<&FisheyeSettings::SetViewHeight>},
    {"FISHEYE_CX", Type::kNumber, 1, FisheyeNumber<&FisheyeSettings::SetCircleX>},
    {"FISHEYE_CY", Type::kNumber, 1, FisheyeNumber<&FisheyeSettings::SetCircleY>},
    {"FISHEYE_DIAMETER", Type::kNumber, 1, FisheyeNumber<&FisheyeSettings::SetDiameter>},
    // Taken by the next connection attempt (a running one keeps its own).
    {"LOCAL_BUFFER_TIME", Type::kNumber, 1,
     [](AttributeCall& c) {
       EditPage(c, [&](ConnectionSettings& s) { s.playoutDelay = c.number; });
       return true;
     }},
    {"HTTPAUDIOPORT", Type::kNumber, 1,
     [](AttributeCall& c) {
       if (c.number > 0) EditPage(c, [&](ConnectionSettings& s) { s.httpAudioPort = c.number; });
       return true;
     }},
    {"BGCOLOR", Type::kNumber, 1, BackColour},
    {"BORDER_WIDTH", Type::kNumber, 1,
     [](AttributeCall& c) {
       c.dialog.SetBorderWidth(c.number);
       return true;
     }},
    {"SETTINGBLOCK_FONT_SIZE", Type::kNumber, 1,
     [](AttributeCall& c) {
       c.video->Blocks().SetFontSize(c.number);
       return true;
     }},
    {"BLOCK_BOARD_GX", Type::kNumber, 1, BoardParam<0>},
    {"BLOCK_BOARD_GY", Type::kNumber, 1, BoardParam<1>},
    {"BLOCK_BOARD_SX", Type::kNumber, 1, BoardParam<2>},
    {"BLOCK_BOARD_SY", Type::kNumber, 1, BoardParam<3>},
    {"BLOCK_BOARD_OFFSETX", Type::kNumber, 1, BoardParam<4>},
    {"BLOCK_BOARD_OFFSETY", Type::kNumber, 1, BoardParam<5>},
    {"BLOCK_BOARD_DATAGW", Type::kNumber, 1, BoardParam<6>},
    {"BLOCK_BOARD_DATAGH", Type::kNumber, 1, BoardParam<7>},

    // GetAttrStr
    {"VIEWER_VERSION", Type::kRead, 0,
     [](AttributeCall& c) {
       c.answer = kViewerVersion;
       return true;
     }},
    {"FISHEYE_CALIBRATE_CX", Type::kRead, 0,
     [](AttributeCall& c) {
       c.answer = std::to_string(c.video->Fisheye().Settings().circle.x);
       return true;
     }},
    {"FISHEYE_CALIBRATE_CY", Type::kRead, 0,
     [](AttributeCall& c) {
       c.answer = std::to_string(c.video->Fisheye().Settings().circle.y);
       return true;
     }},
    {"FISHEYE_CALIBRATE_DIAMETER", Type::kRead, 0,
     [](AttributeCall& c) {
       c.answer = std::to_string(c.video->Fisheye().Settings().circle.diameter);
       return true;
     }},
    {"PICTURE_SIZE", Type::kRead, 0, PictureSize},
    {"LINK_OUTCOME", Type::kStatus, 0, LinkOutcomeText},
    {"VIDEO_CODEC", Type::kRead, 0, VideoCodecText},
};

// The method a key belongs to: SetAttrStr, SetAttrInt or GetAttrStr.
constexpr int Method(Type type) { return type == Type::kStatus ? static_cast<int>(Type::kRead) : static_cast<int>(type); }

// A key is in the table once per method, so that no row hides another.
constexpr bool EachKeyOncePerMethod() {
  for (size_t i = 0; i < std::size(kAttributeKeys); ++i) {
    for (size_t j = i + 1; j < std::size(kAttributeKeys); ++j) {
      if (kAttributeKeys[i].key == kAttributeKeys[j].key &&
          Method(kAttributeKeys[i].type) == Method(kAttributeKeys[j].type)) {
        return false;
      }
    }
  }
  return true;
}
static_assert(EachKeyOncePerMethod());

// SetAttrInt answers 1 whatever the key.
constexpr bool NumbersAnswerOne() {
  for (const AttributeKey& row : kAttributeKeys) {
    if (row.type == Type::kNumber && row.answer != 1) return false;
  }
  return true;
}
static_assert(NumbersAnswerOne());

const AttributeKey* Find(std::string_view key, Type method) {
  for (const AttributeKey& row : kAttributeKeys) {
    if (row.key == key && Method(row.type) == Method(method)) return &row;
  }
  return nullptr;
}

// Runs a key's handler; the row when it took the value, null when it
// refused it, the key is unknown to the method, or the video window is
// needed and not there yet.
const AttributeKey* Dispatch(AttributeCall& call, std::string_view key, Type method) {
  const AttributeKey* row = Find(key, method);
  if (row == nullptr || (call.video == nullptr && row->type != Type::kStatus)) return nullptr;
  return row->handler(call) ? row : nullptr;
}

// What a set answers: its row's answer, or 1.
int32_t Set(CVeloActiveXDlg& dialog, std::string_view key, Type method, const std::string& text, int32_t number) {
  AttributeCall call{dialog, dialog.VideoWindow(), text, number, {}};
  const AttributeKey* row = Dispatch(call, key, method);
  return row != nullptr ? row->answer : 1;
}

const std::string kNoText;

}  // namespace

std::span<const AttributeKey> AttributeKeys() { return kAttributeKeys; }

int32_t SetAttrStr(CVeloActiveXDlg& dialog, const std::string& key, const std::string& value) {
  return Set(dialog, key, Type::kText, value, 0);
}

int32_t SetAttrInt(CVeloActiveXDlg& dialog, const std::string& key, int32_t value) {
  return Set(dialog, key, Type::kNumber, kNoText, value);
}

std::string GetAttrStr(CVeloActiveXDlg& dialog, const std::string& key) {
  AttributeCall call{dialog, dialog.VideoWindow(), kNoText, 0, {}};
  Dispatch(call, key, Type::kRead);
  return call.answer;
}

}  // namespace velo
