// Checks the host's command tables and its built-ins against
// tests/cases/commands.json, the one list the page's side is checked against too.

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/builtins.hpp"
#include "app/commands.hpp"
#include "support/locations.hpp"

namespace qm::app {
namespace {

using Json = nlohmann::json;

// One flattened row: the feature that owns a table, paired with one entry of it.
struct Listed {
    std::string feature;
    CommandSpec const* entry;
};

std::string args_word(ArgStyle args)
{
    // Names each argument style as it is spelled in commands.json.
    switch (args) {
    case ArgStyle::Args:
        return "args";
    case ArgStyle::Url:
        return "url";
    case ArgStyle::None:
        return "none";
    }
    // Reached only for a value outside the three enumerators.
    return "?";
}

Json as_listed(Listed const& listed)
{
    auto const& entry = *listed.entry;
    // The row shape of commands.json. An empty method becomes null, any pool other than Waiting is
    // "commands", and any error form other than Plain is "command_error".
    return {
        { "command", entry.name },
        { "method", entry.method.empty() ? Json() : Json(entry.method) },
        { "args", args_word(entry.args) },
        { "answer", entry.at_once ? "at_once" : "task" },
        { "pool", entry.pool == TaskPool::Waiting ? "waiting" : "commands" },
        { "errors", entry.errors == ErrorForm::Plain ? "plain" : "command_error" },
        { "feature", listed.feature },
    };
}

Json read_list()
{
    std::ifstream in(qm::test::source_path("tests/cases/commands.json"));
    // Parsing without exceptions gives a discarded value on bad JSON, which then fails the
    // is_object check with a readable message.
    return Json::parse(in, nullptr, false);
}

TEST(CommandList, TheHostTablesMatchTheListEntryByEntry)
{
    auto list = read_list();
    ASSERT_TRUE(list.is_object() && list["commands"].is_array()) << "tests/cases/commands.json does not parse";

    std::vector<Listed> host;
    // The feature tables are flattened in their own order, so position in the list matters as well
    // as content.
    for (auto const& table : feature_commands()) {
        for (auto const& entry : table.commands)
            host.push_back({ std::string(table.feature), &entry });
    }
    auto const& listed = list["commands"];
    // Compares up to the longer of the two lists. A placeholder string stands in for a missing
    // side, so a count mismatch names the extra entries.
    for (size_t i = 0; i < std::max(host.size(), listed.size()); ++i) {
        auto ours = i < host.size() ? as_listed(host[i]) : Json("<missing in the host>");
        auto theirs = i < listed.size() ? listed[i] : Json("<missing in the list>");
        EXPECT_EQ(ours, theirs) << "entry " << i;
    }

    // The handler finds every listed command through its joined table, and no other.
    ASSERT_EQ(command_table().size(), host.size());
    for (auto const& item : listed) {
        auto name = item["command"].get<std::string>();
        // Each listed name must resolve through the joined table to an entry with that same name.
        auto const* found = find_command(name);
        ASSERT_NE(found, nullptr) << name;
        EXPECT_EQ(found->name, name);
    }
}

// The shell's own commands: the host's table is the list's, in its order.
TEST(CommandList, TheBuiltinsMatchTheListInItsOrder)
{
    auto list = read_list();
    ASSERT_TRUE(list.is_object() && list["builtins"].is_array()) << "tests/cases/commands.json has no builtins";
    std::vector<std::string> ours;
    // Only the names and their order are compared for the built-ins.
    for (auto const& entry : builtin_table())
        ours.emplace_back(entry.name);
    std::vector<std::string> theirs;
    for (auto const& item : list["builtins"])
        theirs.push_back(item["builtin"].get<std::string>());
    EXPECT_EQ(ours, theirs);
}

}
}
