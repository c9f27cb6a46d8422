// Drives the qm-op binary the way scripts and benchmarks do.

#include <cstdio>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>

#include "support/fixtures.hpp"
#include "support/locations.hpp"

namespace qm {
namespace {

struct Run {
    int status;
    std::string out;
};

// Runs the command through the shell with stderr discarded, so out holds only stdout. status is
// the exit code, or -1 when the process did not exit normally, for example when killed by a
// signal.
Run run(std::string const& command)
{
    std::string full = command + " 2>/dev/null";
    FILE* pipe = ::popen(full.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    while (size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, got);
    int status = ::pclose(pipe);
    return { WIFEXITED(status) ? WEXITSTATUS(status) : -1, out };
}

std::string const qm_op = qm::test::binary_path("tools/qm-op/qm-op");

TEST(QmOp, SingleCalls)
{
    test::TempDir dir;
    // Notes does not exist yet. The first workspaceInfo creates it and answers created true; the
    // second answers false.
    std::string const root = " --root '" + (dir / "Notes") + "' ";

    EXPECT_EQ(run(qm_op + root + "workspaceInfo").out, "{\"created\":true}\n");
    auto second = run(qm_op + root + "workspaceInfo");
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.out, "{\"created\":false}\n");

    // Method names match case, so NoteRead is unknown. An operation error exits with 1 and prints
    // code and message as JSON on stdout. Arguments that do not parse, an unknown flag or a
    // missing --root exit with 2.
    auto unknown = run(qm_op + root + "NoteRead '{}'");
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.out, "{\"code\":\"unknown_method\",\"message\":\"unknown method \\\"NoteRead\\\"\"}\n");

    test::write_file(dir / "Notes/a.md", "abc");
    EXPECT_EQ(run(qm_op + root + "noteRead '{\"path\":\"a.md\"}'").out, "{\"content\":\"abc\",\"stamp\":\"e71fa2190541574b\"}\n");
    EXPECT_EQ(run(qm_op + root + "treeList '[]'").out, "{\"code\":\"invalid_args\",\"message\":\"treeList takes no arguments\"}\n");
    EXPECT_EQ(run(qm_op + root + "noteRead").out, "{\"code\":\"invalid_args\",\"message\":\"missing field `path`\"}\n");

    EXPECT_EQ(run(qm_op + root + "treeList '{'").status, 2);
    EXPECT_EQ(run(qm_op + root + "--bogus treeList").status, 2);
    EXPECT_EQ(run(qm_op + " treeList").status, 2);
}

TEST(QmOp, RelativeRootAndMissingRoot)
{
    test::TempDir dir;
    // A relative --root is resolved against the working directory, as the full path in the message
    // shows.
    auto missing = run("cd '" + dir.path() + "' && " + qm_op + " --root Notes noteRead '{\"path\":\"a.md\"}'");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "{\"code\":\"workspace_missing\",\"message\":\"" + dir.path() + "/Notes does not exist\"}\n");
    auto invalid = run("cd '" + dir.path() + "' && " + qm_op + " --root Notes noteRead '{\"path\":\"a\\\\b.md\"}'");
    // The expected text passes through C++ escapes, the shell's single quotes and JSON for the
    // single backslash in a\b.md. The message carries no code prefix, because code is its own
    // field.
    EXPECT_EQ(invalid.out, "{\"code\":\"invalid_path\",\"message\":\"\\\"a\\\\\\\\b.md\\\": use / as the separator\"}\n");
}

TEST(QmOp, BatchAnswersEveryLineInOrder)
{
    test::TempDir dir;
    test::write_file(dir / "input.jsonl",
        "{\"op\":\"workspaceInfo\"}\n"
        "\n"
        "not json\n"
        "{\"op\":\"noteRead\",\"args\":{\"path\":\"nope.md\"}}\n"
        "{\"op\":\"treeList\",\"args\":null}\n");
    // Reads JSON lines from stdin. Blank lines get no answer, and every other line gets ok or err
    // in input order. The exit status stays 0 even when lines fail, and the new workspace already
    // lists an Inbox folder.
    auto batch = run(qm_op + " --root '" + (dir / "Notes") + "' --batch < '" + (dir / "input.jsonl") + "'");
    EXPECT_EQ(batch.status, 0);
    EXPECT_EQ(batch.out,
        "{\"ok\":{\"created\":true}}\n"
        "{\"err\":{\"code\":\"invalid_args\",\"message\":\"a batch line is {\\\"op\\\": name, \\\"args\\\": value}\"}}\n"
        "{\"err\":{\"code\":\"not_found\",\"message\":\"no note at \\\"nope.md\\\"\"}}\n"
        "{\"ok\":{\"folders\":[{\"dir\":\"\",\"name\":\"Inbox\",\"path\":\"Inbox\"}],\"notes\":[]}}\n");
}

TEST(QmOp, StateAndSettingsFromTheCommandLine)
{
    test::TempDir dir;
    test::write_file(dir / "R/a.md", "a");
    std::string const root = " --root '" + (dir / "R") + "' --settings '" + (dir / "S.json") + "' ";

    // Reading state does not create .quillmere. The first pin writes state.json with two-space
    // indent.
    EXPECT_EQ(run(qm_op + root + "stateGet").out, "{\"pinned\":[],\"targets\":{}}\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "R/.quillmere"));
    EXPECT_EQ(run(qm_op + root + "statePin '{\"path\":\"a.md\",\"pinned\":true}'").out, "{\"pinned\":[\"a.md\"],\"targets\":{}}\n");
    EXPECT_EQ(test::read_file(dir / "R/.quillmere/state.json"), "{\n  \"pinned\": [\n    \"a.md\"\n  ],\n  \"targets\": {}\n}\n");

    auto settings = run(qm_op + root + "settingsGet");
    EXPECT_EQ(settings.status, 0);
    // settingsGet answers 14 keys without writing the settings file. An accepted zoom of 120.0
    // comes back and is stored as the integer 120.
    EXPECT_EQ(nlohmann::json::parse(settings.out).size(), 14u);
    EXPECT_FALSE(std::filesystem::exists(dir / "S.json"));
    EXPECT_EQ(run(qm_op + root + "settingsSet '{\"zoom\":105.0}'").out,
        "{\"code\":\"invalid_setting\",\"message\":\"zoom: 105.0 is not a valid setting\"}\n");
    EXPECT_EQ(nlohmann::json::parse(run(qm_op + root + "settingsSet '{\"zoom\":120.0}'").out)["zoom"], 120);
    EXPECT_NE(test::read_file(dir / "S.json").find("\n  \"zoom\": 120,\n"), std::string::npos);
}

}
}
