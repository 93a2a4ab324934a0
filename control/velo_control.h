#pragma once
// The control object a page embeds. It owns no streaming logic: it converts
// what the script passes, keeps a few flags, and forwards each call to the
// camera link, the video window or the motion bar held by its dialog. Its
// dispatch interface is the 47-member table built in the constructor; a
// member's DISPID is its position.
//
// Threads: the container's (UI) thread for every call.

#include <atomic>
#include <memory>
#include <string>

#include "control/dispatch_table.h"
#include "platform/com.h"

namespace velo {

class CVeloActiveXDlg;
struct ControlWindowHolder;
struct StreamAddress;

class CVeloActiveXCtrl final : public platform::IDispatch,
                               public platform::IInPlaceObject,
                               public platform::IPendingWork {
 public:
  CVeloActiveXCtrl();
  CVeloActiveXCtrl(const CVeloActiveXCtrl&) = delete;
  CVeloActiveXCtrl& operator=(const CVeloActiveXCtrl&) = delete;

  // IUnknown
  platform::HResult QueryInterface(const platform::Guid& iid, void** out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;
  // IDispatch
  platform::HResult GetIDsOfNames(std::string_view name, int32_t* dispid) override;
  platform::HResult Invoke(int32_t dispid, platform::InvokeKind kind, std::span<platform::Variant> args,
                           platform::Variant* result) override;
  platform::HResult GetMemberInfo(int32_t dispid, platform::MemberInfo* out) override;
  int32_t MemberCount() override;
  // IInPlaceObject
  platform::HResult InPlaceActivate(platform::ui::Window* parent, const platform::ui::Rect& rect) override;
  platform::HResult SetObjectRects(const platform::ui::Rect& rect) override;
  platform::HResult InPlaceDeactivate() override;
  // IPendingWork: a JpegCapture not yet written.
  bool WorkPending() override;

  // The script-visible methods (codes: 0 done, -1 refused, 1 accepted).
  int32_t Start(const std::string& url);
  int32_t Stop();
  int32_t Play(const std::string& url, int32_t type);
  int32_t Mic(int32_t on);
  int32_t Mute(int32_t on);
  int32_t JpegCapture(const std::string& folder, const std::string& fileName);
  int32_t Record(int32_t start, const std::string& folder, const std::string& fileName);
  int32_t Protocol();
  void SetProtocol(int32_t type);

  CVeloActiveXDlg& Dialog() { return *dlg_; }

 private:
  ~CVeloActiveXCtrl();
  void BuildDispatchTable();
  // A started control's switch to `type` on that type's default path; the
  // link reconnects when this changes its settings.
  void SwitchStream(int32_t type);
  // The user and password of a Start address become the session's
  // credentials unless the page set its own (USER, PASS).
  void UseAddressCredentials(const StreamAddress& address);

  std::atomic<uint32_t> references_{1};
  DispatchTable table_;
  int32_t multicast_ = 0;
  std::unique_ptr<CVeloActiveXDlg> dlg_;
  std::unique_ptr<ControlWindowHolder> window_;  // while in-place active
  bool started_ = false;
  uint8_t micOn_ = 0;
  int32_t motionStyle_ = 0;  // 0 motion-state window, 1 docked bar
  std::string addressUser_;  // the user an address gave last (empty: none)
};

}  // namespace velo
