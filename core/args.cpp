/*
 * Turns the JSON argument of a workspace operation into its fixed record, driven by tables: each
 * record's Shape lists the member names pages use, each paired with a pointer to the field it
 * fills. decode_args picks the by-name form for an object or the by-position form for an array,
 * and both forms pass every value through decode_member, which chooses the decode_value overload
 * from the field's type. Each refusal is "invalid_args", worded through describe_json_value and
 * float_display. The template is defined here and instantiated explicitly, so a new record needs a
 * Shape and an instantiation line.
 */
#include "args.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "unicode.hpp"

namespace qm {
namespace {

using nlohmann::json;

// The name both `limit` messages give the count's type.
constexpr std::string_view k_count_type = "u64";

// One row of a record's table, pairing a member's name with a pointer to its field. is_required
// reads the variant's alternative index, so the text and boolean alternatives must stay first and
// second.
template<typename Record>
struct Member {
    std::string_view name;
    std::variant<std::string Record::*, bool Record::*, std::optional<uint64_t> Record::*,
        std::optional<json> Record::*>
        field;

    // Texts and booleans must be given; counts and any-values may be left out.
    [[nodiscard]] constexpr bool is_required() const { return field.index() < 2; }
};

// Each record's name and its members in their fixed order: the order of the
// position form and of the member lists in messages.
template<typename Record>
struct Shape;

// In each Shape the member order is the order in which the position form reads array elements, and
// the order in which member_list names members; reordering changes what an array means.
template<>
struct Shape<PathArgs> {
    static constexpr std::string_view name = "PathArgs";
    static constexpr Member<PathArgs> members[] { { "path", &PathArgs::path } };
};

template<>
struct Shape<SaveArgs> {
    static constexpr std::string_view name = "SaveArgs";
    static constexpr Member<SaveArgs> members[] {
        { "path", &SaveArgs::path },
        { "content", &SaveArgs::content },
        { "expectedStamp", &SaveArgs::expected_stamp },
    };
};

template<>
struct Shape<RenameArgs> {
    static constexpr std::string_view name = "RenameArgs";
    static constexpr Member<RenameArgs> members[] {
        { "path", &RenameArgs::path },
        { "stem", &RenameArgs::stem },
    };
};

template<>
struct Shape<SetTitleArgs> {
    static constexpr std::string_view name = "SetTitleArgs";
    static constexpr Member<SetTitleArgs> members[] {
        { "path", &SetTitleArgs::path },
        { "line", &SetTitleArgs::line },
        { "stem", &SetTitleArgs::stem },
    };
};

template<>
struct Shape<MoveArgs> {
    static constexpr std::string_view name = "MoveArgs";
    static constexpr Member<MoveArgs> members[] {
        { "path", &MoveArgs::path },
        { "dir", &MoveArgs::dir },
    };
};

template<>
struct Shape<FolderMoveArgs> {
    static constexpr std::string_view name = "FolderMoveArgs";
    static constexpr Member<FolderMoveArgs> members[] {
        { "path", &FolderMoveArgs::path },
        { "toDir", &FolderMoveArgs::to_dir },
    };
};

template<>
struct Shape<IdArgs> {
    static constexpr std::string_view name = "IdArgs";
    static constexpr Member<IdArgs> members[] { { "id", &IdArgs::id } };
};

template<>
struct Shape<AssetImportArgs> {
    static constexpr std::string_view name = "AssetImportArgs";
    static constexpr Member<AssetImportArgs> members[] {
        { "noteDir", &AssetImportArgs::note_dir },
        { "name", &AssetImportArgs::name },
        { "bytesBase64", &AssetImportArgs::bytes_base64 },
    };
};

template<>
struct Shape<AssetCopyArgs> {
    static constexpr std::string_view name = "AssetCopyArgs";
    static constexpr Member<AssetCopyArgs> members[] {
        { "fromDir", &AssetCopyArgs::from_dir },
        { "toDir", &AssetCopyArgs::to_dir },
        { "content", &AssetCopyArgs::content },
    };
};

template<>
struct Shape<FolderCreateArgs> {
    static constexpr std::string_view name = "FolderCreateArgs";
    static constexpr Member<FolderCreateArgs> members[] {
        { "dir", &FolderCreateArgs::dir },
        { "name", &FolderCreateArgs::name },
    };
};

template<>
struct Shape<FolderRenameArgs> {
    static constexpr std::string_view name = "FolderRenameArgs";
    static constexpr Member<FolderRenameArgs> members[] {
        { "path", &FolderRenameArgs::path },
        { "name", &FolderRenameArgs::name },
    };
};

template<>
struct Shape<CreateArgs> {
    static constexpr std::string_view name = "CreateArgs";
    static constexpr Member<CreateArgs> members[] {
        { "dir", &CreateArgs::dir },
        { "stem", &CreateArgs::stem },
        { "content", &CreateArgs::content },
    };
};

template<>
struct Shape<PinArgs> {
    static constexpr std::string_view name = "PinArgs";
    static constexpr Member<PinArgs> members[] {
        { "path", &PinArgs::path },
        { "pinned", &PinArgs::pinned },
    };
};

// target is an optional any-value and comes last, so ["a"] decodes with target left as nullopt.
template<>
struct Shape<TargetArgs> {
    static constexpr std::string_view name = "TargetArgs";
    static constexpr Member<TargetArgs> members[] {
        { "path", &TargetArgs::path },
        { "target", &TargetArgs::target },
    };
};

// limit is optional and last, so ["cats"] decodes with limit left as nullopt.
template<>
struct Shape<SearchArgs> {
    static constexpr std::string_view name = "SearchArgs";
    static constexpr Member<SearchArgs> members[] {
        { "query", &SearchArgs::query },
        { "limit", &SearchArgs::limit },
    };
};

// Example: a boolean member given 5 gives "invalid type: integer `5`, expected a boolean".
[[nodiscard]] tl::unexpected<CommandError> invalid_type(json const& found, std::string_view expected)
{
    return fail("invalid_args", fmt::format("invalid type: {}, expected {}", describe_json_value(found), expected));
}

// The overloads are told apart by the std::type_identity tag, since C++ cannot overload on return
// type alone; decode_member builds the tag from the field's own type.
[[nodiscard]] Result<std::string> decode_value(json const& value, std::type_identity<std::string>)
{
    if (!value.is_string())
        return invalid_type(value, "a string");
    return value.get_ref<std::string const&>();
}

[[nodiscard]] Result<bool> decode_value(json const& value, std::type_identity<bool>)
{
    if (!value.is_boolean())
        return invalid_type(value, "a boolean");
    return *value.get_ptr<json::boolean_t const*>();
}

[[nodiscard]] Result<std::optional<uint64_t>> decode_value(
    json const& value, std::type_identity<std::optional<uint64_t>>)
{
    // A parsed non-negative integer is stored unsigned, but a value built in
    // code (or "-0") may hold a non-negative count as signed.
    switch (value.type()) {
    // An explicit null and a member left out both end as nullopt.
    case json::value_t::null:
        return std::nullopt;
    case json::value_t::number_unsigned:
        return *value.get_ptr<json::number_unsigned_t const*>();
    // -3 gives "invalid value: integer `-3`, expected u64": the kind is right but the sign is not,
    // so this is "invalid value" rather than "invalid type".
    case json::value_t::number_integer: {
        auto count = *value.get_ptr<json::number_integer_t const*>();
        if (count < 0)
            return fail("invalid_args",
                fmt::format("invalid value: {}, expected {}", describe_json_value(value), k_count_type));
        return static_cast<uint64_t>(count);
    }
    // Example: 2.0 gives "invalid type: floating point `2.0`, expected u64"; the string "5" is
    // refused the same way.
    default:
        // Floats are refused even when whole: 2.0 is not a count.
        return invalid_type(value, k_count_type);
    }
}

// Any kind other than null passes (object, array, string, number), kept whole as a copy.
[[nodiscard]] Result<std::optional<json>> decode_value(json const& value, std::type_identity<std::optional<json>>)
{
    if (value.is_null())
        return std::nullopt;
    return std::optional<json>(value);
}

template<typename Record>
[[nodiscard]] Result<void> decode_member(Record& record, Member<Record> const& member, json const& value)
{
    // The visit recovers the field's declared type from whichever pointer the member holds, so one
    // lambda serves all four field kinds.
    return std::visit(
        [&](auto field) -> Result<void> {
            using Value = std::remove_cvref_t<decltype(record.*field)>;
            // On failure TRY returns the error at once, and no later member is decoded.
            record.*field = TRY(decode_value(value, std::type_identity<Value> {}));
            return {};
        },
        member.field);
}

// Examples: PathArgs gives "`path`", RenameArgs gives "`path` or `stem`", SaveArgs gives "one of
// `path`, `content`, `expectedStamp`".
template<typename Record>
[[nodiscard]] std::string member_list()
{
    std::span<Member<Record> const> members = Shape<Record>::members;
    if (members.size() == 1)
        return fmt::format("`{}`", members[0].name);
    if (members.size() == 2)
        return fmt::format("`{}` or `{}`", members[0].name, members[1].name);
    std::string list = "one of ";
    for (size_t i = 0; i < members.size(); ++i)
        list += fmt::format("{}`{}`", i == 0 ? "" : ", ", members[i].name);
    return list;
}

template<typename Record>
[[nodiscard]] Result<Record> decode_member_form(json::object_t const& object)
{
    std::span<Member<Record> const> members = Shape<Record>::members;

    // Members are judged in byte order of their names, whatever order the
    // page wrote them in, so the first fault reported does not depend on the
    // container. string_view compares through char_traits<char>, which
    // orders as unsigned char: that is UTF-8 byte order.
    std::vector<std::pair<std::string_view, json const*>> present;
    present.reserve(object.size());
    for (auto const& [name, value] : object)
        present.emplace_back(name, &value);
    // Names in an object are unique, so no two entries tie in this sort.
    std::ranges::sort(present, {}, &std::pair<std::string_view, json const*>::first);

    // Members never written keep these defaults: an absent count or any-value stays nullopt.
    Record record {};
    std::vector<bool> seen(members.size());
    // Faults in present members are met before missing ones. For SaveArgs, {"content": 5} reports
    // "invalid type: integer `5`, expected a string", not the missing path.
    for (auto const& [name, value] : present) {
        // Example for PathArgs, {"path": "a", "x": 1}: "path" decodes, then "x" gives "unknown
        // field `x`, expected `path`".
        auto member = std::ranges::find(members, name, &Member<Record>::name);
        if (member == members.end())
            return fail("invalid_args", fmt::format("unknown field `{}`, expected {}", name, member_list<Record>()));
        auto index = static_cast<size_t>(std::distance(members.begin(), member));
        // Our object type keeps one value per name, so this stays silent
        // unless that type changes.
        if (seen[index])
            return fail("invalid_args", fmt::format("duplicate field `{}`", name));
        seen[index] = true;
        TRY_VOID(decode_member(record, *member, *value));
    }
    // Missing members are reported in Shape order, so an empty object for SaveArgs gives "missing
    // field `path`".
    for (size_t i = 0; i < members.size(); ++i) {
        if (!seen[i] && members[i].is_required())
            return fail("invalid_args", fmt::format("missing field `{}`", members[i].name));
    }
    return record;
}

template<typename Record>
[[nodiscard]] Result<Record> decode_position_form(json::array_t const& elements)
{
    std::span<Member<Record> const> members = Shape<Record>::members;
    Record record {};
    // Element i fills member i; optional members may only be left out at the end.
    for (size_t i = 0; i < members.size(); ++i) {
        if (i < elements.size()) {
            TRY_VOID(decode_member(record, members[i], elements[i]));
            continue;
        }
        // Example: SaveArgs ["a", "b"] gives "invalid length 2, expected struct SaveArgs with 3
        // elements", while SearchArgs ["q"] succeeds.
        if (members[i].is_required())
            return fail("invalid_args",
                fmt::format("invalid length {}, expected struct {} with {} element{}", elements.size(),
                    Shape<Record>::name, members.size(), members.size() == 1 ? "" : "s"));
    }
    // Surplus elements are judged only after every member has decoded: PathArgs ["a", 1] gives
    // "invalid length 2, expected fewer elements in array", but PathArgs [1, 2] reports the type
    // of its first element instead.
    if (elements.size() > members.size())
        return fail("invalid_args",
            fmt::format("invalid length {}, expected fewer elements in array", elements.size()));
    return record;
}

}

template<typename Record>
Result<Record> decode_args(json const& args)
{
    if (args.is_object())
        return decode_member_form<Record>(args.get_ref<json::object_t const&>());
    if (args.is_array())
        return decode_position_form<Record>(args.get_ref<json::array_t const&>());
    // Any other kind is refused whole. Example: 5 for PathArgs gives "invalid type: integer `5`,
    // expected struct PathArgs".
    return invalid_type(args, fmt::format("struct {}", Shape<Record>::name));
}

// The template's body lives only in this file, so these lines are the records other files can link
// against.
template Result<PathArgs> decode_args<PathArgs>(json const&);
template Result<SaveArgs> decode_args<SaveArgs>(json const&);
template Result<RenameArgs> decode_args<RenameArgs>(json const&);
template Result<SetTitleArgs> decode_args<SetTitleArgs>(json const&);
template Result<MoveArgs> decode_args<MoveArgs>(json const&);
template Result<FolderMoveArgs> decode_args<FolderMoveArgs>(json const&);
template Result<IdArgs> decode_args<IdArgs>(json const&);
template Result<AssetImportArgs> decode_args<AssetImportArgs>(json const&);
template Result<AssetCopyArgs> decode_args<AssetCopyArgs>(json const&);
template Result<FolderCreateArgs> decode_args<FolderCreateArgs>(json const&);
template Result<FolderRenameArgs> decode_args<FolderRenameArgs>(json const&);
template Result<CreateArgs> decode_args<CreateArgs>(json const&);
template Result<PinArgs> decode_args<PinArgs>(json const&);
template Result<TargetArgs> decode_args<TargetArgs>(json const&);
template Result<SearchArgs> decode_args<SearchArgs>(json const&);

std::string float_display(double value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";

    // to_chars without a precision gives the shortest digits that read back
    // as the same double, as "-d.ddde-XX"; only the layout is ours.
    char buffer[40];
    // Shortest round-trip digits in scientific form: 2.5 becomes "2.5e+00", 1.5e-7 becomes
    // "1.5e-07", and -0.0 keeps its sign as "-0e+00"; forty bytes hold the longest such double.
    auto end = std::to_chars(std::begin(buffer), std::end(buffer), value, std::chars_format::scientific).ptr;
    std::string_view text(buffer, static_cast<size_t>(end - buffer));

    std::string out;
    // The sign is set aside here so that digits holds only the significand's digits; -0.0 comes
    // out as "-0.0".
    if (text.front() == '-') {
        out.push_back('-');
        text.remove_prefix(1);
    }
    auto e = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e))
        if (c != '.')
            digits.push_back(c);
    auto exponent_text = text.substr(e + 1);
    // std::from_chars refuses a leading '+' for integers but accepts '-', so only the plus is
    // removed.
    if (exponent_text.front() == '+')
        exponent_text.remove_prefix(1);
    int exponent = 0;
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

    // Digits before the decimal point: plain notation covers [1e-5, 1e16).
    int point = exponent + 1;
    int count = static_cast<int>(digits.size());
    // 1.5e-7 has exponent -7 and point -6, giving "1.5e-7"; 1e16 has point 17, giving "1e16". The
    // exponent is written with no plus sign and no padding.
    if (point <= -5 || point > 16) {
        out.push_back(digits[0]);
        if (count > 1) {
            out.push_back('.');
            out.append(digits, 1);
        }
        return out + fmt::format("e{}", exponent);
    }
    // 0.00001 has exponent -5 and point -4, giving "0." then four zeros then "1".
    if (point <= 0)
        return out + "0." + std::string(static_cast<size_t>(-point), '0') + digits;
    // 2.5 has digits "25" and point 1, giving "2" + "." + "5".
    if (point < count)
        return out + digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
    // 100.0 has digits "1" and point 3, giving "1" + "00" + ".0". 0.0 has digits "0" and point 1,
    // giving "0.0", so whole numbers always show ".0".
    return out + digits + std::string(static_cast<size_t>(point - count), '0') + ".0";
}

std::string describe_json_value(json const& value)
{
    switch (value.type()) {
    case json::value_t::null:
    case json::value_t::discarded: // what a failed parse leaves; callers drop it first
        return "null";
    case json::value_t::boolean:
        return fmt::format("boolean `{}`", *value.get_ptr<json::boolean_t const*>());
    case json::value_t::number_integer:
        return fmt::format("integer `{}`", *value.get_ptr<json::number_integer_t const*>());
    case json::value_t::number_unsigned:
        return fmt::format("integer `{}`", *value.get_ptr<json::number_unsigned_t const*>());
    case json::value_t::number_float:
        return fmt::format("floating point `{}`", float_display(*value.get_ptr<json::number_float_t const*>()));
    case json::value_t::string:
        return "string " + quoted_form(value.get_ref<std::string const&>());
    case json::value_t::array:
        return "sequence";
    case json::value_t::object:
        return "map";
    case json::value_t::binary:
        return "byte array";
    }
    // Reached only for a type value that no case names.
    return "null";
}

}
