#pragma once

// Pasting a picture into a note. WebKitGTK hands the page an empty clipboard
// for a clipboard picture, so for Ctrl+V or Shift+Insert in the main window,
// while the clipboard offers a picture and no text, the host takes the key,
// reads the picture itself and sends it to the page as one "paste-picture"
// event: {type, bytesBase64}, or {tooLarge: true} past the picture size cap.

#include <functional>

#include <nlohmann/json.hpp>

#include "app/platform/clipboard.hpp"

namespace qm::app {

inline constexpr char k_paste_picture_event[] = "paste-picture";

// The event's payload for a picture read from the clipboard.
[[nodiscard]] nlohmann::json paste_picture_payload(ClipboardReader::Picture const& picture);

// Called for Ctrl+V and Shift+Insert in the main web view. True when the host
// took the key: the picture is read and `send` called with the payload once
// it arrives (not at all when the picture went meanwhile). False leaves the
// key to the page (text on the clipboard, or nothing to paste).
bool take_picture_paste(ClipboardReader& reader, std::function<void(nlohmann::json)> send);

}
