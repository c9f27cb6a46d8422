#pragma once

// Pictures embedded into a note's HTML for the clipboard, and resolve_inside:
// the one place where a workspace path taken from a page becomes the bytes of
// a file on disk. The picture scheme of the host uses resolve_inside too.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "result.hpp"

namespace qm {

// One embedded picture is at most this many bytes...
inline constexpr uint64_t k_embed_picture_limit = 10485760;
// ...and all pictures of one HTML together at most this many, before base64.
inline constexpr uint64_t k_embed_total_limit = 33554432;

struct InsideFile {
    std::string path;  // canonical, absolute
    std::string bytes; // the whole file
};

// The regular file at base/segments, read whole, when its canonical path lies
// strictly inside the canonical base and it holds at most `max` bytes;
// otherwise nullopt. A link inside the base that leads out of it is refused,
// so is a file that grows past `max` while it is read.
[[nodiscard]] std::optional<InsideFile> resolve_inside(std::string const& base, std::span<std::string const> segments, uint64_t max);

// How resolve_inside opens where the kernel has no openat2: by path, then
// refused (EACCES) unless the kernel's name for the open file lies strictly
// inside the canonical base, so a folder swapped for a link after realpath
// cannot lead out. A descriptor, or -1 with errno set.
[[nodiscard]] int open_by_path_inside(std::string const& canonical_base, std::string const& canonical_file);

// Whether the text before its first ":" is a URL scheme: an ASCII letter,
// then letters, digits, "+", "-" and ".".
[[nodiscard]] bool has_url_scheme(std::string_view text);

// The picture a data-qm-src value names, read through resolve_inside with
// the per-picture limit: relative to the note's folder `base_dir`, ".." not
// climbing above the root, no URL, no absolute path, no backslash, no NUL
// (also none that percent-decoding produces).
[[nodiscard]] std::optional<InsideFile> embed_img_src(std::string const& root, std::string_view base_dir, std::string_view src);

// Every "<img " tag with a data-qm-src attribute becomes one whose src is a
// data: URI of the picture, or, when the picture cannot be embedded, its alt
// text as it stood. Fails only when base_dir breaks the folder path rule.
[[nodiscard]] Result<std::string> embed_images(std::string_view html, std::string const& root, std::string_view base_dir);

}
