#pragma once

// The argument records of the workspace operations and their strict decoder.
// A page's argument object becomes one of these records before any work is
// done; unknown, missing or mistyped members are refused with "invalid_args"
// and a message naming the first fault met.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "result.hpp"

namespace qm {

struct PathArgs {
    std::string path;
    bool operator==(PathArgs const&) const = default;
};

struct SaveArgs {
    std::string path;
    std::string content;
    std::string expected_stamp;
    bool operator==(SaveArgs const&) const = default;
};

struct RenameArgs {
    std::string path;
    std::string stem;
    bool operator==(RenameArgs const&) const = default;
};

struct SetTitleArgs {
    std::string path;
    std::string line;
    std::string stem;
    bool operator==(SetTitleArgs const&) const = default;
};

struct MoveArgs {
    std::string path;
    std::string dir;
    bool operator==(MoveArgs const&) const = default;
};

struct FolderMoveArgs {
    std::string path;
    std::string to_dir;
    bool operator==(FolderMoveArgs const&) const = default;
};

struct IdArgs {
    std::string id;
    bool operator==(IdArgs const&) const = default;
};

struct AssetImportArgs {
    std::string note_dir;
    std::string name;
    std::string bytes_base64;
    bool operator==(AssetImportArgs const&) const = default;
};

struct AssetCopyArgs {
    std::string from_dir;
    std::string to_dir;
    std::string content;
    bool operator==(AssetCopyArgs const&) const = default;
};

struct FolderCreateArgs {
    std::string dir;
    std::string name;
    bool operator==(FolderCreateArgs const&) const = default;
};

struct FolderRenameArgs {
    std::string path;
    std::string name;
    bool operator==(FolderRenameArgs const&) const = default;
};

struct CreateArgs {
    std::string dir;
    std::string stem;
    std::string content;
    bool operator==(CreateArgs const&) const = default;
};

struct PinArgs {
    std::string path;
    bool pinned = false;
    bool operator==(PinArgs const&) const = default;
};

struct TargetArgs {
    std::string path;
    // Null and an absent member both arrive as nullopt; set_target judges the rest.
    std::optional<nlohmann::json> target;
    bool operator==(TargetArgs const&) const = default;
};

struct SearchArgs {
    std::string query;
    std::optional<uint64_t> limit;
    bool operator==(SearchArgs const&) const = default;
};

// Decodes an operation's argument value, an object (members by name) or an
// array (members by position), into Record. Defined for the fifteen records
// above. The caller has already turned JSON null into {}.
template<typename Record>
[[nodiscard]] Result<Record> decode_args(nlohmann::json const& args);

// How refusal messages name a JSON value: "null", "boolean `true`",
// "integer `5`", "floating point `2.5`", "string \"x\"", "sequence", "map".
[[nodiscard]] std::string describe_json_value(nlohmann::json const& value);

// The shortest numeral that reads back as `value`, laid out as messages show
// floating-point numbers: "0.0", "2.5", "100.0", "0.00001", "1e16", "1.5e-7".
[[nodiscard]] std::string float_display(double value);

}
