/*
 * Backs a dispatch interface built from a table: AddMethod and AddProperty append members,
 * GetIDsOfNames finds one by name, and Invoke finds it by its 1-based position. Invoke converts
 * each script argument with ConvertArgument to the declared type, then either calls the member's
 * code or, when a string argument is over the page-string bound, answers a refusal value without
 * calling it. AsNumber, AsInt and AsText are the conversions ConvertArgument is built on. The
 * table only grows by appending, so a DISPID once handed out keeps naming the same member.
 */
#include "control/dispatch_table.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/limits.h"

namespace velo {

using platform::HResult;
using platform::Variant;
using platform::VarType;

namespace {

// A whole-text decimal integer, as a script host converts "12" to a number.
std::optional<double> ParseNumber(const std::string& text) {
  const char* begin = text.c_str();
  while (*begin == ' ' || *begin == '\t') ++begin;
  // Leading blanks and tabs are skipped first, so an empty or all-blank text gives nullopt rather
  // than 0.
  if (*begin == '\0') return std::nullopt;
  char* end = nullptr;
  // strtod reads the longest numeric prefix: "12abc" stops at 'a', which the check below then
  // refuses.
  const double value = std::strtod(begin, &end);
  while (*end == ' ' || *end == '\t') ++end;
  // Only trailing blanks may follow the number. A text that overflows, such as "1e999", comes back
  // infinite and is refused.
  if (*end != '\0' || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<double> AsNumber(const Variant& value) {
  // An empty value counts as 0 and a boolean as 1 or 0. A string reference has no number and falls
  // through to nullopt.
  switch (value.type) {
    case Variant::Type::kEmpty: return 0.0;
    case Variant::Type::kInt: return static_cast<double>(value.i);
    case Variant::Type::kBool: return value.b ? 1.0 : 0.0;
    case Variant::Type::kDouble: return std::isfinite(value.d) ? std::optional<double>(value.d) : std::nullopt;
    case Variant::Type::kString: return ParseNumber(value.s);
    case Variant::Type::kStringRef: break;
  }
  return std::nullopt;
}

std::optional<int32_t> AsInt(const Variant& value) {
  const auto number = AsNumber(value);
  if (!number) return std::nullopt;
  // Rounded to nearest (ties to even), as variant conversion rounds.
  const double rounded = std::nearbyint(*number);
  // The range is checked after rounding: 2147483647.4 rounds to 2147483647 and passes, while
  // 2147483647.6 rounds to 2147483648 and is refused.
  if (rounded < INT32_MIN || rounded > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(rounded);
}

std::string AsText(const Variant& value) {
  switch (value.type) {
    case Variant::Type::kEmpty: return {};
    case Variant::Type::kInt: return std::to_string(value.i);
    case Variant::Type::kBool: return value.b ? "True" : "False";
    case Variant::Type::kDouble: {
      char text[32];
      // Prints 15 significant digits, so 0.1 gives "0.1" and 1e20 gives "1e+20".
      std::snprintf(text, sizeof text, "%.15g", value.d);
      return text;
    }
    case Variant::Type::kString: return value.s;
    // A null reference reads as empty text.
    case Variant::Type::kStringRef: return value.ref != nullptr ? *value.ref : std::string();
  }
  return {};
}

// A string argument beyond the page-string bound (after conversion: a
// number's text is short).
bool Oversized(const Variant& converted, VarType type) {
  // Only kBstr is measured, so an out-parameter reference is never counted against the bound.
  return type == VarType::kBstr && converted.s.size() > limits::kMaxPageStringBytes;
}

// What a member refused for an oversized string answers, by its result type.
Variant RefusedAnswer(VarType result) {
  switch (result) {
    case VarType::kBstr: return Variant::String({});
    case VarType::kNone: return Variant();
    // Every result type other than text or nothing is treated as numeric and answers -1.
    default: return Variant::Int(-1);
  }
}

}  // namespace

std::optional<Variant> ConvertArgument(const Variant& value, VarType type) {
  switch (type) {
    case VarType::kI4: {
      const auto v = AsInt(value);
      return v ? std::optional<Variant>(Variant::Int(*v)) : std::nullopt;
    }
    case VarType::kBool: {
      if (value.type == Variant::Type::kString) {
        // The words true and false are matched case-insensitively before any number parsing.
        // "TRUE" gives 1, "2" gives 1 through the number path, and "yes" fails.
        if (::strcasecmp(value.s.c_str(), "true") == 0) return Variant::Int(1);
        if (::strcasecmp(value.s.c_str(), "false") == 0) return Variant::Int(0);
      }
      const auto number = AsNumber(value);
      return number ? std::optional<Variant>(Variant::Int(*number != 0 ? 1 : 0)) : std::nullopt;
    }
    case VarType::kR8: {
      const auto number = AsNumber(value);
      return number ? std::optional<Variant>(Variant::Double(*number)) : std::nullopt;
    }
    case VarType::kBstr:
      // Any value has a text form, so a kBstr conversion never fails.
      return Variant::String(AsText(value));
    case VarType::kBstrOut:
      // Only a non-null string reference passes through unchanged, so the handler can write its
      // answer into the script's string.
      return value.type == Variant::Type::kStringRef && value.ref != nullptr ? std::optional<Variant>(value)
                                                                             : std::nullopt;
    case VarType::kNone:
      break;
  }
  return std::nullopt;
}

void DispatchTable::AddMethod(std::string name, std::vector<VarType> params, VarType result,
                              DispatchMember::Method method) {
  DispatchMember member;
  member.name = std::move(name);
  member.kind = platform::MemberKind::kMethod;
  member.params = std::move(params);
  member.result = result;
  member.method = std::move(method);
  // After the push the new member's DISPID equals Count().
  members_.push_back(std::move(member));
}

void DispatchTable::AddProperty(std::string name, VarType type, DispatchMember::Getter get,
                                DispatchMember::Setter put) {
  DispatchMember member;
  member.name = std::move(name);
  member.kind = platform::MemberKind::kProperty;
  member.result = type;
  member.get = std::move(get);
  member.put = std::move(put);
  members_.push_back(std::move(member));
}

const DispatchMember* DispatchTable::Find(int32_t dispid) const {
  // DISPIDs 1..Count() map to index dispid-1. A DISPID of zero, a negative one or one beyond the
  // end gives null.
  if (dispid < 1 || dispid > Count()) return nullptr;
  return &members_[static_cast<size_t>(dispid - 1)];
}

HResult DispatchTable::GetIDsOfNames(std::string_view name, int32_t* dispid) const {
  if (dispid == nullptr) return platform::kEPointer;
  for (size_t i = 0; i < members_.size(); ++i) {
    const std::string& candidate = members_[i].name;
    // Sizes are compared first, so strncasecmp over the full length makes this an exact,
    // case-insensitive match. When two names differ only in case, the earlier one always wins.
    if (candidate.size() == name.size() && ::strncasecmp(candidate.data(), name.data(), name.size()) == 0) {
      *dispid = static_cast<int32_t>(i + 1);
      return platform::kSOk;
    }
  }
  *dispid = -1;
  return platform::kDispEUnknownName;
}

HResult DispatchTable::Invoke(int32_t dispid, platform::InvokeKind kind, std::span<Variant> args,
                              Variant* result) const {
  const DispatchMember* member = Find(dispid);
  if (member == nullptr) return platform::kDispEMemberNotFound;
  Variant answer;
  if (member->kind == platform::MemberKind::kProperty) {
    if (kind == platform::InvokeKind::kPropertyGet) {
      // A get takes no arguments and a put takes exactly one. Any other kind on a property, such
      // as a method call, is reported as member not found.
      if (!args.empty()) return platform::kDispEBadParamCount;
      answer = member->get();
    } else if (kind == platform::InvokeKind::kPropertyPut) {
      if (args.size() != 1) return platform::kDispEBadParamCount;
      const auto value = ConvertArgument(args[0], member->result);
      if (!value) return platform::kDispETypeMismatch;
      // An oversized string put is dropped without calling the setter, and the put still answers
      // kSOk.
      if (!Oversized(*value, member->result)) member->put(*value);
    } else {
      return platform::kDispEMemberNotFound;
    }
  } else {
    // A script may read a method as a property to call it without arguments.
    if (kind == platform::InvokeKind::kPropertyPut) return platform::kDispEMemberNotFound;
    // The argument count must match exactly; there are no optional parameters.
    if (args.size() != member->params.size()) return platform::kDispEBadParamCount;
    std::vector<Variant> converted;
    converted.reserve(args.size());
    bool refused = false;
    for (size_t i = 0; i < args.size(); ++i) {
      auto value = ConvertArgument(args[i], member->params[i]);
      // The first argument that fails conversion ends the call, so the method is never run with
      // only part of its arguments.
      if (!value) return platform::kDispETypeMismatch;
      refused = refused || Oversized(*value, member->params[i]);
      converted.push_back(std::move(*value));
    }
    answer = refused ? RefusedAnswer(member->result) : member->method(converted);
    // A member declared to answer nothing always yields an empty value, whatever its code
    // returned.
    if (member->result == VarType::kNone) answer = Variant();
  }
  // A null result pointer is allowed; the answer is then discarded.
  if (result != nullptr) *result = std::move(answer);
  return platform::kSOk;
}

HResult DispatchTable::GetMemberInfo(int32_t dispid, platform::MemberInfo* out) const {
  if (out == nullptr) return platform::kEPointer;
  const DispatchMember* member = Find(dispid);
  if (member == nullptr) return platform::kDispEMemberNotFound;
  out->dispid = dispid;
  out->name = member->name;
  out->kind = member->kind;
  out->params = member->params;
  out->result = member->result;
  return platform::kSOk;
}

}  // namespace velo
