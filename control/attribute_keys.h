#pragma once
// The attribute keys a page sets through SetAttrStr / SetAttrInt and reads
// through GetAttrStr, as one table (kAttributeKeys in attribute_keys.cpp):
// each row names the key, the method that takes it, what a set answers and
// the handler that hands the value to the one object owning the setting (the
// video window and its parts, the camera link's page settings, the control's
// dialog). There is no store of keys, and no setting is written to two
// places: whoever else needs one (the PTZ queue its target and credentials,
// the motion window the brand) reads it from its owner.
//
// Keys are exact and case-sensitive; an unknown key changes nothing. Before
// the video window exists no key does anything, but for the status keys.
// A new key is one row and its handler.
//
// Threads: the container's thread.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velo {

class CImgDlg;
class CVeloActiveXDlg;

// The version a page reads back as "VIEWER_VERSION".
inline constexpr char kViewerVersion[] = "1.18.21";

// Which method takes a key.
enum class AttributeType : uint8_t {
  kText,    // SetAttrStr
  kNumber,  // SetAttrInt
  kRead,    // GetAttrStr
  kStatus,  // GetAttrStr, answered before the video window exists too
};

// One call of a key's handler.
struct AttributeCall {
  CVeloActiveXDlg& dialog;
  // Null only for the status keys.
  CImgDlg* video;
  const std::string& text;  // SetAttrStr's value
  int32_t number;           // SetAttrInt's value
  std::string answer;       // what GetAttrStr returns
};

// False when the value is refused: a set then answers 1.
using AttributeHandler = bool (*)(AttributeCall& call);

struct AttributeKey {
  std::string_view key;
  AttributeType type;
  // What a set answers when its handler takes the value (SetAttrInt always
  // answers 1); reads answer their text.
  int32_t answer;
  AttributeHandler handler;
};

// The table, in the order keys are compared.
std::span<const AttributeKey> AttributeKeys();

int32_t SetAttrStr(CVeloActiveXDlg& dialog, const std::string& key, const std::string& value);
int32_t SetAttrInt(CVeloActiveXDlg& dialog, const std::string& key, int32_t value);
std::string GetAttrStr(CVeloActiveXDlg& dialog, const std::string& key);

}  // namespace velo
