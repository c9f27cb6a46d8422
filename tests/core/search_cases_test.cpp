// Replays tests/cases/search.json through "search" on real files. The web tests run
// the same cases against the simulated workspace's search, so the palette ranks and
// cuts snippets alike in a browser tab and in the application.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "dispatch.hpp"
#include "support/fixtures.hpp"
#include "workspace.hpp"
#include "support/locations.hpp"

namespace qm {
namespace {

using Json = nlohmann::json;

// The cases give times in milliseconds, and the order depends on them to the millisecond.
void set_mtime_millis(std::string const& path, int64_t millis)
{
    timespec const when { static_cast<time_t>(millis / 1000), static_cast<long>(millis % 1000) * 1'000'000 };
    timespec const times[2] = { when, when };
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

TEST(SearchCases, MatchTheSharedTable)
{
    std::ifstream in(qm::test::source_path("tests/cases/search.json"));
    auto const table = Json::parse(in, nullptr, false);
    ASSERT_TRUE(table.is_object() && table.contains("cases")) << "tests/cases/search.json does not parse";
    ASSERT_FALSE(table["cases"].empty());
    for (auto const& entry : table["cases"]) {
        auto const name = entry["name"].get<std::string>();
        test::TempDir dir;
        std::string const root = dir / "Notes";
        std::filesystem::create_directories(root);
        for (auto const& note : entry["notes"]) {
            std::string const path = root + "/" + note["path"].get<std::string>();
            test::write_file(path, note["content"].get<std::string>());
            set_mtime_millis(path, note["mtime"].get<int64_t>());
        }
        Workspace ws;
        ws.root = root;
        ws.settings_path = dir / "settings.json";
        Json args = { { "query", entry["query"] } };
        if (entry.contains("limit"))
            args["limit"] = entry["limit"];
        auto const result = dispatch(ws, "search", std::move(args));
        ASSERT_TRUE(result) << name << ": " << result.error().code << " " << result.error().message;
        EXPECT_EQ(*result, entry["result"]) << name;
    }
}

}
}
