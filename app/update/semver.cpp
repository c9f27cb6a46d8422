/*
 * Parses version text into a Version and orders two of them. parse_version cuts the build part off
 * at the first '+' and checks it, cuts the pre-release off at the first '-', then needs exactly
 * three numeric core parts before it keeps the pre-release identifiers. compare_versions orders
 * the core triple, then puts a release above its pre-releases, then compares the identifiers pair
 * by pair. Both rely on the helpers here: number rejects leading zeros and anything over 64 bits,
 * and split keeps empty parts, so text such as "1..2" fails.
 */
#include "app/update/semver.hpp"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace qm::app {

namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool is_identifier_char(char c)
{
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool is_numeric(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), is_digit);
}

// A numeric part: digits without a leading zero, within 64 bits.
std::optional<uint64_t> number(std::string_view text)
{
    // "0" passes but "01" does not; the same rule rejects "01.2.3" in the core.
    if (!is_numeric(text) || (text.size() > 1 && text[0] == '0'))
        return std::nullopt;
    uint64_t value = 0;
    // More than 64 bits, as in "18446744073709551616", gives result_out_of_range and so no value.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        auto at = text.find(separator, start);
        // Empty parts are kept: "a..b" gives "a", "", "b", and empty text gives one empty part,
        // which valid_identifiers then rejects.
        parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos)
            return parts;
        start = at + 1;
    }
}

bool valid_identifiers(std::vector<std::string_view> const& identifiers, bool numeric_without_leading_zero)
{
    for (auto identifier : identifiers) {
        if (identifier.empty() || !std::all_of(identifier.begin(), identifier.end(), is_identifier_char))
            return false;
        // Only pre-release identifiers get the leading-zero check; a build identifier such as
        // "001" passes.
        if (numeric_without_leading_zero && is_numeric(identifier) && !number(identifier))
            return false;
    }
    return true;
}

}

std::optional<Version> parse_version(std::string_view text)
{
    std::string_view build;
    // Everything after the first '+' is the build part, so "1.0.0+a+b" fails because '+' is not an
    // identifier character.
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        build = text.substr(plus + 1);
        text = text.substr(0, plus);
        if (!valid_identifiers(split(build, '.'), false))
            return std::nullopt;
    }
    std::string_view prerelease;
    bool has_prerelease = false;
    // The first '-' starts the pre-release: "1.0.0-rc-1" gets "rc-1", which is valid because '-'
    // is an identifier character.
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        prerelease = text.substr(dash + 1);
        text = text.substr(0, dash);
        has_prerelease = true;
    }
    auto core = split(text, '.');
    if (core.size() != 3)
        return std::nullopt;
    auto major = number(core[0]);
    auto minor = number(core[1]);
    auto patch = number(core[2]);
    if (!major || !minor || !patch)
        return std::nullopt;
    // The build part was only checked and is not stored.
    Version version { *major, *minor, *patch, {} };
    if (has_prerelease) {
        auto identifiers = split(prerelease, '.');
        if (!valid_identifiers(identifiers, true))
            return std::nullopt;
        for (auto identifier : identifiers)
            version.prerelease.emplace_back(identifier);
    }
    return version;
}

std::strong_ordering compare_versions(Version const& a, Version const& b)
{
    // The tuples compare left to right, so 1.10.0 is above 1.9.5.
    if (auto order = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); order != 0)
        return order;
    if (a.prerelease.empty() && b.prerelease.empty())
        return std::strong_ordering::equal;
    if (a.prerelease.empty() || b.prerelease.empty())
        return a.prerelease.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    for (size_t i = 0; i < std::min(a.prerelease.size(), b.prerelease.size()); ++i) {
        auto const& x = a.prerelease[i];
        auto const& y = b.prerelease[i];
        bool x_numeric = is_numeric(x);
        bool y_numeric = is_numeric(y);
        if (x_numeric && y_numeric) {
            // Equal lengths without leading zeros compare as numbers do.
            if (auto order = x.size() <=> y.size(); order != 0)
                return order;
            if (auto order = x <=> y; order != 0)
                return order;
            continue;
        }
        if (x_numeric != y_numeric)
            return x_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
        // Alphanumeric identifiers compare by byte value, so "Beta" is below "alpha".
        if (auto order = x <=> y; order != 0)
            return order;
    }
    // When all shared identifiers are equal, the longer list ranks higher: "alpha" is below
    // "alpha.1".
    return a.prerelease.size() <=> b.prerelease.size();
}

}
