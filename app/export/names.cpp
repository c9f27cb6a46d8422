/*
 * Helpers for naming and placing exported files. They read a required string argument, normalise
 * paths for comparison, and turn a title into a file name. They avoid names that collide with a
 * folder's entries by case-insensitive prefix, add an extension, pick a start folder, and name a
 * path's parent folder for display. Text is decoded through decode_utf8_lossy and code_points
 * where characters matter, and the file system is touched only through lstat and stat.
 */
#include "app/export/names.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <glib.h>

#include "app/export/cmap.hpp"
#include "unicode.hpp"

namespace qm::app {

namespace {

std::u32string_view trim(std::u32string_view text)
{
    while (!text.empty() && is_white_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_white_space(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string utf8_of(std::u32string_view text)
{
    std::string out;
    for (char32_t c : text)
        append_utf8(out, c);
    return out;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (g_ascii_tolower(a[i]) != g_ascii_tolower(b[i]))
            return false;
    return true;
}

// The folder's last component when it is an ordinary name, else its path.
std::string folder_name_fallback(std::string const& folder)
{
    auto trimmed = std::string_view(folder);
    // Trailing slashes are dropped, but a lone "/" stays; its last component is empty, so the
    // whole path is returned instead.
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.remove_suffix(1);
    auto name = trimmed.substr(trimmed.rfind('/') + 1);
    if (name.empty() || name == "." || name == "..")
        return decode_utf8_lossy(folder);
    return decode_utf8_lossy(name);
}

}

// Missing or non-object args, or a missing or non-string value, all give the same invalid_args
// error carrying the usage text.
Result<std::string> required_string_arg(std::optional<nlohmann::json> const& args, std::string_view key, std::string_view usage)
{
    if (!args || !args->is_object())
        return fail("invalid_args", std::string(usage));
    auto found = args->find(key);
    if (found == args->end() || !found->is_string())
        return fail("invalid_args", std::string(usage));
    return found->get<std::string>();
}

bool path_exists(fs::FileSystem& files, std::string const& path)
{
    // Uses lstat, so a dangling link still counts as existing.
    return files.lstat(path).has_value();
}

// Collapses repeated slashes and drops trailing ones while keeping a leading one: "//a//b/"
// becomes "/a/b", and "a/b/" becomes "a/b".
std::string path_key(std::string_view path)
{
    std::string key = path.starts_with('/') ? "/" : "";
    size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start) {
            if (!key.empty() && key != "/")
                key += '/';
            key += path.substr(start, end - start);
        }
        start = end + 1;
    }
    return key;
}

std::string sanitize_export_name(std::string_view name, std::optional<std::string_view> extension)
{
    std::u32string kept;
    for (char32_t c : code_points(decode_utf8_lossy(name))) {
        if (is_control_character(c))
            continue;
        // Control characters vanish; "/" and ":" become hyphens.
        kept += (c == U'/' || c == U':') ? U'-' : c;
    }
    // Leading dots and white space go together: " . .." leaves nothing, not
    // "..", which would name a hidden file or the parent folder.
    std::u32string_view text = kept;
    while (!text.empty() && (text.front() == U'.' || is_white_space(text.front())))
        text.remove_prefix(1);
    auto result = utf8_of(trim(text));
    // Cuts at 200 bytes, stepping back over continuation bytes so that no multi-byte character is
    // split: a 3-byte character at bytes 199 to 201 is dropped whole, leaving 199 bytes.
    if (result.size() > 200) {
        size_t cut = 200;
        while (cut > 0 && (static_cast<unsigned char>(result[cut]) & 0xc0) == 0x80)
            --cut;
        result.resize(cut);
    } else if (result.empty()) {
        // The empty check comes before the extension is added, so an empty title with extension
        // "pdf" becomes "Untitled.pdf".
        result = "Untitled";
    }
    if (extension)
        result += "." + std::string(*extension);
    return result;
}

std::string uncompletable_name(std::string_view name, std::vector<std::string> const& taken)
{
    // A candidate counts as taken when any entry starts with it, ignoring ASCII case: with
    // "Notes.md" present, "notes" is taken and "notes 2" is returned.
    auto begins_some = [&](std::string_view candidate) {
        return std::any_of(taken.begin(), taken.end(), [&](std::string const& entry) {
            return entry.size() >= candidate.size() && equals_ignoring_ascii_case(std::string_view(entry).substr(0, candidate.size()), candidate);
        });
    };
    std::string candidate(name);
    // Bounded by the folder: past as many numbers as it has names, the last one tried stays.
    for (size_t number = 2; begins_some(candidate) && number <= taken.size() + 1; ++number)
        candidate = fmt::format("{} {}", name, number);
    return candidate;
}

// Keeps the path when its last component already ends in the extension, ignoring ASCII case, so
// "a/Report.PDF" with "pdf" stays. "report", ".pdf" (a dot at index 0) and "a.txt" get ".pdf"
// appended.
std::string ensure_extension(std::string_view path, std::string_view extension)
{
    auto appended = std::string(path) + "." + std::string(extension);
    auto trimmed = path;
    while (!trimmed.empty() && trimmed.back() == '/')
        trimmed.remove_suffix(1);
    auto name = trimmed.substr(trimmed.rfind('/') + 1);
    if (name.empty() || name == "..")
        return appended;
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return appended;
    if (equals_ignoring_ascii_case(name.substr(dot + 1), extension))
        return std::string(path);
    return appended;
}

std::optional<std::string> choose_start_folder(fs::FileSystem& files, std::optional<std::string> const& export_folder,
    std::optional<std::string> const& desktop, std::optional<std::string> const& downloads)
{
    auto is_folder = [&](std::optional<std::string> const& path) {
        if (!path || path->empty())
            return false;
        auto status = files.stat(*path);
        return status && status->type == fs::FileType::Directory;
    };
    // The stored export folder wins only when it is absolute and still a folder; otherwise the
    // desktop, then downloads, then nothing.
    if (export_folder && export_folder->starts_with('/') && is_folder(export_folder))
        return export_folder;
    if (is_folder(desktop))
        return desktop;
    if (is_folder(downloads))
        return downloads;
    return std::nullopt;
}

// Trailing slashes are ignored, and a path with no slash or directly under the root gives "/":
// "notes/a.md/" gives "notes", and "a.md" gives "/".
std::string parent_folder(std::string_view path)
{
    auto trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.remove_suffix(1);
    auto slash = trimmed.rfind('/');
    if (slash == std::string_view::npos || slash == 0)
        return "/";
    auto parent = trimmed.substr(0, slash);
    while (parent.size() > 1 && parent.back() == '/')
        parent.remove_suffix(1);
    return std::string(parent);
}

std::string folder_display_name(std::string_view path)
{
    auto folder = parent_folder(path);
    // GLib's display name is used only for valid UTF-8; any other path takes the lossy fallback.
    if (!is_valid_utf8(folder))
        return folder_name_fallback(folder);
    // g_autofree frees the GLib string when shown leaves scope; the returned std::string is built
    // from it before that happens.
    g_autofree char* shown = g_filename_display_basename(folder.c_str());
    if (!shown || !*shown)
        return folder_name_fallback(folder);
    return shown;
}

}
