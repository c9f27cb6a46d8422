/*
 * Holds the picture rules that need no disk: picture types from leading bytes, base64 both ways,
 * percent-decoding, the cleaned file name for an import, and the "assets/" references of a
 * Markdown text. find_asset_refs runs three independent text scans into one list, orders it by
 * start offset and drops entries that share a start. rewrite_asset_refs walks that list to splice
 * rename suffixes into the text. asset_file_name reads the k_extensions table both for the
 * preferred extension of a type and to decide whether a written extension is kept, replaced or
 * left in the stem. The only shared state is the constant tables.
 */
#include "pictures.hpp"

#include <algorithm>
#include <array>

#include "unicode.hpp"

namespace qm {

namespace {

constexpr std::string_view k_png = "image/png";
constexpr std::string_view k_jpeg = "image/jpeg";
constexpr std::string_view k_gif = "image/gif";
constexpr std::string_view k_webp = "image/webp";
constexpr std::string_view k_heic = "image/heic";

constexpr std::string_view k_base64_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Reverse lookup built at compile time: each byte maps to its 6-bit value and every other byte,
// "=" included, to -1, so an "=" anywhere but the stripped tail makes base64_decode fail.
constexpr auto k_base64_values = [] {
    std::array<int8_t, 256> values {};
    values.fill(-1);
    for (size_t i = 0; i < k_base64_alphabet.size(); ++i)
        values[static_cast<unsigned char>(k_base64_alphabet[i])] = static_cast<int8_t>(i);
    return values;
}();

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string utf8_of(std::u32string_view text)
{
    std::string out;
    for (char32_t c : text)
        append_utf8(out, c);
    return out;
}

// Trims by the Unicode set of is_white_space, not only ASCII, so an ideographic space (U+3000) at
// either end is removed.
void trim_white_space(std::u32string& text)
{
    size_t first = 0;
    while (first < text.size() && is_white_space(text[first]))
        ++first;
    size_t last = text.size();
    while (last > first && is_white_space(text[last - 1]))
        --last;
    text = text.substr(first, last - first);
}

// Only ASCII "." and " " are removed here; other white space stays for trim_white_space.
void trim_trailing_dots_and_spaces(std::u32string& text)
{
    while (!text.empty() && (text.back() == U'.' || text.back() == U' '))
        text.pop_back();
}

struct TypeExtensions {
    std::string_view type;
    // An empty string marks an unused slot; both readers of this table skip it.
    std::array<std::string_view, 2> accepted; // the first is the preferred one
};

constexpr std::array<TypeExtensions, 5> k_extensions = { {
    { k_png, { "png", "" } },
    { k_jpeg, { "jpg", "jpeg" } },
    { k_gif, { "gif", "" } },
    { k_webp, { "webp", "" } },
    { k_heic, { "heic", "heif" } },
} };

// `lower` must already be lower case; it is compared with the accepted extensions of every type,
// not just one.
bool is_known_picture_extension(std::string_view lower)
{
    for (auto const& entry : k_extensions) {
        for (auto accepted : entry.accepted) {
            if (!accepted.empty() && accepted == lower)
                return true;
        }
    }
    return false;
}

// The byte count the UTF-8 encoding would take, so the stem can be cut to the byte limit by whole
// code points; "é" (U+00E9) counts 2.
size_t utf8_length(std::u32string_view text)
{
    size_t length = 0;
    for (char32_t c : text)
        length += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    return length;
}

// A link destination at `at`: after spaces and tabs, either "<…>" on one line
// or a run up to white space or ")". Empty destinations do not count.
std::optional<std::pair<size_t, size_t>> link_destination(std::string_view text, size_t at)
{
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    // Angle form: the range excludes the brackets, may hold spaces, and must close before a
    // newline; "<>" gives nothing.
    if (at < text.size() && text[at] == '<') {
        size_t start = at + 1;
        size_t close = text.find('>', start);
        size_t line_end = text.find('\n', start);
        if (close == std::string_view::npos || (line_end != std::string_view::npos && line_end < close))
            return std::nullopt;
        if (close == start)
            return std::nullopt;
        return std::pair { start, close };
    }
    // Bare form ends at a tab, newline, carriage return, space or ")", or at the end of the text.
    size_t end = text.find_first_of(std::string_view("\t\n\r )"), at);
    if (end == std::string_view::npos)
        end = text.size();
    if (end == at)
        return std::nullopt;
    return std::pair { at, end };
}

// `start` and `end` are offsets into the whole text and are stored unchanged, so a rewrite
// replaces exactly what was written.
std::optional<AssetRef> reference_at(std::string_view text, size_t start, size_t end)
{
    std::string_view written = text.substr(start, end - start);
    if (written.size() < 2)
        return std::nullopt;
    std::string_view rest = written;
    if (rest.starts_with("./"))
        rest.remove_prefix(2);
    if (!rest.starts_with("assets/"))
        return std::nullopt;
    std::string rel = to_nfc(percent_decode(rest));
    std::string_view remaining = rel;
    // Rejects any empty, "." or ".." segment after decoding: "assets//a.png", "assets/%2E%2E/x"
    // and a bare "assets/" (empty last segment) all give nothing.
    for (;;) {
        size_t slash = remaining.find('/');
        std::string_view segment = remaining.substr(0, slash);
        if (segment.empty() || segment == "." || segment == "..")
            return std::nullopt;
        if (slash == std::string_view::npos)
            break;
        remaining.remove_prefix(slash + 1);
    }
    return AssetRef { std::move(rel), start, end };
}

void scan_inline_links(std::string_view text, std::vector<AssetRef>& out)
{
    // No "!" is looked for before "](", so plain links count as well as images.
    for (size_t at = text.find("]("); at != std::string_view::npos; at = text.find("](", at + 1)) {
        if (auto range = link_destination(text, at + 2)) {
            if (auto ref = reference_at(text, range->first, range->second))
                out.push_back(std::move(*ref));
        }
    }
}

void scan_src_attributes(std::string_view text, std::vector<AssetRef>& out)
{
    // Any "src=" counts, whatever precedes it; the value must be quoted, closed by the same quote
    // character and end on its own line.
    for (size_t at = text.find("src="); at != std::string_view::npos; at = text.find("src=", at + 1)) {
        size_t quote_at = at + 4;
        if (quote_at >= text.size() || (text[quote_at] != '"' && text[quote_at] != '\''))
            continue;
        size_t start = quote_at + 1;
        size_t close = text.find(text[quote_at], start);
        size_t line_end = text.find('\n', start);
        if (close == std::string_view::npos || (line_end != std::string_view::npos && line_end < close))
            continue;
        if (auto ref = reference_at(text, start, close))
            out.push_back(std::move(*ref));
    }
}

// Goes line by line; a text without a final newline still has its last line read, and an empty
// text is one empty line.
void scan_reference_definitions(std::string_view text, std::vector<AssetRef>& out)
{
    size_t line_start = 0;
    while (line_start <= text.size()) {
        size_t line_end = text.find('\n', line_start);
        if (line_end == std::string_view::npos)
            line_end = text.size();
        std::string_view line = text.substr(line_start, line_end - line_start);
        size_t indent = 0;
        // Counts at most four spaces, so a line indented by four fails the three-space test below
        // and is not a definition.
        while (indent < line.size() && indent < 4 && line[indent] == ' ')
            ++indent;
        if (indent <= 3 && indent < line.size() && line[indent] == '[') {
            size_t close = line.find("]:", indent + 1);
            // Requires a label of at least one byte: "[]:" is not a definition.
            if (close != std::string_view::npos && close >= indent + 2) {
                if (auto range = link_destination(line, close + 2)) {
                    // link_destination answered offsets within the line; adding line_start makes
                    // them offsets into the whole text.
                    if (auto ref = reference_at(text, line_start + range->first, line_start + range->second))
                        out.push_back(std::move(*ref));
                }
            }
        }
        if (line_end == text.size())
            break;
        line_start = line_end + 1;
    }
}

}

std::optional<std::string_view> sniff_image_mime(std::string_view bytes)
{
    if (bytes.size() >= 8 && bytes.starts_with("\x89PNG\r\n\x1A\n"))
        return k_png;
    if (bytes.size() >= 3 && bytes.starts_with("\xFF\xD8\xFF"))
        return k_jpeg;
    if (bytes.size() >= 6 && (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")))
        return k_gif;
    // Only "RIFF" at 0 and "WEBP" at 8 are compared; the size in bytes 4 to 7 is not read.
    if (bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP")
        return k_webp;
    return std::nullopt;
}

std::optional<std::string_view> picture_type(std::string_view bytes)
{
    if (auto mime = sniff_image_mime(bytes))
        return mime;
    // The box size in bytes 0 to 3 is not read: "ftyp" must sit at 4 and the major brand at 8.
    if (bytes.size() < 12 || bytes.substr(4, 4) != "ftyp")
        return std::nullopt;
    static constexpr std::string_view k_brands[] = { "heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1" };
    std::string_view brand = bytes.substr(8, 4);
    if (std::find(std::begin(k_brands), std::end(k_brands), brand) != std::end(k_brands))
        return k_heic;
    return std::nullopt;
}

namespace {

// At most two "=" are stripped; a third stays in the data and fails the alphabet lookup.
size_t base64_padding(std::string_view text)
{
    if (text.ends_with("=="))
        return 2;
    if (text.ends_with("="))
        return 1;
    return 0;
}

}

// Three bytes per four characters, plus one byte for a tail of two and two for a tail of three.
// Example: "QUJDRA==" has 8 characters, padding 2, n = 6, so 3 * 1 + 1 = 4 bytes ("ABCD").
uint64_t base64_decoded_estimate(std::string_view text)
{
    uint64_t n = text.size() - base64_padding(text);
    static constexpr uint64_t k_tail[] = { 0, 0, 1, 2 };
    return 3 * (n / 4) + k_tail[n % 4];
}

std::optional<std::string> base64_decode(std::string_view text)
{
    size_t padding = base64_padding(text);
    std::string_view data = text.substr(0, text.size() - padding);
    // A lone last character carries only 6 bits, too few for a byte.
    if (data.size() % 4 == 1)
        return std::nullopt;
    // Padded text must come in whole groups of four: "QQ==" passes, "QQ=" does not.
    if (padding > 0 && text.size() % 4 != 0)
        return std::nullopt;
    std::string out;
    out.reserve(base64_decoded_estimate(text));
    // `bits` counts the undecoded bits held in the low end of `group`; a byte is taken whenever
    // eight are there. Bits shifted off the top are never read again. Leftover bits are dropped,
    // so "QQ" (12 bits) gives the one byte "A".
    uint32_t group = 0;
    int bits = 0;
    for (char c : data) {
        int value = k_base64_values[static_cast<unsigned char>(c)];
        if (value < 0)
            return std::nullopt;
        group = (group << 6) | static_cast<uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((group >> bits) & 0xFF));
        }
    }
    return out;
}

std::string base64_encode(std::string_view bytes)
{
    std::string out;
    // The exact encoded length: every started group of three bytes becomes four characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    // The cast through unsigned char keeps bytes of 0x80 and above from being sign-extended into
    // the group.
    auto byte = [&](size_t at) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])); };
    for (; i + 3 <= bytes.size(); i += 3) {
        uint32_t group = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        out.push_back(k_base64_alphabet[group >> 18]);
        out.push_back(k_base64_alphabet[(group >> 12) & 63]);
        out.push_back(k_base64_alphabet[(group >> 6) & 63]);
        out.push_back(k_base64_alphabet[group & 63]);
    }
    size_t left = bytes.size() - i;
    // One byte left: for "A" (0x41) the group is 0x410000, giving indexes 16 and 16, so "QQ==".
    if (left == 1) {
        uint32_t group = byte(i) << 16;
        out.push_back(k_base64_alphabet[group >> 18]);
        out.push_back(k_base64_alphabet[(group >> 12) & 63]);
        out.append("==");
    } else if (left == 2) {
        uint32_t group = byte(i) << 16 | byte(i + 1) << 8;
        out.push_back(k_base64_alphabet[group >> 18]);
        out.push_back(k_base64_alphabet[(group >> 12) & 63]);
        out.push_back(k_base64_alphabet[(group >> 6) & 63]);
        out.push_back('=');
    }
    return out;
}

std::optional<std::string> strict_percent_decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // A "%" with fewer than two characters after it reads as -1, so "%4" at the end fails
        // while "%41" gives "A".
        int high = i + 1 < text.size() ? hex_value(text[i + 1]) : -1;
        int low = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
        if (high < 0 || low < 0)
            return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    // The check runs on the whole result, so "%FF" alone fails even though it is well formed.
    if (!is_valid_utf8(out))
        return std::nullopt;
    return out;
}

std::string percent_decode(std::string_view text)
{
    if (text.find('%') == std::string_view::npos)
        return std::string(text);
    auto decoded = strict_percent_decode(text);
    return decoded ? std::move(*decoded) : std::string(text);
}

bool is_white_space(char32_t c)
{
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
    case 0x20: case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

// "a.tar.gz" splits into "a.tar" and ".gz"; ".png" keeps everything as stem.
std::pair<std::string_view, std::string_view> split_extension(std::string_view name)
{
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return { name, {} };
    return { name.substr(0, dot), name.substr(dot) };
}

std::string asset_file_name(std::string_view name, std::string_view type)
{
    // Invalid UTF-8 is decoded lossily before NFC, so every later step sees valid code points.
    std::string nfc = to_nfc(is_valid_utf8(name) ? std::string(name) : decode_utf8_lossy(name));
    std::string_view last = nfc;
    if (size_t separator = last.find_last_of("/\\"); separator != std::string_view::npos)
        last.remove_prefix(separator + 1);

    std::u32string cleaned;
    for (char32_t c : code_points(last)) {
        if (!is_control_character(c))
            cleaned.push_back(c);
    }
    trim_white_space(cleaned);
    // find_first_not_of gives npos for a name of dots only; the min with the size then erases it
    // all.
    cleaned.erase(0, std::min(cleaned.find_first_not_of(U'.'), cleaned.size()));

    // A type missing from the table falls back to the first entry, png.
    auto const* extensions = &k_extensions[0];
    for (auto const& entry : k_extensions) {
        if (entry.type == type)
            extensions = &entry;
    }
    std::string_view preferred = extensions->accepted[0];

    size_t dot = cleaned.rfind(U'.');
    bool has_extension = dot != std::u32string::npos && dot != 0;
    std::u32string stem = cleaned;
    std::string extension = "." + std::string(preferred);
    // An extension the type accepts is kept as written, case included ("Photo.JPEG" for jpeg stays
    // ".JPEG"); another picture type's extension is dropped for the preferred one ("a.png" as jpeg
    // becomes "a.jpg"); anything else stays in the stem ("v1.2" becomes "v1.2.png").
    if (has_extension) {
        std::u32string written = cleaned.substr(dot + 1);
        std::string lower = to_lower_full(utf8_of(written));
        // Without the emptiness test, "shot." would match png's empty slot; instead it ends as
        // "shot.png" once the trailing dot is trimmed.
        bool accepted = std::find(extensions->accepted.begin(), extensions->accepted.end(), lower) != extensions->accepted.end()
            && !lower.empty();
        if (accepted) {
            stem = cleaned.substr(0, dot);
            extension = "." + utf8_of(written);
        } else if (is_known_picture_extension(lower)) {
            stem = cleaned.substr(0, dot);
        }
    }

    trim_trailing_dots_and_spaces(stem);
    trim_white_space(stem);
    if (stem.empty())
        stem = U"image";
    // Cuts whole code points from the end until stem plus extension fits 200 bytes: with ".jpeg"
    // the stem keeps at most 195.
    while (!stem.empty() && utf8_length(stem) + extension.size() > k_asset_name_limit)
        stem.pop_back();
    // Again: a stem such as "a.\u3000" ends in "." only after the white-space trim.
    trim_trailing_dots_and_spaces(stem);
    if (stem.empty())
        stem = U"image";
    return utf8_of(stem) + extension;
}

std::vector<AssetRef> find_asset_refs(std::string_view text)
{
    std::vector<AssetRef> found;
    scan_inline_links(text, found);
    scan_src_attributes(text, found);
    scan_reference_definitions(text, found);
    // The stable sort keeps scan order among equal starts, so when several scans catch one
    // destination the earliest scan's entry is the one kept.
    std::stable_sort(found.begin(), found.end(), [](AssetRef const& a, AssetRef const& b) { return a.start < b.start; });
    std::vector<AssetRef> out;
    out.reserve(found.size());
    for (auto& ref : found) {
        if (!out.empty() && out.back().start == ref.start)
            continue;
        out.push_back(std::move(ref));
    }
    return out;
}

std::string rewrite_asset_refs(std::string_view text, std::span<AssetRename const> renames)
{
    std::string out;
    out.reserve(text.size() + 16);
    size_t copied = 0;
    for (auto const& ref : find_asset_refs(text)) {
        // A reference that begins inside one already rewritten stays as it is.
        if (ref.start < copied)
            continue;
        // The first rename with an equal `rel` wins; later duplicates are never used.
        auto rename = std::find_if(renames.begin(), renames.end(), [&](AssetRename const& r) { return r.rel == ref.rel; });
        if (rename == renames.end())
            continue;
        std::string_view written = text.substr(ref.start, ref.end - ref.start);
        // The suffix goes before the last dot of the last segment, else at the end:
        // "./assets/cat.png" with "-2" becomes "./assets/cat-2.png", and "assets/v1.2/cat" becomes
        // "assets/v1.2/cat-2".
        size_t segment = written.rfind('/') + 1; // every reference holds "assets/"
        size_t dot = written.rfind('.');
        size_t insert_at = dot != std::string_view::npos && dot > segment ? dot : written.size();
        out.append(text.substr(copied, ref.start - copied));
        out.append(written.substr(0, insert_at));
        out.append(rename->suffix);
        out.append(written.substr(insert_at));
        copied = ref.end;
    }
    // Copies the text after the last rewritten reference, or the whole text when nothing was
    // rewritten.
    out.append(text.substr(copied));
    return out;
}

}
