// Replays tests/cases/workspace-ops.json through dispatch. The web tests replay
// the same table against the simulated workspace, so the two cannot drift.

#include <filesystem>
#include <fstream>
#include <map>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include "dispatch.hpp"
#include "support/fixtures.hpp"
#include "workspace.hpp"
#include "support/locations.hpp"

namespace qm {
namespace {

using Json = nlohmann::json;

// Parses without exceptions, so a missing or malformed table gives a discarded value; the test's
// first assertion then reports it instead of throwing.
Json load_table()
{
    std::ifstream in(qm::test::source_path("tests/cases/workspace-ops.json"));
    return Json::parse(in, nullptr, false);
}

// Decodes standard base64 by shifting six bits per character into buffer and emitting a byte
// whenever eight are pending. For "TWE=", the first two characters yield 'M' and the third yields
// 'a'. The '=' ends decoding, as does any other character outside the alphabet.
std::string decode_base64(std::string_view text)
{
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        return c == '+' ? 62 : c == '/' ? 63 : -1;
    };
    std::string out;
    int bits = 0, buffer = 0;
    for (char c : text) {
        int v = value(c);
        if (v < 0)
            break;
        buffer = (buffer << 6) | v;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

void replace_all(std::string& text, std::string_view from, std::string_view to)
{
    // Each search resumes after the inserted text, so a replacement that itself contains the
    // pattern is not replaced again and the loop ends.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Holds one case's workspace root and the values saved by its earlier steps, so later steps can
// refer to them. The test builds a fresh one per case, so saved names never carry over between
// cases.
class Replay {
public:
    explicit Replay(std::string root)
        : m_root(std::move(root))
    {
    }

    // "$ref:name" stands for a remembered value.
    Json substitute(Json value) const
    {
        // An unknown name leaves the "$ref:" string unchanged. Arrays and objects are rebuilt
        // member by member, so references may sit at any depth.
        if (value.is_string()) {
            auto const& text = value.get_ref<std::string const&>();
            if (text.starts_with("$ref:")) {
                auto it = m_saved.find(text.substr(5));
                return it == m_saved.end() ? value : it->second;
            }
        } else if (value.is_structured()) {
            for (auto& member : value)
                member = substitute(member);
        }
        return value;
    }

    // Whole equality (exact) or containment (match); "$save:name" matches anything.
    bool matches(Json const& expected, Json const& actual, bool exact)
    {
        if (expected.is_string()) {
            auto const& text = expected.get_ref<std::string const&>();
            // A save always matches and records the actual value, which a later step's "$ref:" in
            // args or expectations reads back.
            if (text.starts_with("$save:")) {
                m_saved[text.substr(6)] = actual;
                return true;
            }
            if (text.starts_with("$ref:"))
                return substitute(expected) == actual;
            return actual == expected;
        }
        if (expected.is_object()) {
            // In match mode the actual object may carry extra keys; exact mode also requires equal
            // key counts.
            if (!actual.is_object() || (exact && actual.size() != expected.size()))
                return false;
            for (auto const& [key, member] : expected.items()) {
                if (!actual.contains(key) || !matches(member, actual[key], exact))
                    return false;
            }
            return true;
        }
        if (expected.is_array()) {
            // Arrays must have equal length in both modes and are compared element by element in
            // order.
            if (!actual.is_array() || actual.size() != expected.size())
                return false;
            for (size_t i = 0; i < expected.size(); ++i) {
                if (!matches(expected[i], actual[i], exact))
                    return false;
            }
            return true;
        }
        return expected == actual;
    }

    std::string message(Json const& error) const
    {
        // Prefers the native-side message over the shared one and fills in the workspace root, so
        // messages quoting absolute paths still compare. An error with neither gives empty text,
        // and the caller then skips the message check.
        std::string text = error.contains("nativeMessage") ? error["nativeMessage"].get<std::string>() : error.value("message", "");
        replace_all(text, "{root}", m_root);
        return text;
    }

private:
    std::string m_root;
    std::map<std::string, Json> m_saved;
};

// Builds a case's starting files under ws.root; with "missing" set, the root is left absent. A
// file is either a plain content string or an object with "base64" or "content" and an optional
// "mtime" in milliseconds.
void lay_out(test::TempDir const& dir, Workspace const& ws, Json const& layout)
{
    if (layout.value("missing", false))
        return;
    std::filesystem::create_directories(ws.root);
    Json const files = layout.value("files", Json::object());
    for (auto const& [path, file] : files.items()) {
        std::string absolute = ws.root + "/" + path;
        std::string bytes = file.is_string() ? file.get<std::string>()
            : file.contains("base64")        ? decode_base64(file["base64"].get<std::string>())
                                             : file.value("content", "");
        test::write_file(absolute, bytes);
        if (file.is_object() && file.contains("mtime")) {
            auto ms = file["mtime"].get<int64_t>();
            // Splits milliseconds into seconds and nanoseconds and sets both access and
            // modification times; 1500 gives {1, 500000000}.
            timespec times[2] = { { ms / 1000, (ms % 1000) * 1'000'000 }, { ms / 1000, (ms % 1000) * 1'000'000 } };
            ASSERT_EQ(::utimensat(AT_FDCWD, absolute.c_str(), times, 0), 0);
        }
    }
    Json const dirs = layout.value("dirs", Json::array());
    for (auto const& folder : dirs)
        std::filesystem::create_directories(ws.root + "/" + folder.get<std::string>());
    // The state goes as indented JSON under the root's .quillmere folder, while settings go beside
    // the root at the path ws.settings_path names.
    if (layout.contains("state"))
        test::write_file(ws.root + "/.quillmere/state.json", layout["state"].dump(2));
    if (layout.contains("settings"))
        test::write_file(dir / "settings.json", layout["settings"].get<std::string>());
}

TEST(WorkspaceCases, NativeRulesAnswerEveryRow)
{
    Json const table = load_table();
    ASSERT_TRUE(table.is_object() && table.contains("cases")) << "tests/cases/workspace-ops.json does not parse";
    for (auto const& c : table["cases"]) {
        std::string const name = c.value("name", "");
        SCOPED_TRACE(name);
        // Each case gets its own temporary directory with the root at Notes inside it, so cases
        // share no files.
        test::TempDir dir;
        Workspace ws;
        ws.root = dir / "Notes";
        ws.settings_path = dir / "settings.json";
        lay_out(dir, ws, c.value("workspace", Json::object()));
        Replay replay(ws.root);
        int index = 0;
        for (auto const& step : c["steps"]) {
            SCOPED_TRACE(fmt::format("step {}: {}", index++, step.dump()));
            // References in args resolve against values saved by this case's earlier steps.
            Json args = step.contains("args") ? replay.substitute(step["args"]) : Json();
            auto result = dispatch(ws, step["op"].get<std::string>(), std::move(args));
            // Any remaining steps of the case are skipped without a failure.
            if (!result && result.error().code == "not_implemented")
                break; // this side does not have the operation yet
            if (step.contains("error")) {
                // A step that expects an error fails if the operation answers, and the case stops
                // there. Otherwise the code must match, and the message is checked only when one
                // is given.
                if (result) {
                    ADD_FAILURE() << "answered " << result->dump();
                    break;
                }
                EXPECT_EQ(result.error().code, step["error"]["code"].get<std::string>()) << result.error().message;
                std::string expected = replay.message(step["error"]);
                if (!expected.empty()) {
                    EXPECT_EQ(result.error().message, expected);
                }
                continue;
            }
            // An unexpected error fails the step and ends the case.
            if (!result) {
                ADD_FAILURE() << result.error().code << ": " << result.error().message;
                break;
            }
            // "result" and "match" may both be given: the first demands whole equality, the second
            // only the keys and elements it lists.
            if (step.contains("result")) {
                EXPECT_TRUE(replay.matches(step["result"], *result, true)) << "got " << result->dump();
            }
            if (step.contains("match")) {
                EXPECT_TRUE(replay.matches(step["match"], *result, false)) << "got " << result->dump();
            }
        }
    }
}

}
}
