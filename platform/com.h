#pragma once
// The component-object stand-in between a container (velo-host) and the control
// library: class identifiers, result codes, variants, and the few interfaces a
// container needs to create a control, script it by name and activate it in one
// of its windows. Plain C++ with virtual functions; objects are reference
// counted through AddRef/Release and never cross a boundary as exceptions.
//
// The control library exports, with C linkage:
//   HResult DllGetClassObject(const Guid& clsid, const Guid& iid, void** out);
//   HResult DllRegisterServer();
//   HResult DllUnregisterServer();
//   HResult DllCanUnloadNow();
//
// Threads: every call is made on the container's (UI) thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velo::platform {

namespace ui {
class Window;
struct Rect;
}  // namespace ui

using HResult = int32_t;
inline constexpr HResult kSOk = 0;
inline constexpr HResult kSFalse = 1;
inline constexpr HResult kENotImpl = static_cast<HResult>(0x80004001u);
inline constexpr HResult kENoInterface = static_cast<HResult>(0x80004002u);
inline constexpr HResult kEPointer = static_cast<HResult>(0x80004003u);
inline constexpr HResult kEFail = static_cast<HResult>(0x80004005u);
inline constexpr HResult kEOutOfMemory = static_cast<HResult>(0x8007000Eu);
inline constexpr HResult kEInvalidArg = static_cast<HResult>(0x80070057u);
inline constexpr HResult kClassENoAggregation = static_cast<HResult>(0x80040110u);
inline constexpr HResult kClassEClassNotAvailable = static_cast<HResult>(0x80040111u);
inline constexpr HResult kSelfRegETypeLib = static_cast<HResult>(0x80040200u);
inline constexpr HResult kSelfRegEClass = static_cast<HResult>(0x80040201u);
inline constexpr HResult kDispEUnknownInterface = static_cast<HResult>(0x80020001u);
inline constexpr HResult kDispEMemberNotFound = static_cast<HResult>(0x80020003u);
inline constexpr HResult kDispETypeMismatch = static_cast<HResult>(0x80020005u);
inline constexpr HResult kDispEUnknownName = static_cast<HResult>(0x80020006u);
inline constexpr HResult kDispEBadParamCount = static_cast<HResult>(0x8002000Eu);
constexpr bool Succeeded(HResult hr) { return hr >= 0; }
constexpr bool Failed(HResult hr) { return hr < 0; }

// A 128-bit identifier, written "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
struct Guid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  uint8_t data4[8] = {};
  friend bool operator==(const Guid&, const Guid&) = default;
  // Upper-case text in braces, as the registry holds it.
  std::string ToString() const;
  // Parses the braced (or bare) text form; nullopt when malformed.
  static std::optional<Guid> Parse(std::string_view text);
};

// Interface identifiers of the stand-in.
extern const Guid kIidUnknown;
extern const Guid kIidClassFactory;
extern const Guid kIidDispatch;
extern const Guid kIidInPlaceObject;
extern const Guid kIidPendingWork;

// Component categories a control may be registered as implementing.
extern const Guid kCatidSafeForInitializing;  // {7DD95802-9882-11CF-9FA9-00AA006C42C4}
extern const Guid kCatidSafeForScripting;     // {7DD95801-9882-11CF-9FA9-00AA006C42C4}

// A script value. Strings are UTF-8 (the page's text converted once at the
// boundary). kStringRef is an out parameter: the callee writes through `ref`.
struct Variant {
  enum class Type { kEmpty, kInt, kBool, kDouble, kString, kStringRef };
  Type type = Type::kEmpty;
  int32_t i = 0;
  bool b = false;
  double d = 0;
  std::string s;
  std::string* ref = nullptr;

  static Variant Int(int32_t v) { Variant x; x.type = Type::kInt; x.i = v; return x; }
  static Variant Bool(bool v) { Variant x; x.type = Type::kBool; x.b = v; return x; }
  static Variant Double(double v) { Variant x; x.type = Type::kDouble; x.d = v; return x; }
  static Variant String(std::string v) { Variant x; x.type = Type::kString; x.s = std::move(v); return x; }
  static Variant StringRef(std::string* r) { Variant x; x.type = Type::kStringRef; x.ref = r; return x; }
};

// The parameter and result types a member declares (VT_I4, VT_BOOL, VT_BSTR,
// VT_R8, VT_BSTR by reference; kNone: no result).
enum class VarType { kNone, kI4, kBool, kBstr, kR8, kBstrOut };

enum class InvokeKind { kMethod = 1, kPropertyGet = 2, kPropertyPut = 4 };
enum class MemberKind { kMethod, kProperty };

struct MemberInfo {
  int32_t dispid = 0;
  std::string name;
  MemberKind kind = MemberKind::kMethod;
  std::vector<VarType> params;  // methods only
  VarType result = VarType::kNone;
};

class IUnknown {
 public:
  virtual HResult QueryInterface(const Guid& iid, void** out) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  ~IUnknown() = default;  // released through Release, never deleted directly
};

class IClassFactory : public IUnknown {
 public:
  // Aggregation is not supported: outer must be null.
  virtual HResult CreateInstance(IUnknown* outer, const Guid& iid, void** out) = 0;

 protected:
  ~IClassFactory() = default;
};

// Late-bound scripting. Arguments are in call order (not reversed); the callee
// converts each to its declared type as a script engine would (numbers,
// booleans and numeric strings to integers, anything to a string) and answers
// kDispETypeMismatch where it cannot.
class IDispatch : public IUnknown {
 public:
  // Case-insensitive, as scripts expect.
  virtual HResult GetIDsOfNames(std::string_view name, int32_t* dispid) = 0;
  virtual HResult Invoke(int32_t dispid, InvokeKind kind, std::span<Variant> args, Variant* result) = 0;
  // What the member is, for a container that binds names to script objects.
  virtual HResult GetMemberInfo(int32_t dispid, MemberInfo* out) = 0;
  virtual int32_t MemberCount() = 0;  // DISPIDs run 1 .. MemberCount()

 protected:
  ~IDispatch() = default;
};

// In-place activation: the control creates its window as a child of the
// container's window, covering `rect` (the container's client coordinates).
class IInPlaceObject : public IUnknown {
 public:
  virtual HResult InPlaceActivate(ui::Window* parent, const ui::Rect& rect) = 0;
  virtual HResult SetObjectRects(const ui::Rect& rect) = 0;
  virtual HResult InPlaceDeactivate() = 0;  // destroys the control's window

 protected:
  ~IInPlaceObject() = default;
};

// What a control still does for its page after the call that asked for it
// returned (a snapshot its render thread writes once a picture is there): a
// container ending the page keeps its UI running until none is left, for a
// bounded time, before it deactivates the control.
class IPendingWork : public IUnknown {
 public:
  virtual bool WorkPending() = 0;

 protected:
  ~IPendingWork() = default;
};

// Signatures of the library's exports, for a container that resolves them.
using DllGetClassObjectFn = HResult(const Guid& clsid, const Guid& iid, void** out);
using DllRegisterServerFn = HResult();
using DllUnregisterServerFn = HResult();
using DllCanUnloadNowFn = HResult();

}  // namespace velo::platform
