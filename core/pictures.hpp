#pragma once

// The text rules of pictures, free of any file access: what kind of picture a
// byte string is, the base64 the editor sends, the file name an import gets,
// and the picture references of a Markdown text with their rewriting.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm {

// An imported picture, once decoded, is at most this many bytes.
inline constexpr uint64_t k_import_limit = 26214400;
// The file name an import chooses, before a unique-name suffix.
inline constexpr size_t k_asset_name_limit = 200;

// "image/png", "image/jpeg", "image/gif" or "image/webp", from the leading
// bytes alone; nullopt for anything else.
[[nodiscard]] std::optional<std::string_view> sniff_image_mime(std::string_view bytes);

// sniff_image_mime, then "image/heic" for an "ftyp" box whose major brand is
// one of the eight HEIF brands. Later compatible brands are not looked at, so
// an AVIF picture is no picture here.
[[nodiscard]] std::optional<std::string_view> picture_type(std::string_view bytes);

// The decoded size of a base64 text, from its length alone, so an oversized
// text can be refused before anything is allocated.
[[nodiscard]] uint64_t base64_decoded_estimate(std::string_view text);

// Standard alphabet, at most two "=" of padding; unpadded text of any length
// but 4k+1 is accepted and the unused low bits of a last group are ignored.
// White space and the URL-safe letters make the text invalid (nullopt).
[[nodiscard]] std::optional<std::string> base64_decode(std::string_view text);

// Standard alphabet with "=" padding and no line breaks.
[[nodiscard]] std::string base64_encode(std::string_view bytes);

// Lenient: "%" and two hex digits become a byte, but a single malformed
// escape, or a result that is not UTF-8, gives the text back unchanged.
// "+" stays "+". The result may hold NUL: callers that turn it into a path
// must refuse that.
[[nodiscard]] std::string percent_decode(std::string_view text);
// Every "%" followed by two hexadecimal digits and the result UTF-8; otherwise nothing.
[[nodiscard]] std::optional<std::string> strict_percent_decode(std::string_view text);

// The Unicode White_Space property.
[[nodiscard]] bool is_white_space(char32_t c);

// The file name for an imported picture of the given type (a value of
// picture_type): the given name cleaned of folders, controls and leading
// dots, its extension kept when the type accepts it, at most 200 bytes.
[[nodiscard]] std::string asset_file_name(std::string_view name, std::string_view type);

// Splits a file name at its last "." into stem and extension (the extension
// keeps its dot). A dot at the first position does not count.
[[nodiscard]] std::pair<std::string_view, std::string_view> split_extension(std::string_view name);

// One picture reference of a Markdown text.
struct AssetRef {
    // Relative to the note's folder: without "./", percent-decoded, NFC,
    // beginning with "assets/", with no empty, "." or ".." segment.
    std::string rel;
    // The reference as written, "./" included: what a rewrite replaces.
    size_t start = 0;
    size_t end = 0;

    bool operator==(AssetRef const&) const = default;
};

// References in inline link destinations, "src=" attribute values and link
// reference definitions, ordered by start. The scans know no Markdown
// structure: code spans and comments are searched too.
[[nodiscard]] std::vector<AssetRef> find_asset_refs(std::string_view text);

// A picture that took another name: the text the unique name inserted
// before its extension, such as "-2".
struct AssetRename {
    std::string rel;
    std::string suffix;
};

// The text with each reference to a renamed picture given its suffix, in the
// form the reference was written in; everything else is copied unchanged.
[[nodiscard]] std::string rewrite_asset_refs(std::string_view text, std::span<AssetRename const> renames);

}
