// The control as a page sees it through its dispatch interface, before any
// camera session exists.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/limits.h"
#include "common/process_switches.h"
#include "control/attribute_keys.h"
#include "control/control_factory.h"
#include "control/velo_control.h"
#include "control/velo_dialog.h"
#include "dialogs/motion_state_dlg.h"
#include "platform/ui/window.h"
#include "view/img_dlg.h"
#include "platform/message_box.h"
#include "tests/support/process.h"

namespace velo {
namespace {

using platform::InvokeKind;
using platform::Variant;

// A control held the way a container holds it.
class ControlTest : public testing::Test {
 protected:
  ControlTest() {
    platform::IUnknown* unknown = CreateVeloControl();
    void* dispatch = nullptr;
    EXPECT_EQ(unknown->QueryInterface(platform::kIidDispatch, &dispatch), platform::kSOk);
    unknown->Release();
    dispatch_ = static_cast<platform::IDispatch*>(dispatch);
    control_ = static_cast<CVeloActiveXCtrl*>(dispatch_);
  }
  ~ControlTest() override { dispatch_->Release(); }

  Variant Call(const char* name, std::vector<Variant> args = {}, InvokeKind kind = InvokeKind::kMethod) {
    int32_t dispid = 0;
    EXPECT_EQ(dispatch_->GetIDsOfNames(name, &dispid), platform::kSOk) << name;
    Variant result;
    EXPECT_EQ(dispatch_->Invoke(dispid, kind, args, &result), platform::kSOk) << name;
    return result;
  }
  int32_t Code(const char* name, std::vector<Variant> args = {}) { return Call(name, std::move(args)).i; }
  int32_t Get(const char* name) { return Call(name, {}, InvokeKind::kPropertyGet).i; }
  void Put(const char* name, int32_t value) { Call(name, {Variant::Int(value)}, InvokeKind::kPropertyPut); }
  IPCameraLink& Link() { return control_->Dialog().Link(); }

  platform::IDispatch* dispatch_ = nullptr;
  CVeloActiveXCtrl* control_ = nullptr;
};

TEST_F(ControlTest, MembersSitAtTheirDispids) {
  const char* names[] = {"Start", "Stop", "Play", "Mic", "Mute", "JpegCapture", "FullScreen", "SendHttpRequest",
                         "GetHttpReqStatus", "GetHTTPResponse", "Record", "SetAttrInt", "FishEyeCalibrate",
                         "GetAttrStr", "Multicast", "Sync", "VideoFormat", "AudioFormat", "RecodingSize", "Protocol",
                         "SetAttrStr", "AddClientMask", "RemoveClientMask", "SetClientMaskColor", "AddMotionByName",
                         "RemoveMotionByName", "GetMotionPointByName", "AddRoi", "RemoveRoi", "GetRoiPoint",
                         "AddSettingBlock", "RemoveSettingBlock", "RemoveSelectedSettingBlock",
                         "GetSettingBlockPoint", "SetBlockAttrStr", "AddMotion", "RemoveMotion", "GetMotionPoint",
                         "AdjustMotion", "ShowMotionState", "CloseMotionState", "StartMotion", "AddMask",
                         "RemoveMask", "GetMaskPoint", "SelectFolder", "SetDeinterlace"};
  ASSERT_EQ(dispatch_->MemberCount(), 47);
  for (int32_t i = 0; i < 47; ++i) {
    int32_t dispid = 0;
    ASSERT_EQ(dispatch_->GetIDsOfNames(names[i], &dispid), platform::kSOk) << names[i];
    EXPECT_EQ(dispid, i + 1) << names[i];
  }
  platform::MemberInfo info;
  ASSERT_EQ(dispatch_->GetMemberInfo(28, &info), platform::kSOk);
  EXPECT_EQ(info.name, "AddRoi");
  EXPECT_EQ(info.params.size(), 9u);  // a name and eight integers
  EXPECT_EQ(info.result, platform::VarType::kNone);
  ASSERT_EQ(dispatch_->GetMemberInfo(20, &info), platform::kSOk);
  EXPECT_EQ(info.kind, platform::MemberKind::kProperty);
}

TEST_F(ControlTest, StartStopAndPlayCodes) {
  EXPECT_EQ(Code("Stop"), 0);  // without Start
  EXPECT_EQ(Code("Start", {Variant::String("rtsp://192.168.0.10:8554/live.sdp")}), 0);
  EXPECT_EQ(Code("Start", {Variant::String("rtsp://10.9.9.9/other")}), -1);
  EXPECT_EQ(Link().Pending().host, "192.168.0.10") << "a refused Start leaves the first connection";
  EXPECT_EQ(Link().Pending().rtspPort, 8554);
  EXPECT_EQ(Link().Pending().mjpegPort, 8554);
  EXPECT_EQ(Link().Pending().streamPath, "/live.sdp");
  EXPECT_EQ(Code("Stop"), 0);

  for (int32_t type : {3, 11, 16, 20, -1, 1000}) {
    EXPECT_EQ(Code("Play", {Variant::String("10.0.0.1"), Variant::Int(type)}), -1) << type;
  }
  EXPECT_EQ(Get("Protocol"), 1) << "a refused Play leaves the type";
  EXPECT_EQ(Code("Play", {Variant::String("10.0.0.1"), Variant::Int(12)}), 0);
  EXPECT_EQ(Get("Protocol"), 12);
  EXPECT_EQ(Link().Pending().streamPath, "/h264");
  EXPECT_EQ(Link().Pending().rtspPort, 8554) << "a bare address leaves the port";
  // Play on a running stream changes type and path; the host is ignored.
  EXPECT_EQ(Code("Play", {Variant::String("10.0.0.2/x"), Variant::Int(17)}), 0);
  EXPECT_EQ(Link().Pending().streamPath, "/h264_2");
  EXPECT_EQ(Link().Pending().host, "10.0.0.1");
}

TEST_F(ControlTest, PlayOnARunningStreamChangesOnlyAType) {
  // A running stream: Start refuses whatever address Play gives; the type
  // already requested changes nothing (the custom path stays and the session
  // is not restarted), another type switches to that type's stream. The
  // address is a closed port on loopback: the sessions made here connect
  // nowhere.
  const std::string base = "rtsp://127.0.0.1:" + std::to_string(test::FreeTcpPort());
  struct Step {
    std::string url;
    int32_t type;
    const char* path;
    bool restarted;  // the service closed the running session
  };
  const Step steps[] = {
      {base + "/live.sdp", 12, "/live.sdp", false},  // starts
      {base + "/live.sdp", 12, "/live.sdp", false},
      {"rtsp://10.0.0.9/other", 12, "/live.sdp", false},
      {"rtsp://10.0.0.9/x", 4, "/jpeg", true},
      {base + "/live.sdp", 4, "/jpeg", false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.url + " " + std::to_string(step.type));
    EXPECT_EQ(Code("Play", {Variant::String(step.url), Variant::Int(step.type)}), 0);
    EXPECT_EQ(Link().Pending().streamPath, step.path);
    EXPECT_EQ(Link().Pending().streamType, step.type);
    EXPECT_EQ(Link().Pending().host, "127.0.0.1");
    EXPECT_EQ(Get("Protocol"), step.type);
    EXPECT_EQ(Link().Poll(), step.restarted);
    EXPECT_TRUE(Link().HasSession());
  }
  EXPECT_EQ(Code("Stop"), 0);
  EXPECT_TRUE(Link().Poll()) << "Stop closes the session";
}

TEST_F(ControlTest, AddressCredentialsServeUnlessThePageSetItsOwn) {
  EXPECT_EQ(Code("Start", {Variant::String("rtsp://admin:one@10.0.0.1/live")}), 0);
  EXPECT_EQ(Link().Pending().host, "10.0.0.1");
  EXPECT_EQ(Link().Active().user, "admin");
  EXPECT_EQ(Link().Active().password, "one");
  EXPECT_EQ(Code("Stop"), 0);
  // A later address's credentials replace an earlier address's.
  EXPECT_EQ(Code("Start", {Variant::String("rtsp://viewer:two@10.0.0.1/live")}), 0);
  EXPECT_EQ(Link().Active().user, "viewer");
  EXPECT_EQ(Link().Active().password, "two");
  EXPECT_EQ(Code("Stop"), 0);
  // The page's own USER and PASS win over an address's.
  Link().EditActive([](ConnectionSettings& s) {  // as the USER and PASS keys do
    s.user = "page";
    s.password = "pw";
  });
  EXPECT_EQ(Code("Start", {Variant::String("rtsp://admin:three@10.0.0.1/live")}), 0);
  EXPECT_EQ(Link().Active().user, "page");
  EXPECT_EQ(Link().Active().password, "pw");
  EXPECT_EQ(Code("Stop"), 0);
}

TEST_F(ControlTest, ProtocolWhileStartedReplacesTheCustomPath) {
  Put("Protocol", 2);
  EXPECT_EQ(Get("VideoFormat"), 2);
  EXPECT_EQ(Code("Start", {Variant::String("10.0.0.5/video.cgi")}), 0);
  EXPECT_EQ(Link().Pending().streamPath, "/video.cgi");
  Put("Protocol", 12);
  EXPECT_EQ(Get("VideoFormat"), 12);
  EXPECT_EQ(Link().Pending().streamPath, "/h264");
  EXPECT_EQ(Link().Pending().host, "10.0.0.5");
  Put("VideoFormat", 5);  // ignored
  EXPECT_EQ(Get("Protocol"), 12);
}

TEST_F(ControlTest, TalkAndMuteFollowTheActiveType) {
  struct Case {
    int32_t activeType;
    int32_t mic;
    int32_t mute;
  };
  const Case cases[] = {{1, 0, 0}, {12, 0, 0}, {2, -1, -1}, {3, -1, -1}, {11, -1, -1}, {16, -1, 0}, {20, -1, -1}};
  for (const auto& c : cases) {
    Link().EditActive([&](ConnectionSettings& s) { s.streamType = c.activeType; });
    EXPECT_EQ(Code("Mic", {Variant::Bool(true)}), c.mic) << c.activeType;
    EXPECT_EQ(Code("Mute", {Variant::Int(1)}), c.mute) << c.activeType;
  }
}

TEST_F(ControlTest, AnswersWithoutSessionOrVideoWindow) {
  for (const char* name : {"Sync", "AudioFormat", "RecodingSize"}) {
    EXPECT_EQ(Get(name), 11) << name;
    Put(name, 3);
    EXPECT_EQ(Get(name), 11) << name;
  }
  Put("Multicast", 4);
  EXPECT_EQ(Get("Multicast"), 4);

  EXPECT_EQ(Code("JpegCapture", {Variant::String("/nonexistent"), Variant::String("a.jpg")}), 1);
  EXPECT_EQ(Code("Record", {Variant::Int(1), Variant::String("/tmp"), Variant::String("a.avi")}), -1);
  // Before the video window exists no key does anything, but for the link's
  // status, which is read all the same.
  const ConnectionSettings page = Link().Active();
  for (const AttributeKey& row : AttributeKeys()) {
    const Variant key = Variant::String(std::string(row.key));
    SCOPED_TRACE(key.s);
    switch (row.type) {
      case AttributeType::kText:
        EXPECT_EQ(Code("SetAttrStr", {key, Variant::String("BAR")}), 1);
        break;
      case AttributeType::kNumber:
        for (const int32_t value : {0, 8080}) EXPECT_EQ(Code("SetAttrInt", {key, Variant::Int(value)}), 1);
        break;
      case AttributeType::kRead:
        EXPECT_EQ(Call("GetAttrStr", {key}).s, "");
        break;
      case AttributeType::kStatus:
        EXPECT_EQ(Call("GetAttrStr", {key}).s, "connecting");
        break;
    }
  }
  const ConnectionSettings after = Link().Active();
  EXPECT_EQ(after.user, page.user);
  EXPECT_EQ(after.brand, page.brand);
  EXPECT_EQ(after.httpPort, page.httpPort);
  EXPECT_EQ(after.playoutDelay, page.playoutDelay);
  EXPECT_EQ(after.useHttps, page.useHttps);
  EXPECT_TRUE(Link().Live().VideoEnabled());
  EXPECT_EQ(control_->Dialog().MotionBar(), nullptr);
  EXPECT_EQ(Code("RemoveClientMask", {Variant::String("m")}), -1);
  EXPECT_EQ(Code("AddMotion", {Variant::Int(0), Variant::Int(0), Variant::Int(9), Variant::Int(9)}), -1);
  EXPECT_EQ(Code("GetMotionPoint", {Variant::Int(0), Variant::Int(0)}), -1);
  EXPECT_EQ(Code("RemoveSelectedSettingBlock"), -1);
  EXPECT_EQ(Call("AddMask", {Variant::String("m"), Variant::Int(1), Variant::Int(1), Variant::Int(5), Variant::Int(5)})
                .type,
            Variant::Type::kEmpty);

  std::string response = "stale";
  EXPECT_EQ(Code("GetHTTPResponse", {Variant::StringRef(&response)}), 1);
  EXPECT_EQ(response, "");
  EXPECT_EQ(Code("GetHttpReqStatus"), 0);

  Call("SetDeinterlace", {Variant::Bool(true)});
  EXPECT_TRUE(DeinterlaceSwitch().load());
  Call("SetDeinterlace", {Variant::Int(0)});
  EXPECT_FALSE(DeinterlaceSwitch().load());
  EXPECT_TRUE(platform::RecordedMessageBoxes().empty());
}

// The page's container window: headless, the control active in it.
class ContainerWindow final : public platform::ui::Window {
 public:
  ~ContainerWindow() override { Destroy(); }
};

// A control in-place active in a container, so that its video window exists.
class ActiveControlTest : public ControlTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(container_.Create(nullptr, {100, 50, 420, 290}, "page"));
    void* inPlace = nullptr;
    ASSERT_EQ(dispatch_->QueryInterface(platform::kIidInPlaceObject, &inPlace), platform::kSOk);
    object_ = static_cast<platform::IInPlaceObject*>(inPlace);
    ASSERT_EQ(object_->InPlaceActivate(&container_, {0, 0, 320, 240}), platform::kSOk);
    video_ = control_->Dialog().VideoWindow();
    ASSERT_NE(video_, nullptr);
  }
  void TearDown() override {
    if (object_ == nullptr) return;
    object_->InPlaceDeactivate();
    object_->Release();
  }
  int32_t SetText(const char* key, const char* value) {
    return Code("SetAttrStr", {Variant::String(key), Variant::String(value)});
  }
  int32_t SetNumber(const char* key, int32_t value) {
    return Code("SetAttrInt", {Variant::String(key), Variant::Int(value)});
  }
  std::string Read(const char* key) { return Call("GetAttrStr", {Variant::String(key)}).s; }

  ContainerWindow container_;
  platform::IInPlaceObject* object_ = nullptr;
  CImgDlg* video_ = nullptr;
};

TEST_F(ActiveControlTest, BrandAndAnUnknownRotationReachTheWindowsMadeBefore) {
  CImgDlg* video = video_;
  // The motion graph window exists before the page names the brand.
  Call("ShowMotionState");
  CMotionStateDlg& graph = video->MotionWindow();
  const platform::ui::Point videoTopLeft = video->ClientToScreen({0, 0});
  EXPECT_EQ(graph.WindowRect().left, videoTopLeft.x);
  EXPECT_EQ(graph.WindowRect().top, videoTopLeft.y);
  EXPECT_FALSE(graph.Orvex());
  EXPECT_EQ(SetText("BRAND", "ORVEX"), 0);
  EXPECT_TRUE(graph.Orvex());
  EXPECT_EQ(Link().Active().brand, "ORVEX") << "the one place the brand is kept";
  const platform::ui::Point below{videoTopLeft.x, videoTopLeft.y + video->WindowRect().Height() + 35};
  EXPECT_EQ(graph.WindowRect().left, below.x);
  EXPECT_EQ(graph.WindowRect().top, below.y) << "under the video, as if made for the brand";
  EXPECT_EQ(graph.WindowRect().Width(), CMotionStateDlg::kSize.width);
  EXPECT_EQ(SetText("BRAND", "TARLO_TW"), 0);
  EXPECT_FALSE(graph.Orvex());
  EXPECT_EQ(graph.WindowRect().top, below.y) << "another brand leaves it where it is";

  // An unknown orientation keeps the one in force and applies it again.
  EXPECT_EQ(SetText("ROTATION", "flip"), 0);
  EXPECT_EQ(video->Fisheye().Settings().orientation, 1);
  const uint32_t redraws = video->State().Read().redrawRequests;
  EXPECT_EQ(SetText("ROTATION", "Flip"), 0);
  EXPECT_EQ(video->Fisheye().Settings().orientation, 1);
  EXPECT_GT(video->State().Read().redrawRequests, redraws) << "applied again";
  EXPECT_EQ(SetText("ROTATION", ""), 0);
  EXPECT_EQ(video->Fisheye().Settings().orientation, 1);
  EXPECT_EQ(SetText("ROTATION", "CLOCKWISE"), 0);
  EXPECT_EQ(video->Fisheye().Settings().orientation, 5);
}

// What each method answers: a set its row's answer when the value is taken
// (1 when refused, and SetAttrInt always 1), a read its text; keys and values
// are exact.
TEST_F(ActiveControlTest, KeysAnswerAsTheirRowsSay) {
  struct Case {
    const char* key;
    const char* value;  // null: SetAttrInt with `number`
    int32_t number;
    int32_t answer;
  };
  const Case cases[] = {
      {"DISPLAYMODE", "stretch", 0, 1},  // refused: the mode stays
      {"DISPLAYMODE", "STRETCH", 0, 0},
      {"FISHEYE_MODE", "NONE", 0, 1},  // no fisheye controller is made
      {"FISHEYE_MODE", "PTZ", 0, 0},
      {"FISHEYE_MODE", "NONE", 0, 0},  // one exists now
      {"MODEL", "CAM-D1", 0, 0},
      {"PTZ_CMD_STREAM_NAME", "second", 0, 1},
      {"USER", "viewer", 0, 1},
      {"user", "viewer", 0, 1},
      {"NO_SUCH_KEY", "x", 0, 1},
      {"HTTPPORT", nullptr, 0, 1},
      {"NO_SUCH_KEY", nullptr, 5, 1},
      {"MODEL", nullptr, 5, 1},  // a text key given a number is unknown there
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + (c.value != nullptr ? c.value : std::to_string(c.number)));
    EXPECT_EQ(c.value != nullptr ? SetText(c.key, c.value) : SetNumber(c.key, c.number), c.answer);
  }
  EXPECT_TRUE(video_->Fisheye().Settings().wanted);
  EXPECT_EQ(video_->State().Read().displayMode, kDisplayStretch);
  EXPECT_EQ(video_->Ptz().Mode(), kPtzMechanical) << "the model's default PTZ mode";

  EXPECT_EQ(Read("VIEWER_VERSION"), "1.18.21");
  EXPECT_EQ(Read("viewer_version"), "");
  EXPECT_EQ(Read("USER"), "") << "a set key is not read back";
  SetNumber("FISHEYE_CX", 123);
  SetNumber("FISHEYE_DIAMETER", 456);
  EXPECT_EQ(Read("FISHEYE_CALIBRATE_CX"), "123");
  EXPECT_EQ(Read("FISHEYE_CALIBRATE_CY"), "-1");
  EXPECT_EQ(Read("FISHEYE_CALIBRATE_DIAMETER"), "456");
  EXPECT_EQ(SetText("FISHEYE_CENTER_CONSTRAIN", "5_6"), 0);
  const FisheyeConstraint box = video_->Fisheye().Settings().constraint;
  EXPECT_EQ((std::vector<int32_t>{box.left, box.top, box.right, box.bottom}),
            (std::vector<int32_t>{5, 6, 9999, 9999}));
  // The page writes 0xRRGGBB, the bar paints 0x00BBGGRR.
  SetNumber("BGCOLOR", 0xFF0000);
  EXPECT_EQ(control_->Dialog().BackColour(), 0x0000FFu);
}

// USER, PASS, the HTTP ports and the HTTPS switches are written once, to the
// link's page settings; the PTZ commands read them (and the camera's address
// and stream) from there when they go out, so a change reaches the next
// command without a second copy to keep in step.
TEST_F(ActiveControlTest, LinkSettingsAreWrittenOnceAndThePtzCommandsReadThem) {
  const PtzCommandQueue& queue = video_->Ptz().Queue();
  EXPECT_EQ(SetText("USER", "viewer"), 1);
  EXPECT_EQ(SetText("PASS", "s3cret"), 1);
  struct Step {
    const char* key;
    int32_t value;
    uint16_t port;  // where a command goes afterwards
    bool tls;
    bool acceptUntrusted;
  };
  const Step steps[] = {
      {"HTTPPORT", 8080, 8080, false, false},
      {"HTTPPORT", 0, 8080, false, false},  // not a port: nothing changes
      {"HTTPPORT", 70000, 8080, false, false},
      {"HTTPSPORT", -1, 8080, false, false},
      {"HTTPSPORT", 8443, 8080, false, false},
      {"TLS_ACCEPT_UNTRUSTED", 1, 8080, false, false},  // kept for HTTPS
      {"EN_HTTPS", 5, 8443, true, true},                // any non-zero is on
      {"TLS_ACCEPT_UNTRUSTED", 0, 8443, true, false},
      {"EN_HTTPS", 0, 8080, false, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.key) + " " + std::to_string(step.value));
    EXPECT_EQ(SetNumber(step.key, step.value), 1);
    const CommandRequest target = queue.Target().address;
    EXPECT_EQ(target.port, step.port);
    EXPECT_EQ(target.tls, step.tls);
    EXPECT_EQ(target.tlsAcceptUntrusted, step.acceptUntrusted);
    EXPECT_EQ(target.user, "viewer");
    EXPECT_EQ(target.password, "s3cret");
  }
  const ConnectionSettings page = Link().Active();
  EXPECT_EQ(page.httpPort, 8080);
  EXPECT_EQ(page.httpsPort, 8443);
  EXPECT_EQ(page.user, "viewer");

  // The camera and its stream: the ones the link connects to, a switched
  // type's stream after the switch. The address is a closed port on
  // loopback: the sessions made here connect nowhere.
  const std::string url = "rtsp://127.0.0.1:" + std::to_string(test::FreeTcpPort()) + "/h264";
  ASSERT_EQ(Code("Play", {Variant::String(url), Variant::Int(12)}), 0);
  Link().Poll();
  EXPECT_EQ(queue.Target().address.host, "127.0.0.1");
  EXPECT_EQ(queue.Target().stream, "h264");
  Put("Protocol", 17);
  Link().Poll();
  EXPECT_EQ(queue.Target().stream, "h264_2");
  EXPECT_EQ(SetText("PTZ_CMD_STREAM_NAME", "mine"), 1);
  EXPECT_EQ(queue.Target().stream, "mine") << "the page's override wins";
  EXPECT_EQ(Code("Stop"), 0);
  Link().Poll();
}

// Every member that takes a string, given one beyond the page-string bound
// in each string position (short strings and zeros elsewhere), answers as a
// refusal and neither keeps nor sends anything: the connection settings, the
// type, the command channel and the message boxes stay as they were.
TEST_F(ControlTest, EveryStringEntryRefusesAnOversizedString) {
  ASSERT_EQ(Code("Start", {Variant::String("rtsp://10.0.0.1/live.sdp")}), 0);
  EXPECT_EQ(Code("Stop"), 0);
  const ConnectionSettings before = Link().Pending();
  const int32_t protocol = Get("Protocol");
  platform::ClearRecordedMessageBoxes();

  const std::string oversized(limits::kMaxPageStringBytes + 1, 'u');
  int tried = 0;
  for (int32_t dispid = 1; dispid <= dispatch_->MemberCount(); ++dispid) {
    platform::MemberInfo info;
    ASSERT_EQ(dispatch_->GetMemberInfo(dispid, &info), platform::kSOk);
    if (info.kind != platform::MemberKind::kMethod) continue;
    for (size_t at = 0; at < info.params.size(); ++at) {
      if (info.params[at] != platform::VarType::kBstr) continue;
      SCOPED_TRACE(info.name + " argument " + std::to_string(at));
      std::vector<Variant> args;
      for (size_t i = 0; i < info.params.size(); ++i) {
        if (i == at) {
          args.push_back(Variant::String(oversized));
        } else if (info.params[i] == platform::VarType::kBstr) {
          args.push_back(Variant::String(i == 0 ? "USER" : "/tmp"));
        } else {
          args.push_back(Variant::Int(info.name == "Play" ? 12 : 1));
        }
      }
      Variant result;
      ASSERT_EQ(dispatch_->Invoke(dispid, InvokeKind::kMethod, args, &result), platform::kSOk);
      if (info.result == platform::VarType::kI4) {
        EXPECT_EQ(result.type, Variant::Type::kInt);
        EXPECT_EQ(result.i, -1);
      } else if (info.result == platform::VarType::kBstr) {
        EXPECT_EQ(result.s, "");
      } else {
        EXPECT_EQ(result.type, Variant::Type::kEmpty);
      }
      ++tried;
    }
  }
  // Start, Play, JpegCapture (2), SendHttpRequest (4), Record (2), SetAttrInt,
  // GetAttrStr, SetAttrStr (2), SetBlockAttrStr (3) and the named shapes.
  EXPECT_GE(tried, 30);

  const ConnectionSettings after = Link().Pending();
  EXPECT_EQ(after.host, before.host);
  EXPECT_EQ(after.streamPath, before.streamPath);
  EXPECT_EQ(after.user, before.user);
  EXPECT_EQ(after.password, before.password);
  EXPECT_EQ(Get("Protocol"), protocol);
  EXPECT_FALSE(Link().CommandChannel().Busy());
  EXPECT_EQ(Code("GetHttpReqStatus"), 0);
  EXPECT_TRUE(platform::RecordedMessageBoxes().empty());

  // At the bound a string is taken: a Start address of exactly that length.
  const std::string address = "rtsp://10.0.0.7/" + std::string(limits::kMaxPageStringBytes - 16, 'p');
  ASSERT_EQ(address.size(), limits::kMaxPageStringBytes);
  EXPECT_EQ(Code("Start", {Variant::String(address)}), 0);
  EXPECT_EQ(Link().Pending().host, "10.0.0.7");
}

TEST(CameraLinkTest, PollAppliesRequestsAndReappliesMuteAndTalk) {
  IPCameraLink link;
  link.RequestStop();
  link.SetConnection("fe80::1", "/h264", 8554, 12);
  link.RequestStart();
  EXPECT_EQ(link.Active().host, "") << "requests wait for the service";
  link.Poll();
  EXPECT_EQ(link.Active().host, "fe80::1");
  EXPECT_EQ(link.Active().urlHost, "[fe80::1]");
  EXPECT_EQ(link.Active().streamPath, "/h264");
  EXPECT_EQ(link.Active().rtspPort, 8554);
  EXPECT_EQ(link.Active().mjpegPort, 8554);
  EXPECT_EQ(link.Active().streamType, 12);
  EXPECT_EQ(link.CurrentMute(), 1) << "the desired mute is applied after a start";
  EXPECT_EQ(link.CurrentTalk(), 0);

  link.SetMute(false);
  link.SetConnection(nullptr, nullptr, 0, -1);  // nothing given: nothing changes
  link.Poll();
  EXPECT_EQ(link.CurrentMute(), 0);
  EXPECT_EQ(link.Active().rtspPort, 8554);
  link.SetConnection(nullptr, nullptr, 70000, -1);  // not a port
  EXPECT_EQ(link.Pending().rtspPort, 8554);
}

}  // namespace
}  // namespace velo
