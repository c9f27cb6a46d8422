// Replays tests/cases/note-summary.json through the listing's heading and
// snippet rules. The web tests read the same file against the page's copies of
// these rules, so the sidebar's live titles match the native listing.

#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "note_text.hpp"
#include "support/locations.hpp"

namespace qm {
namespace {

TEST(NoteSummaryCases, MatchTheSharedTable)
{
    std::ifstream in(qm::test::source_path("tests/cases/note-summary.json"));
    auto const table = nlohmann::json::parse(in, nullptr, false);
    ASSERT_TRUE(table.is_object() && table.contains("cases")) << "tests/cases/note-summary.json does not parse";
    ASSERT_FALSE(table["cases"].empty());
    for (auto const& entry : table["cases"]) {
        auto const name = entry["name"].get<std::string>();
        auto const content = entry["content"].get<std::string>();
        auto const range = find_heading(content);
        auto const heading = range ? content.substr(range->start, range->end - range->start) : std::string();
        EXPECT_EQ(heading, entry["heading"].get<std::string>()) << name;
        EXPECT_EQ(plain_snippet(content), entry["snippet"].get<std::string>()) << name;
    }
}

}
}
