/*
 * Checks user-given workspace paths and names, returning them in NFC form with errors that quote
 * the input as given. It also joins and splits paths, and resolves an NFC path to the entry on
 * disk, whose stored name may be in another normal form. find_note combines these: it checks a
 * note path, checks that the root exists, resolves the path and requires a regular file.
 */
#include "paths.hpp"

#include <cerrno>
#include <optional>

#include <fmt/format.h>

#include "errors.hpp"
#include "unicode.hpp"
#include "workspace.hpp"

namespace qm {

namespace {

CommandError path_fault(std::string_view input, std::string_view reason)
{
    return { "invalid_path", fmt::format("{}: {}", quoted_form(input), reason) };
}

CommandError name_fault(std::string_view input, std::string_view reason)
{
    return { "invalid_name", fmt::format("{}: {}", quoted_form(input), reason) };
}

bool ends_with_md(std::string_view name)
{
    if (name.size() < 3)
        return false;
    auto tail = name.substr(name.size() - 3);
    // Only ASCII letters are lowered, so ".MD" and ".Md" both match.
    auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); };
    return tail[0] == '.' && lower(tail[1]) == 'm' && lower(tail[2]) == 'd';
}

bool equals_ascii_ci(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

}

Result<std::string> validate_rel_path(std::string_view input)
{
    // The checks run on the NFC form, while error messages quote the input as given.
    std::string path = to_nfc(input);
    if (path.empty())
        return fail(path_fault(input, "empty"));
    if (path.find('\\') != std::string::npos || path.find('\0') != std::string::npos)
        return fail(path_fault(input, "use / as the separator"));
    if (path.front() == '/')
        return fail(path_fault(input, "must be relative to the workspace"));
    size_t start = 0;
    for (;;) {
        size_t slash = path.find('/', start);
        bool last = slash == std::string::npos;
        std::string_view segment = std::string_view(path).substr(start, last ? std::string::npos : slash - start);
        if (segment.empty() || segment == "." || segment == "..")
            return fail(path_fault(input, "empty, . or .. segment"));
        if (segment.front() == '.')
            return fail(path_fault(input, "hidden segment"));
        // "assets" is refused as a folder inside the path but allowed as the last segment, so
        // "a/assets/x.png" fails and "a/assets" passes here. The comparison is case-sensitive.
        if (!last && segment == "assets")
            return fail(path_error(input));
        if (last)
            break;
        start = slash + 1;
    }
    return path;
}

bool is_note_file_name(std::string_view name)
{
    // At least four bytes are needed, so ".md" alone is refused and "a.md" passes.
    return name.size() >= 4 && ends_with_md(name);
}

Result<std::string> note_path(std::string_view input)
{
    auto path = TRY(validate_rel_path(input));
    if (!is_note_file_name(rel_file_name(path)))
        return fail(invalid_path_error(fmt::format("{}: not a .md note", quoted_form(input))));
    return path;
}

Result<std::string> folder_path(std::string_view input)
{
    // An empty path stands for the workspace root and is returned without further checks.
    if (input.empty())
        return std::string();
    auto path = TRY(validate_rel_path(input));
    if (rel_file_name(path) == "assets")
        return fail(invalid_path_error(fmt::format("{}: an assets folder", quoted_form(input))));
    return path;
}

Result<std::string> validate_name(std::string_view input)
{
    std::string name = to_nfc(input);
    if (name.empty())
        return fail(name_fault(input, "empty"));
    for (size_t offset = 0; offset < name.size();) {
        char32_t c = next_code_point(name, offset);
        if (is_control_character(c) || c == '/' || c == '\\')
            return fail(name_fault(input, "contains / \\ or a control character"));
    }
    if (name.front() == '.')
        return fail(name_fault(input, "starts with a dot"));
    // The limit counts bytes of the NFC form, not characters.
    if (name.size() > 240)
        return fail(name_fault(input, "too long"));
    return name;
}

Result<std::string> validate_folder_name(std::string_view input)
{
    auto name = TRY(validate_name(input));
    // Here "Assets" in any ASCII letter case is refused.
    if (equals_ascii_ci(name, "assets"))
        return fail(name_fault(input, "reserved for images"));
    return name;
}

std::string join_rel(std::string_view dir, std::string_view name)
{
    // An empty folder stands for the root, so the name alone is the path.
    if (dir.empty())
        return std::string(name);
    std::string out;
    out.reserve(dir.size() + 1 + name.size());
    out.append(dir).push_back('/');
    out.append(name);
    return out;
}

std::string_view rel_parent(std::string_view path)
{
    size_t slash = path.rfind('/');
    // A path with no slash sits at the root and gets the empty parent.
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

std::string_view rel_file_name(std::string_view path)
{
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string join_fs(std::string_view folder, std::string_view name)
{
    std::string out(folder);
    // A slash is added only when the folder does not already end with one, so "/" and "x" give
    // "/x".
    if (out.empty() || out.back() != '/')
        out.push_back('/');
    out.append(name);
    return out;
}

Result<void> require_root(Workspace const& workspace)
{
    auto st = workspace.fs().stat(workspace.root);
    if (!st || st->type != fs::FileType::Directory)
        return fail(workspace_missing_error(workspace.root));
    return {};
}

namespace {

// The raw name in `folder` whose NFC form is `segment`, the smallest when several are.
std::optional<std::string> find_by_nfc(fs::FileSystem& files, std::string const& folder, std::string_view segment)
{
    // A folder that cannot be listed gives no match. Names that are not valid UTF-8 are skipped,
    // and the smallest raw name wins, so the pick does not depend on listing order.
    auto entries = files.list_dir(folder);
    if (!entries)
        return std::nullopt;
    std::optional<std::string> best;
    for (auto& entry : *entries) {
        if (!is_valid_utf8(entry.name) || to_nfc(entry.name) != segment)
            continue;
        if (!best || entry.name < *best)
            best = std::move(entry.name);
    }
    return best;
}

}

// Walks `rel` one segment at a time with lstat. Only a missing entry leads to a search for a raw
// name with the same NFC form. A segment before the last that is not a directory, such as a link
// to one, gives ENOENT.
fs::SysResult<ResolvedEntry> resolve_entry(fs::FileSystem& files, std::string const& root, std::string_view rel)
{
    if (rel.empty()) {
        // The empty path resolves to the root itself through stat, which follows links.
        auto st = files.stat(root);
        if (!st)
            return fs::sys_fail(st.error());
        return ResolvedEntry { root, *st };
    }
    std::string current = root;
    size_t start = 0;
    for (;;) {
        size_t slash = rel.find('/', start);
        bool last = slash == std::string_view::npos;
        std::string_view segment = rel.substr(start, last ? std::string_view::npos : slash - start);
        std::string candidate = join_fs(current, segment);
        auto st = files.lstat(candidate);
        if (!st && st.error() == ENOENT) {
            auto raw = find_by_nfc(files, current, segment);
            if (!raw)
                return fs::sys_fail(ENOENT);
            candidate = join_fs(current, *raw);
            st = files.lstat(candidate);
        }
        if (!st)
            return fs::sys_fail(st.error());
        if (last)
            return ResolvedEntry { std::move(candidate), *st };
        if (st->type != fs::FileType::Directory)
            return fs::sys_fail(ENOENT);
        current = std::move(candidate);
        start = slash + 1;
    }
}

Result<FoundNote> find_note(Workspace const& workspace, std::string_view input)
{
    auto path = TRY(note_path(input));
    TRY_VOID(require_root(workspace));
    auto entry = resolve_entry(workspace.fs(), workspace.root, path);
    // Anything other than a regular file, or a path that does not resolve, is reported as a note
    // not found.
    if (!entry || entry->stat.type != fs::FileType::Regular)
        return fail(not_found_error("note", path));
    return FoundNote { std::move(path), std::move(entry->absolute), entry->stat };
}

}
