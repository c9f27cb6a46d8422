#pragma once

// What the updater's tests serve and install, made once per test program:
// a certificate for the update host, two minisign key pairs, a signed 0.8.0
// archive, and program folders laid out as an installation makes them.

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/update/manifest.hpp"
#include "support/fixtures.hpp"

namespace qm::test::update {

namespace stdfs = std::filesystem;
using Json = nlohmann::json;
using qm::app::platform_key;

inline constexpr char const* k_host = "updates.quillmere.test";
inline constexpr char const* k_endpoint = "https://updates.quillmere.test/updates/quillmere/latest.json";
inline constexpr char const* k_manifest_path = "/updates/quillmere/latest.json";
inline std::string const k_archive_name = fmt::format("quillmere-0.8.0-{}.tar.gz", platform_key());

inline void run(std::string const& command)
{
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

inline std::string bundle_json(std::string const& version, std::string const& id = "app.quillmere.desktop")
{
    return Json { { "id", id }, { "version", version }, { "platform", platform_key() } }.dump();
}

// A program folder as an installation lays it out.
inline void lay_out_program(std::string const& folder, std::string const& version)
{
    write_file(folder + "/bundle.json", bundle_json(version));
    write_file(folder + "/bin/quillmere", "#!/bin/sh\necho " + version + "\n");
    ::chmod((folder + "/bin/quillmere").c_str(), 0755);
    write_file(folder + "/share/quillmere/notices.txt", "version " + version + "\n");
}

// Everything below a folder: kind, permissions and bytes by relative path.
inline std::map<std::string, std::string> snapshot(std::string const& folder)
{
    std::map<std::string, std::string> seen;
    for (auto const& item : stdfs::recursive_directory_iterator(folder)) {
        struct stat info {};
        ::lstat(item.path().c_str(), &info);
        auto relative = stdfs::relative(item.path(), folder).string();
        auto content = S_ISREG(info.st_mode) ? read_file(item.path()) : "";
        seen[relative] = fmt::format("{:o} {}", info.st_mode, content);
    }
    return seen;
}

inline std::vector<std::string> names_in(std::string const& folder)
{
    std::vector<std::string> names;
    for (auto const& item : stdfs::directory_iterator(folder))
        names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Made once: the certificate, two key pairs and the signed archives.
struct Material {
    qm::test::TempDir dir;
    std::string pubkey;       // the configured key's base64 line
    std::string other_secret; // another key pair's secret key file
    std::string good;         // the 0.8.0 archive's bytes
    std::string good_signature;

    std::string sign(std::string const& bytes, std::string const& comment, std::string const& secret = "") const
    {
        auto file = dir / "to-sign";
        write_file(file, bytes);
        run(fmt::format("minisign -S -s '{}' -m '{}' -x '{}.minisig' -t '{}'", secret.empty() ? dir / "key.sec" : secret,
            file, file, comment));
        return read_file(file + ".minisig");
    }

    // A tar.gz of one Quillmere/ folder whose bundle.json says `version`.
    std::string archive(std::string const& version, std::string const& name) const
    {
        auto tree = dir / ("tree-" + name);
        lay_out_program(tree + "/Quillmere", version);
        run(fmt::format("tar -C '{}' -czf '{}.tar.gz' Quillmere", tree, tree));
        return read_file(tree + ".tar.gz");
    }

    Material()
    {
        run(fmt::format("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN={} -addext subjectAltName=DNS:{} "
                        "-keyout '{}' -out '{}'",
            k_host, k_host, dir / "tls.key", dir / "tls.crt"));
        run(fmt::format("minisign -G -W -p '{}' -s '{}'", dir / "key.pub", dir / "key.sec"));
        run(fmt::format("minisign -G -W -p '{}' -s '{}'", dir / "other.pub", dir / "other.sec"));
        other_secret = dir / "other.sec";
        auto pub = read_file(dir / "key.pub");
        pubkey = pub.substr(pub.find('\n') + 1);
        good = archive("0.8.0", "good");
        good_signature = sign(good, fmt::format("timestamp:1 file:{} version:0.8.0", k_archive_name));
    }
};


}
