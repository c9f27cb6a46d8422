/*
 * Checks how decode_args turns JSON argument text into each argument record, and how
 * describe_json_value renders a JSON value inside refusal messages. Each case goes through
 * decode<Record>, which parses the text and then renders a success as "ok " plus the record
 * serialized back to JSON, or a refusal as its bare message. The NLOHMANN macros and the two
 * hand-written to_json overloads give each record that serialization. Expected strings therefore
 * name members by their C++ names, and nlohmann::json orders those keys alphabetically. Cases
 * cover the member form, the position form, wrong kinds of value and the optional count and
 * target.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "args.hpp"

namespace qm {

// Keys come out under the C++ member names, such as expected_stamp, while decoding takes the
// camelCase names such as expectedStamp. The expected renderings in the tables rely on that
// difference.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(PathArgs, path)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(SaveArgs, path, content, expected_stamp)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(RenameArgs, path, stem)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(SetTitleArgs, path, line, stem)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(MoveArgs, path, dir)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(FolderMoveArgs, path, to_dir)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(IdArgs, id)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(AssetImportArgs, note_dir, name, bytes_base64)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(AssetCopyArgs, from_dir, to_dir, content)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(FolderCreateArgs, dir, name)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(FolderRenameArgs, path, name)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(CreateArgs, dir, stem, content)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(PinArgs, path, pinned)

// An absent optional renders as "<none>", so a decoder that stored a JSON
// null, or a zero, in its place shows up in the rendering.
template<typename T>
nlohmann::json value_or_none(std::optional<T> const& value)
{
    return value ? nlohmann::json(*value) : nlohmann::json("<none>");
}

void to_json(nlohmann::json& j, TargetArgs const& args)
{
    j = { { "path", args.path }, { "target", value_or_none(args.target) } };
}

void to_json(nlohmann::json& j, SearchArgs const& args)
{
    j = { { "query", args.query }, { "limit", value_or_none(args.limit) } };
}

namespace {

using nlohmann::json;

// Parses `text`, decodes it as Record and answers "ok " with the record's
// members by their C++ names, or the refusal's message.
using Decoder = std::string (*)(std::string_view text);

// The function template's address serves as a Decoder, so one table can hold every record type.
template<typename Record>
std::string decode(std::string_view text)
{
    // With a null callback and exceptions off, malformed text yields a discarded value instead of
    // throwing. A mistyped test input then shows as "unparsable test input" rather than aborting
    // the test.
    auto args = json::parse(text, nullptr, false);
    if (args.is_discarded())
        return "unparsable test input";
    auto record = decode_args<Record>(args);
    if (!record)
        return record.error().code == "invalid_args" ? record.error().message : error_display(record.error());
    return "ok " + json(*record).dump();
}

// Every record must decode identically from an object with its members shuffled and from an array
// in member order. Every record must also refuse an unknown key, an empty array and a bare integer
// with messages naming that record.
TEST(Args, EveryRecordDecodesByNameAndByPosition)
{
    struct Case {
        Decoder decode;
        std::string_view by_name; // members written out of their order
        std::string_view by_position;
        // The expected rendering after "ok ", keyed by C++ names in alphabetical order. For
        // SaveArgs that is content, expected_stamp, path.
        std::string_view decoded;
        // The camelCase names in record order as the unknown-field refusal lists them. One name
        // stands alone in backticks, two are joined by "or", and three follow "one of" separated
        // by commas.
        std::string_view member_list;
        // The expected text of the empty-array refusal. It also labels failures and supplies the
        // type name used for the integer case.
        std::string_view length;
    };
    Case const cases[] = {
        { decode<PathArgs>, R"({"path":"a"})", R"(["a"])", R"({"path":"a"})", "`path`",
            "struct PathArgs with 1 element" },
        { decode<SaveArgs>, R"({"expectedStamp":"c","content":"b","path":"a"})", R"(["a","b","c"])",
            R"({"content":"b","expected_stamp":"c","path":"a"})", "one of `path`, `content`, `expectedStamp`",
            "struct SaveArgs with 3 elements" },
        { decode<RenameArgs>, R"({"stem":"b","path":"a"})", R"(["a","b"])", R"({"path":"a","stem":"b"})",
            "`path` or `stem`", "struct RenameArgs with 2 elements" },
        { decode<SetTitleArgs>, R"({"stem":"c","line":"b","path":"a"})", R"(["a","b","c"])",
            R"({"line":"b","path":"a","stem":"c"})", "one of `path`, `line`, `stem`",
            "struct SetTitleArgs with 3 elements" },
        { decode<MoveArgs>, R"({"dir":"b","path":"a"})", R"(["a","b"])", R"({"dir":"b","path":"a"})",
            "`path` or `dir`", "struct MoveArgs with 2 elements" },
        { decode<FolderMoveArgs>, R"({"toDir":"b","path":"a"})", R"(["a","b"])", R"({"path":"a","to_dir":"b"})",
            "`path` or `toDir`", "struct FolderMoveArgs with 2 elements" },
        { decode<IdArgs>, R"({"id":"a"})", R"(["a"])", R"({"id":"a"})", "`id`", "struct IdArgs with 1 element" },
        { decode<AssetImportArgs>, R"({"bytesBase64":"c","name":"b","noteDir":"a"})", R"(["a","b","c"])",
            R"({"bytes_base64":"c","name":"b","note_dir":"a"})", "one of `noteDir`, `name`, `bytesBase64`",
            "struct AssetImportArgs with 3 elements" },
        { decode<AssetCopyArgs>, R"({"content":"c","toDir":"b","fromDir":"a"})", R"(["a","b","c"])",
            R"({"content":"c","from_dir":"a","to_dir":"b"})", "one of `fromDir`, `toDir`, `content`",
            "struct AssetCopyArgs with 3 elements" },
        { decode<FolderCreateArgs>, R"({"name":"b","dir":"a"})", R"(["a","b"])", R"({"dir":"a","name":"b"})",
            "`dir` or `name`", "struct FolderCreateArgs with 2 elements" },
        { decode<FolderRenameArgs>, R"({"name":"b","path":"a"})", R"(["a","b"])", R"({"name":"b","path":"a"})",
            "`path` or `name`", "struct FolderRenameArgs with 2 elements" },
        { decode<CreateArgs>, R"({"content":"c","stem":"b","dir":"a"})", R"(["a","b","c"])",
            R"({"content":"c","dir":"a","stem":"b"})", "one of `dir`, `stem`, `content`",
            "struct CreateArgs with 3 elements" },
        { decode<PinArgs>, R"({"pinned":true,"path":"a"})", R"(["a",true])", R"({"path":"a","pinned":true})",
            "`path` or `pinned`", "struct PinArgs with 2 elements" },
        { decode<TargetArgs>, R"({"target":500,"path":"a"})", R"(["a",500])", R"({"path":"a","target":500})",
            "`path` or `target`", "struct TargetArgs with 2 elements" },
        { decode<SearchArgs>, R"({"limit":3,"query":"a"})", R"(["a",3])", R"({"limit":3,"query":"a"})",
            "`query` or `limit`", "struct SearchArgs with 2 elements" },
    };
    for (auto const& c : cases) {
        // Labels any failure in this iteration with the record's struct text, since several
        // records share member names.
        SCOPED_TRACE(c.length);
        std::string ok = "ok " + std::string(c.decoded);
        EXPECT_EQ(c.decode(c.by_name), ok);
        EXPECT_EQ(c.decode(c.by_position), ok);
        // No record has a member named "~", so every record refuses this key and lists its own
        // members.
        EXPECT_EQ(c.decode(R"({"~":0})"), "unknown field `~`, expected " + std::string(c.member_list));
        // Even SearchArgs and TargetArgs, whose second member is optional, must refuse an empty
        // array. Their first member is always required.
        EXPECT_EQ(c.decode("[]"), "invalid length 0, expected " + std::string(c.length));
        // Cuts the length text at " with ". For example, "struct SaveArgs with 3 elements" becomes
        // "struct SaveArgs", the name the wrong-type refusal uses.
        auto type = c.length.substr(0, c.length.find(" with "));
        EXPECT_EQ(c.decode("7"), "invalid type: integer `7`, expected " + std::string(type));
    }
}

// Refusal messages and how absent, null and ill-typed optional members are treated, grouped by the
// comments inside the table below.
TEST(Args, RefusalsAndOptionalMembers)
{
    struct Case {
        Decoder decode;
        std::string_view args;
        std::string_view expected;
    };
    // Within each group, the order of the cases shows which fault is reported when several are
    // present at once.
    Case const cases[] = {
        // Whole value of the wrong kind.
        { decode<PathArgs>, R"("a.md")", R"(invalid type: string "a.md", expected struct PathArgs)" },
        { decode<PathArgs>, "true", "invalid type: boolean `true`, expected struct PathArgs" },
        { decode<PathArgs>, "2.0", "invalid type: floating point `2.0`, expected struct PathArgs" },

        // Member form: names compared with case; texts taken unchanged, empty ones too.
        { decode<PathArgs>, "{}", "missing field `path`" },
        { decode<PathArgs>, R"({"Path":"a.md"})", "unknown field `Path`, expected `path`" },
        { decode<PathArgs>, R"({"path":""})", R"(ok {"path":""})" },
        { decode<PathArgs>, R"({"path":" a\"\u00e9 "})", R"(ok {"path":" a\"é "})" },
        { decode<PathArgs>, R"({"path":5})", "invalid type: integer `5`, expected a string" },
        { decode<PathArgs>, R"({"path":null})", "invalid type: null, expected a string" },
        { decode<PathArgs>, R"({"path":{}})", "invalid type: map, expected a string" },
        { decode<PinArgs>, R"({"path":"a"})", "missing field `pinned`" },
        { decode<PinArgs>, R"({"path":"a","pinned":"yes"})", R"(invalid type: string "yes", expected a boolean)" },
        { decode<PinArgs>, R"({"path":"a","pinned":false})", R"(ok {"path":"a","pinned":false})" },

        // Members present are judged first, in UTF-8 byte order of their
        // names; then the first absent one in the record's order.
        { decode<SaveArgs>, R"({"path":"a","extra":1})",
            "unknown field `extra`, expected one of `path`, `content`, `expectedStamp`" },
        { decode<SaveArgs>, R"({"path":2,"content":1})", "invalid type: integer `1`, expected a string" },
        { decode<SaveArgs>, R"({"zeta":1,"path":2})", "invalid type: integer `2`, expected a string" },
        { decode<SaveArgs>, R"({"content":2,"Path":1})",
            "unknown field `Path`, expected one of `path`, `content`, `expectedStamp`" },
        { decode<SaveArgs>, R"({"\u00e9":1,"path":2})", "invalid type: integer `2`, expected a string" },
        { decode<SaveArgs>, R"({"expectedStamp":"s"})", "missing field `path`" },
        { decode<SaveArgs>, R"({"expectedStamp":"s","path":"p"})", "missing field `content`" },
        { decode<SearchArgs>, R"({"limit":-1})", "invalid value: integer `-1`, expected u64" },

        // Position form: elements in member order, a fault ends it at once.
        { decode<PathArgs>, R"(["a","b"])", "invalid length 2, expected fewer elements in array" },
        { decode<PathArgs>, "[[]]", "invalid type: sequence, expected a string" },
        { decode<SaveArgs>, R"(["p","c"])", "invalid length 2, expected struct SaveArgs with 3 elements" },
        { decode<SaveArgs>, R"(["p",1,"s","x"])", "invalid type: integer `1`, expected a string" },
        { decode<SaveArgs>, R"(["p","c","s","x"])", "invalid length 4, expected fewer elements in array" },

        // The count: null or absent is none, 0 is a count, nothing else whole and non-negative passes.
        { decode<SearchArgs>, R"({"query":"q"})", R"(ok {"limit":"<none>","query":"q"})" },
        { decode<SearchArgs>, R"({"query":"q","limit":null})", R"(ok {"limit":"<none>","query":"q"})" },
        { decode<SearchArgs>, R"({"query":"q","limit":0})", R"(ok {"limit":0,"query":"q"})" },
        { decode<SearchArgs>, R"({"query":"q","limit":18446744073709551615})",
            R"(ok {"limit":18446744073709551615,"query":"q"})" },
        { decode<SearchArgs>, R"({"query":"q","limit":-1})", "invalid value: integer `-1`, expected u64" },
        { decode<SearchArgs>, R"({"query":"q","limit":2.5})", "invalid type: floating point `2.5`, expected u64" },
        { decode<SearchArgs>, R"({"query":"q","limit":2.0})", "invalid type: floating point `2.0`, expected u64" },
        { decode<SearchArgs>, R"({"query":"q","limit":2e0})", "invalid type: floating point `2.0`, expected u64" },
        { decode<SearchArgs>, R"({"query":"q","limit":18446744073709551616})",
            "invalid type: floating point `1.8446744073709552e19`, expected u64" },
        { decode<SearchArgs>, R"({"query":"q","limit":"5"})", R"(invalid type: string "5", expected u64)" },
        { decode<SearchArgs>, R"({"query":"q","limit":true})", "invalid type: boolean `true`, expected u64" },
        { decode<SearchArgs>, R"({"limit":5})", "missing field `query`" },

        // The optional last member may be left out of the position form.
        { decode<SearchArgs>, R"(["q"])", R"(ok {"limit":"<none>","query":"q"})" },
        { decode<SearchArgs>, R"(["q",null])", R"(ok {"limit":"<none>","query":"q"})" },
        { decode<SearchArgs>, R"(["q",-1])", "invalid value: integer `-1`, expected u64" },
        { decode<SearchArgs>, R"(["q",1,2])", "invalid length 3, expected fewer elements in array" },
        { decode<TargetArgs>, R"(["a"])", R"(ok {"path":"a","target":"<none>"})" },

        // Any target but null is handed on unchanged, for set_target to judge.
        { decode<TargetArgs>, R"({"path":"a"})", R"(ok {"path":"a","target":"<none>"})" },
        { decode<TargetArgs>, R"({"path":"a","target":null})", R"(ok {"path":"a","target":"<none>"})" },
        { decode<TargetArgs>, R"({"path":"a","target":"many"})", R"(ok {"path":"a","target":"many"})" },
        { decode<TargetArgs>, R"({"path":"a","target":[-1.5,{}]})", R"(ok {"path":"a","target":[-1.5,{}]})" },
    };
    // Streams the input text into a failure so the failing case can be found among many that share
    // a decoder.
    for (auto const& c : cases)
        EXPECT_EQ(c.decode(c.args), c.expected) << c.args;
}

// describe_json_value is what the refusals use after "invalid type:". Here each JSON kind, and the
// floating-point formatting, are checked on their own.
TEST(Args, DescribesValues)
{
    struct Case {
        std::string_view json_text;
        std::string_view expected;
    };
    Case const cases[] = {
        { "null", "null" },
        { "false", "boolean `false`" },
        { "0", "integer `0`" },
        { "18446744073709551615", "integer `18446744073709551615`" },
        { "-9223372036854775808", "integer `-9223372036854775808`" },
        { R"("tab\t \"q\"")", R"(string "tab\t \"q\"")" },
        { "[1]", "sequence" },
        { "{}", "map" },
        // Shortest digits; plain from 0.00001 up to below 1e16, else scientific.
        { "0.0", "floating point `0.0`" },
        { "-0.0", "floating point `-0.0`" },
        { "2.5", "floating point `2.5`" },
        { "-2.5", "floating point `-2.5`" },
        { "1e2", "floating point `100.0`" },
        { "0.001", "floating point `0.001`" },
        { "0.1", "floating point `0.1`" },
        { "123456.789", "floating point `123456.789`" },
        { "0.00001", "floating point `0.00001`" },
        { "0.0000099", "floating point `9.9e-6`" },
        { "1.5e-7", "floating point `1.5e-7`" },
        { "9999999999999998.0", "floating point `9999999999999998.0`" },
        { "1e16", "floating point `1e16`" },
        { "1.25E+21", "floating point `1.25e21`" },
        { "-1e21", "floating point `-1e21`" },
        { "5e-324", "floating point `5e-324`" },
        { "1.7976931348623157e308", "floating point `1.7976931348623157e308`" },
    };
    // The throwing parse is used here, since every input in the table is valid JSON.
    for (auto const& c : cases)
        EXPECT_EQ(describe_json_value(json::parse(c.json_text)), c.expected) << c.json_text;
}

}
}
