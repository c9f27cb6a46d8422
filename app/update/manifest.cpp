/*
 * Reads the JSON release manifest into a Release for one platform and decides whether it is newer
 * than the running build. parse_manifest checks the whole shape, using is_https_url and
 * url_file_name on the entry's url; newer_release then compares versions through the SemVer
 * helpers, so a release must pass both before it is offered.
 */
#include "app/update/manifest.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace qm::app {

namespace {

using Json = nlohmann::json;

auto invalid(std::string_view detail)
{
    return fail("io", fmt::format("the update manifest is not valid: {}", detail));
}

}

std::string_view platform_key()
{
#if defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#else
#error "no update platform key for this architecture"
#endif
}

bool is_https_url(std::string_view url)
{
    constexpr std::string_view scheme = "https://";
    if (!url.starts_with(scheme))
        return false;
    auto rest = url.substr(scheme.size());
    auto authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.empty() || authority.find('@') != std::string_view::npos)
        return false;
    return rest.find_first_of(" \t\r\n") == std::string_view::npos;
}

std::string url_file_name(std::string_view url)
{
    auto path = url.substr(0, url.find_first_of("?#"));
    return std::string(path.substr(path.rfind('/') + 1));
}

Result<std::optional<Release>> parse_manifest(std::string_view body, std::string_view platform)
{
    if (body.size() > k_manifest_limit)
        return invalid("larger than 1 MiB");
    // With exceptions turned off, malformed text comes back as a discarded value instead of
    // throwing.
    auto document = Json::parse(body, nullptr, false);
    if (document.is_discarded())
        return invalid("not JSON");
    if (!document.is_object())
        return invalid("not an object");
    auto version = document.find("version");
    if (version == document.end() || !version->is_string())
        return invalid("`version` is not a string");
    if (!parse_version(version->get<std::string>()))
        return invalid(fmt::format("`version` \"{}\" is not a semantic version", version->get<std::string>()));
    auto platforms = document.find("platforms");
    if (platforms == document.end() || !platforms->is_object())
        return invalid("`platforms` is not an object");
    auto entry = platforms->find(platform);
    // A missing platform is not an error but an empty optional: no release for this build.
    if (entry == platforms->end())
        return std::optional<Release>();
    if (!entry->is_object())
        return invalid(fmt::format("`platforms.{}` is not an object", platform));
    Release release;
    release.version = version->get<std::string>();
    auto url = entry->find("url");
    if (url == entry->end() || !url->is_string() || !is_https_url(url->get<std::string>()))
        return invalid(fmt::format("`platforms.{}.url` is not an https URL", platform));
    release.url = url->get<std::string>();
    if (url_file_name(release.url).empty())
        return invalid(fmt::format("`platforms.{}.url` names no file", platform));
    auto signature = entry->find("signature");
    if (signature == entry->end() || !signature->is_string())
        return invalid(fmt::format("`platforms.{}.signature` is not a string", platform));
    release.signature = signature->get<std::string>();
    // An absent or null size leaves Release::size empty; otherwise only an unsigned JSON integer
    // above zero passes, so -1, 2.5 and 0 are refused.
    if (auto size = entry->find("size"); size != entry->end() && !size->is_null()) {
        if (!size->is_number_unsigned() || size->get<uint64_t>() == 0)
            return invalid(fmt::format("`platforms.{}.size` is not a positive whole number", platform));
        release.size = size->get<uint64_t>();
    }
    return std::optional<Release>(std::move(release));
}

std::optional<Release> newer_release(std::optional<Release> release, std::string_view ours)
{
    if (!release)
        return std::nullopt;
    auto theirs = parse_version(release->version);
    auto current = parse_version(ours);
    // An equal version is not newer, and an unparseable version on either side offers nothing.
    if (!theirs || !current || compare_versions(*theirs, *current) <= 0)
        return std::nullopt;
    return release;
}

}
