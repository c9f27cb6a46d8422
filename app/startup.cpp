/*
 * Decides, from the process environment and the plugin configuration, which folders hold the
 * application's files and whether the updater and family support are configured at all.
 * Environment::of_process reads the variables once. The folder functions prefer absolute XDG
 * values, then HOME, and fall back to the temporary folder only after ensure_private_folder has
 * checked it there. The two gates test configuration text strictly and return none on any doubt,
 * which leaves that feature off. The text helpers trim and test by Unicode code point rather than
 * by byte.
 */
#include "app/startup.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "pictures.hpp"
#include "unicode.hpp"

namespace qm::app {

namespace {

using Json = nlohmann::json;

std::optional<std::string> variable(char const* name)
{
    // An unset variable becomes none, but a set and empty one becomes an empty string, which
    // is_absolute later turns away.
    char const* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    return std::string(value);
}

bool is_absolute(std::optional<std::string> const& path)
{
    // Only text starting with "/" counts, so unset, empty and relative values all fall through to
    // the caller's next choice.
    return path && !path->empty() && path->front() == '/';
}

std::vector<char32_t> code_points(std::string_view text)
{
    std::vector<char32_t> out;
    // Invalid UTF-8 gives an empty list, so callers must test validity first rather than read the
    // empty result as empty text.
    if (!is_valid_utf8(text))
        return out;
    size_t offset = 0;
    while (offset < text.size())
        out.push_back(next_code_point(text, offset));
    return out;
}

// Unicode White_Space off both ends.
std::string trimmed(std::string_view text)
{
    // Invalid UTF-8 comes back untouched rather than being cut at a byte that may sit inside a
    // sequence.
    if (!is_valid_utf8(text))
        return std::string(text);
    // The byte offset of each code point is kept so the cut falls on code-point boundaries: for "
    // ab " the starts are 0 to 4, first becomes 2, last becomes 4, and bytes 2 to 4 give "ab".
    std::vector<size_t> starts;
    std::vector<char32_t> points;
    size_t offset = 0;
    while (offset < text.size()) {
        starts.push_back(offset);
        points.push_back(next_code_point(text, offset));
    }
    size_t first = 0;
    while (first < points.size() && is_white_space(points[first]))
        ++first;
    size_t last = points.size();
    while (last > first && is_white_space(points[last - 1]))
        --last;
    // Empty text and text made only of white space both end here with an empty string.
    if (first == last)
        return {};
    size_t begin = starts[first];
    // When last is past the final code point there is no next start, so the text's own end closes
    // the cut.
    size_t end = last < starts.size() ? starts[last] : text.size();
    return std::string(text.substr(begin, end - begin));
}

// No white space and no control character anywhere, and readable text.
bool is_solid(std::string_view text)
{
    if (!is_valid_utf8(text))
        return false;
    for (char32_t c : code_points(text)) {
        if (is_white_space(c) || is_control_character(c))
            return false;
    }
    return true;
}

std::string trimmed_string_member(Json const& object, char const* key)
{
    // A non-object, a missing key or a non-string value all give an empty string, which the gates
    // treat as absent.
    if (!object.is_object())
        return {};
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return {};
    return trimmed(it->get_ref<std::string const&>());
}

}

Environment Environment::of_process()
{
    Environment environment;
    environment.home = variable("HOME");
    environment.xdg_config_home = variable("XDG_CONFIG_HOME");
    environment.xdg_config_dirs = variable("XDG_CONFIG_DIRS");
    environment.xdg_data_home = variable("XDG_DATA_HOME");
    environment.xdg_cache_home = variable("XDG_CACHE_HOME");
    environment.xdg_runtime_dir = variable("XDG_RUNTIME_DIR");
    environment.tmpdir = variable("TMPDIR");
    return environment;
}

std::optional<UpdaterConfig> updater_gate(Json const& plugins)
{
    if (!plugins.is_object())
        return std::nullopt;
    auto section = plugins.find("updater");
    if (section == plugins.end() || !section->is_object())
        return std::nullopt;
    auto pubkey = trimmed_string_member(*section, "pubkey");
    auto endpoints = section->find("endpoints");
    if (endpoints == section->end() || !endpoints->is_array())
        return std::nullopt;
    std::vector<std::string> candidates;
    // Non-string and blank entries are skipped rather than refused, but two usable entries still
    // refuse the whole section.
    for (auto const& entry : *endpoints) {
        if (!entry.is_string())
            continue;
        auto candidate = trimmed(entry.get_ref<std::string const&>());
        if (!candidate.empty())
            candidates.push_back(std::move(candidate));
    }
    if (candidates.size() != 1 || pubkey.empty())
        return std::nullopt;
    std::string_view const endpoint = candidates.front();
    constexpr std::string_view scheme = "https://";
    if (endpoint.size() < 8 || !endpoint.starts_with(scheme))
        return std::nullopt;
    // A blank or a control character inside the address would reach the
    // network layer as written.
    if (!is_solid(endpoint))
        return std::nullopt;
    auto rest = endpoint.substr(scheme.size());
    auto slash = rest.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    auto host = rest.substr(0, slash);
    // A port, credentials, a query or a fragment in the host part refuses the section, so only a
    // bare host name passes.
    if (host.empty() || host.find_first_of("#:?@") != std::string_view::npos)
        return std::nullopt;
    // Any other path, including one with a trailing slash or a query, refuses the configuration.
    if (rest.substr(slash + 1) != "updates/quillmere/latest.json")
        return std::nullopt;
    return UpdaterConfig { std::string(endpoint), pubkey };
}

std::optional<SupportConfig> support_gate(Json const& plugins, std::optional<std::string> const& home)
{
    std::string url;
    if (plugins.is_object()) {
        // The section is not checked to be an object here, because trimmed_string_member already
        // returns empty for anything else, which then fails the scheme test.
        if (auto section = plugins.find("family"); section != plugins.end())
            url = trimmed_string_member(*section, "supportUrl");
    }
    constexpr std::string_view scheme = "https://";
    if (url.size() < 8 || !std::string_view(url).starts_with(scheme))
        return std::nullopt;
    auto rest = std::string_view(url).substr(scheme.size());
    // The authority ends at the first "#", "/" or "?". Unlike the updater, a port is allowed here,
    // but credentials or a port with no host before it are refused.
    auto authority = rest.substr(0, rest.find_first_of("#/?"));
    if (authority.empty() || authority.find('@') != std::string_view::npos || authority.front() == ':')
        return std::nullopt;
    if (!is_solid(url))
        return std::nullopt;
    // A relative HOME would put the family folder wherever the process
    // happens to start.
    if (!is_absolute(home))
        return std::nullopt;
    // The family folder always lies under HOME's share folder, whatever XDG_DATA_HOME says.
    return SupportConfig { std::move(url), *home + "/.local/share/app.keld.family" };
}

bool window_state_filter(std::string_view label)
{
    // True for every label except "capture" and those beginning with "export-".
    return label != "capture" && !label.starts_with("export-");
}

tl::expected<void, std::string> ensure_private_folder(std::string const& path)
{
    // An existing path is not an error at this point: whatever is already there goes through the
    // same checks below as a folder just made.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return tl::unexpected(fmt::format("{} cannot be created: {}", path, std::strerror(errno)));
    struct stat st;
    // lstat rather than stat, so a symbolic link is seen as a link instead of as the folder it
    // points to.
    if (::lstat(path.c_str(), &st) != 0)
        return tl::unexpected(fmt::format("{} cannot be examined: {}", path, std::strerror(errno)));
    if (S_ISLNK(st.st_mode))
        return tl::unexpected(fmt::format("{} is a symbolic link", path));
    if (!S_ISDIR(st.st_mode))
        return tl::unexpected(fmt::format("{} is not a folder", path));
    // A folder with group or other write bits is refused rather than having its mode changed.
    if (st.st_uid != ::geteuid())
        return tl::unexpected(fmt::format("{} belongs to another user", path));
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return tl::unexpected(fmt::format("{} is writable by other users", path));
    return {};
}

tl::expected<std::string, std::string> app_config_dir(Environment const& environment)
{
    std::string const name(k_bundle_identifier);
    // Only the temporary fallback is created and checked; the XDG and HOME paths are returned as
    // text without touching the disk.
    if (is_absolute(environment.xdg_config_home))
        return *environment.xdg_config_home + "/" + name;
    if (is_absolute(environment.home))
        return *environment.home + "/.config/" + name;
    std::string temp = is_absolute(environment.tmpdir) ? *environment.tmpdir : std::string("/tmp");
    auto folder = temp + "/" + name;
    // The temporary folder is shared by every user: the folder there must be
    // ours alone before notes go into it.
    if (auto checked = ensure_private_folder(folder); !checked)
        return tl::unexpected(checked.error());
    return folder;
}

std::optional<std::string> web_data_dir(Environment const& environment)
{
    std::string const name(k_bundle_identifier);
    if (is_absolute(environment.xdg_data_home))
        return *environment.xdg_data_home + "/" + name + "/webkit";
    if (is_absolute(environment.home))
        return *environment.home + "/.local/share/" + name + "/webkit";
    return std::nullopt;
}

tl::expected<std::string, std::string> runtime_dir(Environment const& environment)
{
    std::string const name(k_bundle_identifier);
    std::string folder;
    if (is_absolute(environment.xdg_runtime_dir)) {
        folder = *environment.xdg_runtime_dir + "/" + name;
    } else {
        std::string temp = is_absolute(environment.tmpdir) ? *environment.tmpdir : std::string("/tmp");
        // The effective user id in the name keeps users of a shared temporary folder apart: with
        // TMPDIR unset and id 1000 it is "/tmp/<identifier>-1000".
        folder = fmt::format("{}/{}-{}", temp, name, ::geteuid());
    }
    // Unlike app_config_dir, both branches are created and checked, the XDG runtime one included.
    if (auto checked = ensure_private_folder(folder); !checked)
        return tl::unexpected(checked.error());
    return folder;
}

}
