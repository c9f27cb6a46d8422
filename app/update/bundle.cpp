/*
 * Reads a program folder's bundle.json and decides whether a running executable lies inside such a
 * folder. read_bundle_info opens the file without following links, accepts only a small regular
 * file read in one call, and parses it without exceptions, failing with "io" when any of the three
 * strings is missing. program_folder_of accepts a folder only through that reader and a matching
 * id.
 */
#include "app/update/bundle.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/bundle_identifier.hpp"

namespace qm::app {

namespace {

constexpr size_t k_bundle_file_limit = 65536;

}

Result<BundleInfo> read_bundle_info(std::filesystem::path const& folder)
{
    auto path = folder / k_bundle_file;
    // No links: the file must be the folder's own.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return fail("io", fmt::format("bundle.json cannot be read: {}", std::strerror(errno)));
    std::string text;
    struct stat info {};
    // The type and size come from the open descriptor, so the file checked is the file read. An
    // oversized file and a short read both end in the same error.
    bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && size_t(info.st_size) <= k_bundle_file_limit;
    if (regular) {
        text.resize(size_t(info.st_size));
        regular = ::read(fd, text.data(), text.size()) == ssize_t(text.size());
    }
    ::close(fd);
    if (!regular)
        return fail("io", "bundle.json is not a small regular file");
    // Bad JSON yields a discarded value that is not an object, so every field reads as none and
    // the call fails below.
    auto document = nlohmann::json::parse(text, nullptr, false);
    auto string_at = [&](char const* key) -> std::optional<std::string> {
        if (!document.is_object())
            return std::nullopt;
        auto it = document.find(key);
        if (it == document.end() || !it->is_string())
            return std::nullopt;
        return it->get<std::string>();
    };
    auto id = string_at("id");
    auto version = string_at("version");
    auto platform = string_at("platform");
    if (!id || !version || !platform)
        return fail("io", "bundle.json lacks its id, version or platform");
    return BundleInfo { *id, *version, *platform };
}

std::optional<std::filesystem::path> program_folder_of(std::filesystem::path const& executable)
{
    auto bin = executable.parent_path();
    if (executable.filename() != "quillmere" || bin.filename() != "bin")
        return std::nullopt;
    auto folder = bin.parent_path();
    if (folder.empty() || folder == folder.root_path())
        return std::nullopt;
    auto info = read_bundle_info(folder);
    if (!info || info->id != k_bundle_identifier)
        return std::nullopt;
    return folder;
}

}
