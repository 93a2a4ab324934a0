/*
 * Creates and runs the scriptable control object. CreateVeloControl returns it holding one
 * reference, and Release deletes it when the count reaches zero. The constructor builds the dialog
 * and the dispatch table at once, while the control's own window exists only between
 * InPlaceActivate and InPlaceDeactivate. Each script member is a lambda in BuildDispatchTable that
 * converts arguments and forwards to the dialog's camera link, its video window or that window's
 * block layer. The only state the control keeps itself is the started flag, the last address user
 * and a few stored values; stream type, connection and session all live in the link.
 */
#include "control/velo_control.h"

#include <algorithm>
#include <filesystem>
#include <functional>

#include "common/process_switches.h"
#include "control/attribute_keys.h"
#include "control/control_factory.h"
#include "control/stream_address.h"
#include "control/velo_dialog.h"
#include "dialogs/select_folder_dialog.h"
#include "net/connection_type.h"
#include "platform/file.h"
#include "platform/message_box.h"
#include "record/record_path.h"
#include "platform/ui/window.h"
#include "view/block_layer.h"
#include "view/client_mask_layer.h"

namespace velo {

using platform::HResult;
using platform::Variant;
using platform::VarType;

namespace {

// Raised in the constructor and lowered in the destructor, so it counts controls constructed and
// not yet destroyed; LiveControlCount reads it.
std::atomic<int> g_liveControls{0};

// The control's own window: the dialog covers it, so it shows only while the
// dialog is being laid out.
class ControlWindow final : public platform::ui::Window {
 public:
  // Destroying here tears the platform window down before the object's memory goes, also when the
  // holder is reset after a failed creation.
  ~ControlWindow() override { Destroy(); }

 protected:
  void OnPaint(platform::ui::Surface& client) override { client.FillRect(client.Bounds(), kBackColour); }

 private:
  static constexpr platform::ui::Colour kBackColour = 0xFFFFFF;
};

// A folder that exists but cannot take a new file (no write permission, a
// read-only disk) is refused as a missing one: the request would otherwise
// be accepted and write nothing.
bool IsWritableFolder(const std::string& folder) {
  // An empty folder is refused before the platform is asked about it.
  return !folder.empty() && platform::FolderTakesNewFiles(folder);
}

// These read the variant's string or integer field directly, without checking its type here.
const std::string& Text(const Variant& v) { return v.s; }
int32_t Int(const Variant& v) { return v.i; }

}  // namespace

const platform::Guid kClsidVeloControl = *platform::Guid::Parse("{5D2E8A41-7C3B-4F60-9A1E-2B7C4D9E6F13}");

// With nothrow new, a failed allocation yields nullptr instead of an exception. The object starts
// with one reference, which passes to the caller. The cast gives the same IDispatch pointer that
// QueryInterface hands out for kIidUnknown.
platform::IUnknown* CreateVeloControl() {
  auto* control = new (std::nothrow) CVeloActiveXCtrl();
  return control != nullptr ? static_cast<platform::IDispatch*>(control) : nullptr;
}

int LiveControlCount() { return g_liveControls.load(); }

// The window that holds the dialog lives beside the control object; it exists
// only while the control is in-place active.
struct ControlWindowHolder {
  ControlWindow window;
};

// Only the dialog object is made here; its window is created later, on activation.
CVeloActiveXCtrl::CVeloActiveXCtrl() : dlg_(std::make_unique<CVeloActiveXDlg>()) {
  ++g_liveControls;
  BuildDispatchTable();
}

// The destructor is private, so only Release deletes. Deactivating first destroys the dialog
// before its parent window goes.
CVeloActiveXCtrl::~CVeloActiveXCtrl() {
  InPlaceDeactivate();
  --g_liveControls;
}

HResult CVeloActiveXCtrl::QueryInterface(const platform::Guid& iid, void** out) {
  if (out == nullptr) return platform::kEPointer;
  // IUnknown and IDispatch share one pointer. Every success adds a reference, and a failure leaves
  // *out null.
  if (iid == platform::kIidUnknown || iid == platform::kIidDispatch) {
    *out = static_cast<platform::IDispatch*>(this);
  } else if (iid == platform::kIidInPlaceObject) {
    *out = static_cast<platform::IInPlaceObject*>(this);
  } else if (iid == platform::kIidPendingWork) {
    *out = static_cast<platform::IPendingWork*>(this);
  } else {
    *out = nullptr;
    return platform::kENoInterface;
  }
  AddRef();
  return platform::kSOk;
}

uint32_t CVeloActiveXCtrl::AddRef() { return ++references_; }

uint32_t CVeloActiveXCtrl::Release() {
  // The count is copied before any deletion, so no member is touched after delete.
  const uint32_t left = --references_;
  if (left == 0) delete this;
  return left;
}

HResult CVeloActiveXCtrl::GetIDsOfNames(std::string_view name, int32_t* dispid) {
  return table_.GetIDsOfNames(name, dispid);
}

HResult CVeloActiveXCtrl::Invoke(int32_t dispid, platform::InvokeKind kind, std::span<Variant> args,
                                 Variant* result) {
  return table_.Invoke(dispid, kind, args, result);
}

HResult CVeloActiveXCtrl::GetMemberInfo(int32_t dispid, platform::MemberInfo* out) {
  return table_.GetMemberInfo(dispid, out);
}

int32_t CVeloActiveXCtrl::MemberCount() { return table_.Count(); }

// A second activation only repositions. The dialog is placed at the control window's origin with
// the control's size. If either creation fails, the holder is dropped, so window_ stays null and a
// later call can try again.
HResult CVeloActiveXCtrl::InPlaceActivate(platform::ui::Window* parent, const platform::ui::Rect& rect) {
  if (parent == nullptr) return platform::kEInvalidArg;
  if (window_ != nullptr) return SetObjectRects(rect);
  window_ = std::make_unique<ControlWindowHolder>();
  if (!window_->window.Create(parent, rect)) {
    window_.reset();
    return platform::kEFail;
  }
  if (!dlg_->Create(&window_->window, {0, 0, rect.Width(), rect.Height()})) {
    window_.reset();
    return platform::kEFail;
  }
  return platform::kSOk;
}

// For example, rect {100,50,420,290} moves the window there and sizes the dialog {0,0,320,240}.
HResult CVeloActiveXCtrl::SetObjectRects(const platform::ui::Rect& rect) {
  if (window_ == nullptr) return platform::kEFail;
  window_->window.Move(rect);
  dlg_->Move({0, 0, rect.Width(), rect.Height()});
  return platform::kSOk;
}

// Calling this twice is harmless. The dialog is destroyed before the window that parents it.
HResult CVeloActiveXCtrl::InPlaceDeactivate() {
  if (window_ == nullptr) return platform::kSOk;
  dlg_->Destroy();
  window_.reset();
  return platform::kSOk;
}

bool CVeloActiveXCtrl::WorkPending() {
  // Without a session no picture can come to serve a capture still asked for.
  CImgDlg* video = window_ != nullptr ? dlg_->VideoWindow() : nullptr;
  return video != nullptr && dlg_->Link().HasSession() && video->CapturePending();
}

int32_t CVeloActiveXCtrl::Start(const std::string& url) {
  // A started control refuses any further Start, whatever the address, until Stop.
  if (started_) return -1;
  started_ = true;
  StreamAddress address = ParseStreamAddress(url);
  if (address.path.size() <= 1) address.path = DefaultStreamPath(Protocol());
  if (address.hasUserInfo) UseAddressCredentials(address);
  IPCameraLink& link = dlg_->Link();
  // Passing type -1 keeps the requested type, and a port of -1 means the address gave none.
  link.RequestStop();
  link.SetConnection(address.host.c_str(), address.path.c_str(), address.port, -1);
  link.RequestStart();
  return 0;
}

int32_t CVeloActiveXCtrl::Stop() {
  // This always answers 0; a stop is requested only when a start had been made.
  if (started_) {
    started_ = false;
    dlg_->Link().RequestStop();
  }
  return 0;
}

int32_t CVeloActiveXCtrl::Play(const std::string& url, int32_t type) {
  if (!IsPlayableType(type)) return -1;
  // On a running stream Start refuses: a new type switches to that type's
  // stream (through the Protocol setter), the type already requested changes
  // nothing, and the address given here is not looked at.
  SetProtocol(type);
  // For a control not yet started, SetProtocol must come first: Start's default path is read from
  // the newly requested type. Play answers 0 even when Start refuses.
  Start(url);
  return 0;
}

int32_t CVeloActiveXCtrl::Mic(int32_t on) {
  IPCameraLink& link = dlg_->Link();
  // Both checks use the type of the active session, not the requested one.
  if (!TypeInfo(link.ActiveType()).acceptsTalk) return -1;
  micOn_ = static_cast<uint8_t>(on);
  link.SetTalk(on != 0);
  return 0;
}

int32_t CVeloActiveXCtrl::Mute(int32_t on) {
  IPCameraLink& link = dlg_->Link();
  if (!TypeInfo(link.ActiveType()).receivesAudio) return -1;
  link.SetMute(on != 0);
  return 0;
}

int32_t CVeloActiveXCtrl::JpegCapture(const std::string& folder, const std::string& fileName) {
  // Without a session the answer is 1, not -1. The message box is shown on the calling thread.
  if (!dlg_->Link().HasSession()) return 1;
  // A file name that would leave the folder is refused as the folder is.
  if (!IsWritableFolder(folder) || !ComposeRecordPath(folder, fileName)) {
    platform::ShowMessageBox("Capture path not exist!", "Capture Error", platform::MessageIcon::kInformation);
    return -1;
  }
  // The video window takes the request (a second one while the first is
  // pending is dropped); its render thread makes the picture.
  if (CImgDlg* video = dlg_->VideoWindow()) video->RequestSnapshot(folder, fileName);
  return 0;
}

int32_t CVeloActiveXCtrl::Record(int32_t start, const std::string& folder, const std::string& fileName) {
  IPCameraLink& link = dlg_->Link();
  if (!link.HasSession()) return -1;
  // Any value other than 1 stops recording without the folder being checked; without a session
  // even a stop answers -1.
  if (start != 1) {
    link.StopRecording();
    return 0;
  }
  if (!IsWritableFolder(folder)) {
    platform::ShowMessageBox("Record path not exist!", "Capture Error", platform::MessageIcon::kInformation);
    return -1;
  }
  // The name must stay inside the folder; a stream that cannot be recorded
  // (MPEG-4) is refused rather than silently not recorded.
  const auto path = ComposeRecordPath(folder, fileName);
  if (!path || !link.StartRecording(*path)) return -1;
  return 0;
}

// This gives the type last requested, which may differ from the type of the running session.
int32_t CVeloActiveXCtrl::Protocol() { return dlg_->Link().RequestedType(); }

void CVeloActiveXCtrl::SetProtocol(int32_t type) {
  IPCameraLink& link = dlg_->Link();
  if (type == link.RequestedType()) return;
  // Before a start, only the type is recorded: null host and path, with port -1, leave the rest of
  // the connection as it was.
  if (!started_) {
    link.SetConnection(nullptr, nullptr, -1, type);
    return;
  }
  SwitchStream(type);
}

void CVeloActiveXCtrl::UseAddressCredentials(const StreamAddress& address) {
  bool taken = false;
  // If an address has only a user, the password becomes empty. For example, a page that set USER
  // "admin" keeps it when an address names "guest". A user from an earlier address is replaced.
  dlg_->Link().EditActive([&](ConnectionSettings& settings) {
    // Credentials an earlier address gave may be replaced; the page's not.
    if (!settings.user.empty() && settings.user != addressUser_) return;
    settings.user = address.user;
    settings.password = address.password;
    taken = true;
  });
  // Only credentials actually written are remembered, so the page's own credentials are never
  // taken for an address's.
  if (taken) addressUser_ = address.user;
}

void CVeloActiveXCtrl::SwitchStream(int32_t type) {
  // A running stream reconnects on the new type's own path.
  const std::string path = DefaultStreamPath(type);
  dlg_->Link().SetConnection(nullptr, path.c_str(), -1, type);
}

void CVeloActiveXCtrl::BuildDispatchTable() {
  using V = VarType;
  auto& t = table_;

  // The table's members follow the order of these calls.
  t.AddMethod("Start", {V::kBstr}, V::kI4, [this](std::span<Variant> a) { return Variant::Int(Start(Text(a[0]))); });
  t.AddMethod("Stop", {}, V::kI4, [this](std::span<Variant>) { return Variant::Int(Stop()); });
  t.AddMethod("Play", {V::kBstr, V::kI4}, V::kI4,
              [this](std::span<Variant> a) { return Variant::Int(Play(Text(a[0]), Int(a[1]))); });
  t.AddMethod("Mic", {V::kBool}, V::kI4, [this](std::span<Variant> a) { return Variant::Int(Mic(Int(a[0]))); });
  t.AddMethod("Mute", {V::kBool}, V::kI4, [this](std::span<Variant> a) { return Variant::Int(Mute(Int(a[0]))); });
  t.AddMethod("JpegCapture", {V::kBstr, V::kBstr}, V::kI4,
              [this](std::span<Variant> a) { return Variant::Int(JpegCapture(Text(a[0]), Text(a[1]))); });
  // This answers 0 even when there is no video window to switch.
  t.AddMethod("FullScreen", {}, V::kI4, [this](std::span<Variant>) {
    if (CImgDlg* video = dlg_->VideoWindow()) video->SetFullScreen(true);
    return Variant::Int(0);
  });
  // The page's CGI requests go to the link's command channel, on port 80
  // (HTTPPORT is the PTZ queue's), or over TLS to HTTPSPORT when the page
  // switched HTTPS on; `n` is the request's time budget.
  t.AddMethod("SendHttpRequest", {V::kBstr, V::kBstr, V::kBstr, V::kBstr, V::kI4}, V::kI4,
              [this](std::span<Variant> a) {
                // The connection settings are copied once, so the TLS choice and its port come
                // from the same snapshot.
                CommandRequest request{Text(a[0]), 80, Text(a[1]), Text(a[2]), Text(a[3]), Int(a[4])};
                const ConnectionSettings settings = dlg_->Link().Active();
                if (settings.useHttps) request.UseTls(settings.httpsPort, settings.tlsAcceptUntrusted);
                // The answer is 1 when the command channel takes the request and 0 when it does
                // not; the response is fetched later through GetHttpReqStatus and GetHTTPResponse.
                return Variant::Int(dlg_->Link().CommandChannel().SendRequest(request) ? 1 : 0);
              });
  t.AddMethod("GetHttpReqStatus", {}, V::kI4,
              [this](std::span<Variant>) { return Variant::Int(dlg_->Link().CommandChannel().Status()); });
  t.AddMethod("GetHTTPResponse", {V::kBstrOut}, V::kI4, [this](std::span<Variant> a) {
    *a[0].ref = dlg_->Link().CommandChannel().Response();
    return Variant::Int(1);
  });
  t.AddMethod("Record", {V::kBool, V::kBstr, V::kBstr}, V::kI4,
              [this](std::span<Variant> a) { return Variant::Int(Record(Int(a[0]), Text(a[1]), Text(a[2]))); });
  t.AddMethod("SetAttrInt", {V::kBstr, V::kI4}, V::kI4,
              [this](std::span<Variant> a) { return Variant::Int(SetAttrInt(*dlg_, Text(a[0]), Int(a[1]))); });
  t.AddMethod("FishEyeCalibrate", {}, V::kI4, [this](std::span<Variant>) {
    if (CImgDlg* video = dlg_->VideoWindow()) video->Fisheye().RequestCalibration();
    return Variant::Int(0);
  });
  t.AddMethod("GetAttrStr", {V::kBstr}, V::kBstr,
              [this](std::span<Variant> a) { return Variant::String(GetAttrStr(*dlg_, Text(a[0]))); });
  // The value is only stored and read back here.
  t.AddProperty(
      "Multicast", V::kI4, [this] { return Variant::Int(multicast_); },
      [this](const Variant& v) { multicast_ = v.i; });
  // Sync, AudioFormat and RecodingSize always read 11, and writes to them are discarded.
  const auto eleven = [] { return Variant::Int(11); };
  const auto ignore = [](const Variant&) {};
  t.AddProperty("Sync", V::kI4, eleven, ignore);
  // VideoFormat mirrors the requested type and cannot be set.
  t.AddProperty("VideoFormat", V::kI4, [this] { return Variant::Int(Protocol()); }, ignore);
  t.AddProperty("AudioFormat", V::kI4, eleven, ignore);
  t.AddProperty("RecodingSize", V::kI4, eleven, ignore);
  // The setter goes straight to SetProtocol, so unlike Play there is no IsPlayableType check.
  t.AddProperty(
      "Protocol", V::kI4, [this] { return Variant::Int(Protocol()); },
      [this](const Variant& v) { SetProtocol(v.i); });
  t.AddMethod("SetAttrStr", {V::kBstr, V::kBstr}, V::kI4,
              [this](std::span<Variant> a) { return Variant::Int(SetAttrStr(*dlg_, Text(a[0]), Text(a[1]))); });
  // When the video window is present, the answer is an empty variant; when it is missing, it is
  // -1.
  t.AddMethod("AddClientMask", {V::kBstr, V::kI4, V::kI4, V::kI4, V::kI4}, V::kNone, [this](std::span<Variant> a) {
    CImgDlg* video = dlg_->VideoWindow();
    if (video == nullptr) return Variant::Int(-1);
    video->ClientMasks().AddClientMask(Text(a[0]), Int(a[1]), Int(a[2]), Int(a[3]), Int(a[4]));
    return Variant();
  });
  t.AddMethod("RemoveClientMask", {V::kBstr}, V::kI4, [this](std::span<Variant> a) {
    CImgDlg* video = dlg_->VideoWindow();
    return Variant::Int(video == nullptr ? -1 : video->ClientMasks().RemoveClientMask(Text(a[0])));
  });
  t.AddMethod("SetClientMaskColor", {V::kI4, V::kI4, V::kI4, V::kR8}, V::kNone, [this](std::span<Variant> a) {
    CImgDlg* video = dlg_->VideoWindow();
    if (video == nullptr) return Variant::Int(-1);
    video->ClientMasks().SetClientMaskColor(Int(a[0]), Int(a[1]), Int(a[2]), a[3].d);
    return Variant();
  });
  // The overlay blocks: each member answers -1 (unseen for those without a
  // result) while the video window does not exist.
  using BlockCall = std::function<int32_t(BlockLayer&, std::span<Variant>)>;
  // The video window is looked up at each call, not at registration, so these members follow the
  // window's creation and destruction.
  const auto blocks = [this](BlockCall call) {
    return [this, call = std::move(call)](std::span<Variant> a) {
      CImgDlg* video = dlg_->VideoWindow();
      return Variant::Int(video != nullptr ? call(video->Blocks(), a) : -1);
    };
  };
  // Arguments 0 to 4 are the name, x, y, w and h. With a shape, 5 to 8 add the aspect width and
  // height and the minimum width and height.
  const auto blockOf = [](std::span<Variant> a, bool withShape) {
    BlockSpec s;
    s.name = Text(a[0]);
    s.x = Int(a[1]);
    s.y = Int(a[2]);
    s.w = Int(a[3]);
    s.h = Int(a[4]);
    if (withShape) {
      s.aspW = Int(a[5]);
      s.aspH = Int(a[6]);
      s.minW = Int(a[7]);
      s.minH = Int(a[8]);
    }
    return s;
  };
  // This is shared by the motion, ROI, setting-block and mask removals, and each of them answers
  // 0.
  const auto removeNamed = blocks([](BlockLayer& b, std::span<Variant> a) {
    b.RemoveNamed(Text(a[0]));
    return 0;
  });
  const auto removeSelected = blocks([](BlockLayer& b, std::span<Variant>) {
    b.RemoveSelected();
    return 1;
  });
  // The answer is whatever the layer gives for the name and the index argument.
  const auto pointOf =
      blocks([](BlockLayer& b, std::span<Variant> a) { return b.PointOf(Text(a[0]), Int(a[1])); });
  // The four integers go to AddMotionByCorners as given, not through blockOf.
  t.AddMethod("AddMotionByName", {V::kBstr, V::kI4, V::kI4, V::kI4, V::kI4}, V::kNone,
              blocks([](BlockLayer& b, std::span<Variant> a) {
                b.AddMotionByCorners(Text(a[0]), Int(a[1]), Int(a[2]), Int(a[3]), Int(a[4]));
                return 0;
              }));
  t.AddMethod("RemoveMotionByName", {V::kBstr}, V::kNone, removeNamed);
  t.AddMethod("GetMotionPointByName", {V::kBstr, V::kI4}, V::kI4, pointOf);
  t.AddMethod("AddRoi", {V::kBstr, V::kI4, V::kI4, V::kI4, V::kI4, V::kI4, V::kI4, V::kI4, V::kI4}, V::kNone,
              blocks([blockOf](BlockLayer& b, std::span<Variant> a) {
                b.Add(kBlockRoi, blockOf(a, true));
                return 0;
              }));
  t.AddMethod("RemoveRoi", {V::kBstr}, V::kNone, removeNamed);
  t.AddMethod("GetRoiPoint", {V::kBstr, V::kI4}, V::kI4, pointOf);
  // The eleven arguments are blockOf's nine, then movable at 9 and resizable at 10, where any
  // nonzero value counts as true.
  t.AddMethod("AddSettingBlock",
              {V::kBstr, V::kI4, V::kI4, V::kI4, V::kI4, V::kI4, V::kI4, V::kI4, V::kI4, V::kI4, V::kI4}, V::kNone,
              blocks([blockOf](BlockLayer& b, std::span<Variant> a) {
                BlockSpec s = blockOf(a, true);
                s.movable = Int(a[9]) != 0;
                s.resizable = Int(a[10]) != 0;
                b.Add(kBlockSetting, s);
                return 0;
              }));
  t.AddMethod("RemoveSettingBlock", {V::kBstr}, V::kNone, removeNamed);
  t.AddMethod("RemoveSelectedSettingBlock", {}, V::kI4, removeSelected);
  t.AddMethod("GetSettingBlockPoint", {V::kBstr, V::kI4}, V::kI4, pointOf);
  t.AddMethod("SetBlockAttrStr", {V::kBstr, V::kBstr, V::kBstr}, V::kNone,
              blocks([](BlockLayer& b, std::span<Variant> a) {
                // Only the exact attribute name "TEXT" has an effect; any other name is ignored
                // but still answers 1.
                if (Text(a[1]) == "TEXT") b.SetText(Text(a[0]), Text(a[2]));
                return 1;
              }));
  t.AddMethod("AddMotion", {V::kI4, V::kI4, V::kI4, V::kI4}, V::kI4,
              blocks([](BlockLayer& b, std::span<Variant> a) {
                b.AddMotion(Int(a[0]), Int(a[1]), Int(a[2]), Int(a[3]));
                return 1;
              }));
  t.AddMethod("RemoveMotion", {}, V::kI4, removeSelected);
  // The point is looked up by two integers rather than by a name.
  t.AddMethod("GetMotionPoint", {V::kI4, V::kI4}, V::kI4,
              blocks([](BlockLayer& b, std::span<Variant> a) { return b.PointAt(Int(a[0]), Int(a[1])); }));
  t.AddMethod("AdjustMotion", {}, V::kNone, blocks([](BlockLayer& b, std::span<Variant>) {
                b.Relayout();
                return 0;
              }));
  // These go through the dialog rather than the block wrapper, so they answer 0 even without a
  // video window.
  t.AddMethod("ShowMotionState", {}, V::kNone, [this](std::span<Variant>) {
    dlg_->ShowMotionState(true);
    return Variant::Int(0);
  });
  t.AddMethod("CloseMotionState", {}, V::kNone, [this](std::span<Variant>) {
    dlg_->ShowMotionState(false);
    return Variant::Int(0);
  });
  t.AddMethod("StartMotion", {V::kBstr}, V::kNone, [this](std::span<Variant> a) {
    dlg_->StartMotion(Text(a[0]));
    return Variant::Int(0);
  });
  t.AddMethod("AddMask", {V::kBstr, V::kI4, V::kI4, V::kI4, V::kI4}, V::kNone,
              blocks([blockOf](BlockLayer& b, std::span<Variant> a) {
                b.Add(kBlockMask, blockOf(a, false));
                return 0;
              }));
  t.AddMethod("RemoveMask", {V::kBstr}, V::kNone, removeNamed);
  t.AddMethod("GetMaskPoint", {V::kBstr, V::kI4}, V::kI4, pointOf);
  // No control state is used, so this works before activation too.
  t.AddMethod("SelectFolder", {}, V::kBstr, [](std::span<Variant>) { return Variant::String(ChooseFolderForPage()); });
  t.AddMethod("SetDeinterlace", {V::kBool}, V::kNone, [](std::span<Variant> a) {
    // The flag goes to the switch DeinterlaceSwitch returns, not to this control.
    DeinterlaceSwitch().store(Int(a[0]) != 0);
    return Variant();
  });
}

}  // namespace velo
