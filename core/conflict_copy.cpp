/*
 * Names the copy a save keeps aside when a note changed under it. The stem comes from the note's
 * file name, is put in composed form and gets a "(conflict)" suffix in the interface's language.
 * It is then cut to fit 200 bytes. conflict_keep_aside reads the setting, interface_language
 * resolves "system" through the environment, and conflict_stem does the cutting.
 */
#include "conflict_copy.hpp"

#include <cstdlib>

#include "paths.hpp"
#include "settings.hpp"
#include "unicode.hpp"
#include "workspace.hpp"

namespace qm {

namespace {

// As the page's limit for a stem it makes.
constexpr size_t k_stem_byte_limit = 200;

// Matches "zh" in either case, alone or followed by "-", "_", "." or "@": "zh_CN.UTF-8" and "ZH"
// match, "zhx" does not.
bool is_chinese_tag(std::string_view tag)
{
    return tag.size() >= 2 && (tag[0] == 'z' || tag[0] == 'Z') && (tag[1] == 'h' || tag[1] == 'H')
        && (tag.size() == 2 || tag[2] == '-' || tag[2] == '_' || tag[2] == '.' || tag[2] == '@');
}

std::string fill(std::string_view stem, std::string_view language)
{
    return std::string(stem) + (language == "zh-Hans" ? "（冲突）" : " (conflict)");
}

}

std::string interface_language(std::string_view setting)
{
    if (setting == "en" || setting == "zh-Hans")
        return std::string(setting);
    // The first variable that is set and non-empty decides, even when it is not Chinese:
    // LC_ALL="C" with LANG="zh_CN" gives "en".
    for (char const* name : { "LC_ALL", "LC_MESSAGES", "LANG" }) {
        char const* value = std::getenv(name);
        if (value && *value)
            return is_chinese_tag(value) ? "zh-Hans" : "en";
    }
    return "en";
}

std::string conflict_stem(std::string_view stem, std::string_view language)
{
    std::string whole = fill(stem, language);
    if (whole.size() <= k_stem_byte_limit)
        return whole;
    std::u32string points = code_points(stem);
    while (!points.empty()) {
        // A whole character: its combining marks and joined parts go with it.
        size_t end = points.size() - 1;
        while (end > 0 && continues_cluster(points, end))
            --end;
        points.resize(end);
        std::string cut;
        for (char32_t c : points)
            append_utf8(cut, c);
        // Dropped so the suffix does not follow a gap: a cut that leaves "ab " gives "ab
        // (conflict)".
        while (!cut.empty() && (cut.back() == ' ' || cut.back() == '\t'))
            cut.pop_back();
        std::string candidate = fill(cut, language);
        if (candidate.size() <= k_stem_byte_limit)
            return candidate;
    }
    return fill("", language);
}

KeepAside conflict_keep_aside(Workspace const& workspace, std::string_view absolute)
{
    std::string language = "system";
    if (auto settings = load_settings(workspace.fs(), workspace.settings_path))
        language = settings->language;
    std::string_view name = rel_file_name(absolute);
    // Notes end in a three-character extension, ".md" in any case; the copy is
    // a note the library lists.
    std::string_view stem = name.substr(0, name.size() >= 3 ? name.size() - 3 : 0);
    return KeepAside { conflict_stem(to_nfc(stem), interface_language(language)), ".md" };
}

}
