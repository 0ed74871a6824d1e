// A performance as a link: a touch script with its seed, compressed (zlib's
// raw deflate) and written in base64url, in the fragment of the page's
// address: BASE#play=PAYLOAD. The fragment never reaches a server, and the
// page plays it exactly as the headless player plays the script.
#pragma once

#include <string>
#include <string_view>

#include "platform/backend/common/TouchScript.h"

namespace platform {

//! The name before the payload in the fragment: `#play=`.
inline constexpr std::string_view kLinkPrefix = "#play=";

//! The payload for a script: its text as scriptText() writes it (the seed
//! line, then the events; no comments), deflated and in base64url without
//! padding.
std::string linkPayload(const Script& script);

//! `base` (a page's address, anything after a '#' in it dropped) with the
//! fragment that plays `script`.
std::string linkFor(std::string_view base, const Script& script);

//! The script in a fragment (with or without its '#', or a whole address
//! holding one). Throws ScriptError, whose what() starts with "link: ", when
//! the fragment is not a performance, is not base64url, is cut short or
//! damaged, inflates past kMaxScriptBytes, or holds a bad script line
//! ("link:LINE: message", as a file's would).
Script scriptFromLink(std::string_view link);

}  // namespace platform
