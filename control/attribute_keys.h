#pragma once
// The attribute keys a page sets through SetAttrStr / SetAttrInt and reads
// through GetAttrStr. There is no store of keys: each goes at once to the
// object that owns the setting. Keys are exact and case-sensitive; an unknown
// key changes nothing. Before the video window exists no key does anything.
//
// Threads: the container's thread.

#include <cstdint>
#include <string>

namespace velo {

class CVeloActiveXDlg;

// The version a page reads back as "VIEWER_VERSION".
inline constexpr char kViewerVersion[] = "1.18.21";

int32_t SetAttrStr(CVeloActiveXDlg& dialog, const std::string& key, const std::string& value);
int32_t SetAttrInt(CVeloActiveXDlg& dialog, const std::string& key, int32_t value);
std::string GetAttrStr(CVeloActiveXDlg& dialog, const std::string& key);

}  // namespace velo
