// qm-op: runs workspace operations from the command line, one at a time or as
// a batch of JSON lines. A thin driver over dispatch, used by tests, benchmarks
// and anyone who wants to poke at a library without the desktop host.

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "dispatch.hpp"
#include "workspace.hpp"

namespace {

using Json = nlohmann::json;

constexpr char const* k_usage = "usage: qm-op --root DIR [--settings FILE] OP [JSON-ARGS]\n"
                                "       qm-op --root DIR [--settings FILE] --batch\n";

// Compact output; invalid UTF-8 in strings is replaced with U+FFFD instead of throwing, so one bad
// byte cannot stop a reply from being written.
std::string dump(Json const& value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json error_json(qm::CommandError const& error)
{
    return Json { { "code", error.code }, { "message", error.message } };
}

std::string absolute_from(std::string const& path)
{
    // An absolute path is returned as given; a relative one is prefixed with the current
    // directory's text without normalising, so "lib" run in "/work" becomes "/work/lib". If the
    // current directory cannot be read, the relative path comes back unchanged.
    if (!path.empty() && path.front() == '/')
        return path;
    std::error_code error;
    std::string out = std::filesystem::current_path(error).string();
    if (error || out.empty())
        return path;
    if (out.back() != '/')
        out.push_back('/');
    return out + path;
}

// The folder above the root, by its text alone.
std::string parent_of(std::string path)
{
    // Trailing slashes are dropped but a lone "/" is kept: "/a/b/" gives "/a", "b" gives "." and
    // "/b" gives "/".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string join(std::string const& folder, std::string_view name)
{
    // The folder comes from parent_of, which never returns an empty string.
    return folder.back() == '/' ? folder + std::string(name) : folder + "/" + std::string(name);
}

void write_out(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
}

// The answer goes to standard output as it is written, framed by `before`
// and `after`; a listing of a large library is never held twice. On failure
// nothing is written and the error is the caller's to report.
qm::Result<void> run_op(qm::Workspace& workspace, std::string_view operation, Json args, std::string_view before, std::string_view after)
{
    bool started = false;
    auto done = qm::dispatch_text(workspace, operation, std::move(args), [&](std::string_view piece) {
        // `before` is written at most once, just ahead of the first piece.
        if (!started)
            write_out(before);
        started = true;
        write_out(piece);
    });
    // The closing frame and the flush happen only on success.
    if (done) {
        write_out(after);
        std::fflush(stdout);
    }
    return done;
}

int run_batch(qm::Workspace& workspace)
{
    std::string line;
    while (std::getline(std::cin, line)) {
        // Blank lines get no reply at all.
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        Json request = Json::parse(line, nullptr, false);
        Json reply;
        if (request.is_discarded() || !request.is_object() || !request.contains("op") || !request["op"].is_string()) {
            reply = { { "err", error_json({ "invalid_args", "a batch line is {\"op\": name, \"args\": value}" }) } };
        } else {
            // A missing "args" field is passed on as JSON null.
            Json args = request.contains("args") ? request["args"] : Json();
            auto done = run_op(workspace, request["op"].get<std::string>(), std::move(args), "{\"ok\":", "}\n");
            // A successful answer has already been streamed as one {"ok":...} line, so nothing
            // more is written for it.
            if (done)
                continue;
            reply = { { "err", error_json(done.error()) } };
        }
        // Flushing after each line lets a process feeding standard input read each reply as soon
        // as it is ready.
        write_out(dump(reply) + "\n");
        std::fflush(stdout);
    }
    // The exit status is 0 however many operations failed; failures are reported only in the
    // replies.
    return 0;
}

}

int main(int argc, char** argv)
{
    std::optional<std::string> root;
    std::optional<std::string> settings;
    bool batch = false;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // A flag that needs a value but has none, or any dash-word before OP, is rejected. Once OP
        // is seen, words such as "-1" count as positional arguments.
        if ((arg == "--root" || arg == "--settings") && i + 1 < argc) {
            (arg == "--root" ? root : settings) = argv[++i];
        } else if (arg == "--batch") {
            batch = true;
        } else if (arg.size() > 1 && arg.front() == '-' && positional.empty()) {
            std::fprintf(stderr, "qm-op: unknown flag %s\n%s", argv[i], k_usage);
            return 2;
        } else {
            positional.emplace_back(arg);
        }
    }
    // Batch mode takes no positional arguments; otherwise OP is required and at most one JSON-ARGS
    // may follow.
    if (!root || (batch ? !positional.empty() : (positional.empty() || positional.size() > 2))) {
        std::fputs(k_usage, stderr);
        return 2;
    }

    qm::Workspace workspace;
    workspace.root = absolute_from(*root);
    // By default the settings file sits beside the root, so root "/data/lib" uses
    // "/data/settings.json".
    workspace.settings_path = settings ? absolute_from(*settings) : join(parent_of(workspace.root), "settings.json");

    if (batch)
        return run_batch(workspace);

    Json args;
    if (positional.size() == 2) {
        args = Json::parse(positional[1], nullptr, false);
        if (args.is_discarded()) {
            std::fprintf(stderr, "qm-op: JSON-ARGS is not valid JSON: %s\n", positional[1].c_str());
            return 2;
        }
    }
    auto done = run_op(workspace, positional[0], std::move(args), "", "\n");
    if (done)
        return 0;
    // Operation errors go to standard output as JSON with status 1; usage errors go to standard
    // error with status 2.
    write_out(dump(error_json(done.error())) + "\n");
    return 1;
}
