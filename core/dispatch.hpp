#pragma once

// The one entry point of the workspace library: an operation name and one JSON
// argument value in, one JSON value or one CommandError out. The caller holds
// the workspace lock for the whole call.

#include <functional>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "result.hpp"

namespace qm {

struct Workspace;

[[nodiscard]] Result<nlohmann::json> dispatch(Workspace& workspace, std::string_view operation, nlohmann::json args);

using TextSink = std::function<void(std::string_view)>;

// As dispatch, the answer handed to `sink` in pieces of compact JSON text,
// the very bytes of dispatch's value dumped. The listing, the one answer that
// grows with the library, is written as its notes are read and never built
// as a tree of values. Nothing reaches the sink when the operation fails.
[[nodiscard]] Result<void> dispatch_text(Workspace& workspace, std::string_view operation, nlohmann::json args, TextSink const& sink);

// Succeeds for an object without members; otherwise "{operation} takes no arguments".
[[nodiscard]] Result<void> expect_no_args(nlohmann::json const& args, std::string_view operation);

[[nodiscard]] nlohmann::json path_result_json(std::string path);

// The 26 operation names, in the order of the table.
[[nodiscard]] std::span<std::string_view const> operation_names();

}
