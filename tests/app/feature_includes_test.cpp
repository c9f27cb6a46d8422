// The features know nothing of each other: a file in a feature folder
// includes its own folder, the platform seam and the host's low headers,
// never another feature nor the files at the top that join them all. A
// feature that must follow another's change subscribes to app/topics.hpp.

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/locations.hpp"

namespace qm::app {
namespace {

std::vector<std::string> const k_features = { "capture", "desktop", "export", "menu", "update" };

// What joins the features, or is the program above them.
bool is_above_the_features(std::string const& included)
{
    return included == "app/commands.hpp" || included == "app/setup.hpp" || included.starts_with("app/gtk/");
}

std::vector<std::string> wrong_includes(std::string const& feature)
{
    std::vector<std::string> wrong;
    std::regex const include_line(R"(^\s*#\s*include\s+"(app/[^"]+)\")");
    for (auto const& entry : std::filesystem::recursive_directory_iterator(test::source_path("app/" + feature))) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            std::smatch match;
            if (!std::regex_search(line, match, include_line))
                continue;
            std::string included = match[1];
            bool other_feature = false;
            for (auto const& other : k_features)
                other_feature = other_feature || (other != feature && included.starts_with("app/" + other + "/"));
            if (other_feature || is_above_the_features(included))
                wrong.push_back(entry.path().filename().string() + " includes " + included);
        }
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
