// Feeds arbitrary operation names and JSON arguments to dispatch, on a small
// real workspace, and aborts when an answer breaks the contract or anything
// outside the workspace and its settings file changes.
//
// Input: operation name, a line feed, then JSON.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include "dispatch.hpp"
#include "result.hpp"
#include "unicode.hpp"
#include "workspace.hpp"

namespace {

namespace stdfs = std::filesystem;
using Json = nlohmann::json;

// Temporary base folder made once in LLVMFuzzerInitialize; the sentinel tree and each run's
// workspace live below it, so one snapshot of it covers both.
stdfs::path g_base;

// Path, kind and content of every entry below a folder, links not followed.
std::map<std::string, std::string> snapshot(stdfs::path const& folder)
{
    std::map<std::string, std::string> out;
    std::error_code ec;
    // Keys are full path strings, so two snapshots are equal only when the same entries exist with
    // the same kind and content; an iteration error ends the walk early.
    for (auto it = stdfs::recursive_directory_iterator(folder, ec); !ec && it != stdfs::recursive_directory_iterator(); it.increment(ec)) {
        auto const& path = it->path();
        auto status = it->symlink_status();
        std::string value;
        if (stdfs::is_symlink(status)) {
            // The link's target text is recorded, not what it points to, so retargeting a link
            // changes the snapshot while the pointed-to file is checked as its own entry.
            value = "link " + stdfs::read_symlink(path, ec).string();
        } else if (stdfs::is_regular_file(status)) {
            std::ifstream in(path, std::ios::binary);
            value = "file " + std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        } else {
            value = "dir";
        }
        out[path.string()] = value;
    }
    return out;
}

void write(stdfs::path const& path, std::string const& bytes)
{
    stdfs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Snapshot of the base taken while only the sentinel exists; every run must leave the base equal
// to it once its run folder is removed.
std::map<std::string, std::string> g_sentinel;

// Every string value and every object key anywhere in a successful answer must be valid UTF-8;
// other value kinds are not checked.
void check_strings(Json const& value)
{
    if (value.is_string() && !qm::is_valid_utf8(value.get_ref<std::string const&>()))
        std::abort();
    if (value.is_object()) {
        for (auto const& [key, member] : value.items()) {
            if (!qm::is_valid_utf8(key))
                std::abort();
            check_strings(member);
        }
    } else if (value.is_array()) {
        for (auto const& member : value)
            check_strings(member);
    }
}

}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // mkdtemp replaces the X's in place, which is why the pattern is a writable array.
    char pattern[] = "/tmp/qm-fuzz-XXXXXX";
    if (!::mkdtemp(pattern))
        std::abort();
    g_base = pattern;
    write(g_base / "sentinel/keep.md", "# Keep\n");
    write(g_base / "sentinel/assets/p.png", "\x89PNG");
    g_sentinel = snapshot(g_base);
    std::atexit([] {
        std::error_code ec;
        stdfs::remove_all(g_base, ec);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    std::string input(reinterpret_cast<char const*>(data), size);
    // Input without a line feed, or whose JSON does not parse (parse without exceptions gives a
    // discarded value), is skipped with 0 rather than counted as a failure.
    auto newline = input.find('\n');
    if (newline == std::string::npos)
        return 0;
    std::string operation = input.substr(0, newline);
    Json args = Json::parse(input.substr(newline + 1), nullptr, false);
    if (args.is_discarded())
        return 0;

    stdfs::path run = g_base / "run";
    write(run / "Notes/a.md", "# A\n\nBody\n");
    write(run / "Notes/Sub/b.md", "b");
    stdfs::create_directories(run / "Notes/Inbox");
    // Two links lead out of the workspace, one to the sentinel folder and one to its file; an
    // operation that writes through either changes the sentinel snapshot and aborts below.
    stdfs::create_symlink(g_base / "sentinel", run / "Notes/link");
    stdfs::create_symlink(g_base / "sentinel/keep.md", run / "Notes/keep.md");

    qm::Workspace ws;
    ws.root = (run / "Notes").string();
    ws.settings_path = (run / "settings.json").string();
    auto result = qm::dispatch(ws, operation, std::move(args));
    if (result) {
        check_strings(*result);
    } else {
        // A failure must carry a code from k_error_codes and a UTF-8 message.
        auto const& codes = qm::k_error_codes;
        if (std::find(std::begin(codes), std::end(codes), result.error().code) == std::end(codes))
            std::abort();
        if (!qm::is_valid_utf8(result.error().message))
            std::abort();
    }

    // Only the workspace and the settings file may change.
    std::error_code ec;
    // Only the top level of the run folder is checked: a stray file written next to Notes aborts,
    // while any change inside Notes is allowed.
    for (auto const& entry : stdfs::directory_iterator(run, ec)) {
        auto name = entry.path().filename().string();
        if (name != "Notes" && name != "settings.json")
            std::abort();
    }
    stdfs::remove_all(run, ec);
    // remove_all deletes the links themselves, not what they point to, so the sentinel survives
    // and the comparison sees only what dispatch changed.
    if (snapshot(g_base) != g_sentinel)
        std::abort();
    return 0;
}
