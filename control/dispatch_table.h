#pragma once
// A dispatch interface described by a table: each member's name, kind, declared
// parameter and result types, and the code behind it. The DISPID of a member is
// its 1-based position. Invoke converts the script's arguments to the declared
// types the way a script host's variant conversion does, so handlers see plain
// values.
//
// Every string a page passes reaches the control here, so this is where page
// strings are bounded: a member given a string argument (or a string property
// given a value) longer than limits::kMaxPageStringBytes is not called; the
// page gets -1 from a member that answers a number, an empty string from one
// that answers text, nothing from one that answers nothing.
//
// Threads: the container's thread only.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/com.h"

namespace velo {

struct DispatchMember {
  using Method = std::function<platform::Variant(std::span<platform::Variant> args)>;
  using Getter = std::function<platform::Variant()>;
  using Setter = std::function<void(const platform::Variant& value)>;

  std::string name;
  platform::MemberKind kind = platform::MemberKind::kMethod;
  std::vector<platform::VarType> params;           // methods
  platform::VarType result = platform::VarType::kNone;  // a property's type for properties
  Method method;
  Getter get;
  Setter put;
};

class DispatchTable {
 public:
  void AddMethod(std::string name, std::vector<platform::VarType> params, platform::VarType result,
                 DispatchMember::Method method);
  void AddProperty(std::string name, platform::VarType type, DispatchMember::Getter get, DispatchMember::Setter put);

  platform::HResult GetIDsOfNames(std::string_view name, int32_t* dispid) const;
  platform::HResult Invoke(int32_t dispid, platform::InvokeKind kind, std::span<platform::Variant> args,
                           platform::Variant* result) const;
  platform::HResult GetMemberInfo(int32_t dispid, platform::MemberInfo* out) const;
  int32_t Count() const { return static_cast<int32_t>(members_.size()); }

 private:
  const DispatchMember* Find(int32_t dispid) const;
  std::vector<DispatchMember> members_;
};

// Converts a script value to a declared type; nullopt when it cannot be (a
// non-numeric string for a number, a value for an out parameter). Booleans
// arrive as 1 or 0 in `i` (the BOOL a handler sees); kBstrOut needs a string
// reference and passes it through.
std::optional<platform::Variant> ConvertArgument(const platform::Variant& value, platform::VarType type);

}  // namespace velo
