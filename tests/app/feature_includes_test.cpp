// The features know nothing of each other: a file in a feature folder
// includes its own folder, the platform seam and the host's low headers,
// never another feature nor the files at the top that join them all, not
// even through a low header. A feature that must follow another's change
// subscribes to app/topics.hpp.

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/locations.hpp"

namespace qm::app {
namespace {

std::vector<std::string> const k_features = { "capture", "desktop", "export", "menu", "pictures", "update" };

// What joins the features, or is the program above them.
bool is_above_the_features(std::string const& included)
{
    return included == "app/commands.hpp" || included == "app/setup.hpp" || included.starts_with("app/gtk/");
}

bool in_a_feature(std::string const& included)
{
    for (auto const& feature : k_features) {
        if (included.starts_with("app/" + feature + "/"))
            return true;
    }
    return false;
}

std::vector<std::string> app_includes(std::filesystem::path const& file)
{
    std::vector<std::string> included;
    std::regex const include_line(R"(^\s*#\s*include\s+"(app/[^"]+)\")");
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::smatch match;
        if (std::regex_search(line, match, include_line))
            included.push_back(match[1]);
    }
    return included;
}

// Follows `included` through the host's low headers; says how a wrong one is
// reached, as "a.hpp includes app/b.hpp".
void check_include(std::string const& feature, std::string const& from, std::string const& included, std::set<std::string>& seen, std::vector<std::string>& wrong)
{
    bool other_feature = in_a_feature(included) && !included.starts_with("app/" + feature + "/");
    if (other_feature || is_above_the_features(included)) {
        wrong.push_back(from + " includes " + included);
        return;
    }
    if (in_a_feature(included) || included.starts_with("app/platform/") || !seen.insert(included).second)
        return;
    for (auto const& next : app_includes(qm::test::source_path(included)))
        check_include(feature, included, next, seen, wrong);
}

std::vector<std::string> wrong_includes(std::string const& feature)
{
    std::vector<std::string> wrong;
    std::set<std::string> seen;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(qm::test::source_path("app/" + feature))) {
        if (!entry.is_regular_file())
            continue;
        for (auto const& included : app_includes(entry.path()))
            check_include(feature, entry.path().filename().string(), included, seen, wrong);
    }
    return wrong;
}

TEST(FeatureIncludes, NoFeatureIncludesAnotherOrTheJoin)
{
    for (auto const& feature : k_features)
        EXPECT_EQ(wrong_includes(feature), std::vector<std::string> {}) << "app/" << feature;
}

}
}
