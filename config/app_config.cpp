/*
 * Parses the embedded JSON application configuration into an AppConfig, checking each required
 * field's presence and type. Parsing stops at the first problem and reports it as a path-qualified
 * message such as config.windows[2].width must be a whole number. Small readers each return either
 * the value or such a message, and QM_TAKE chains them by returning early on the first error.
 * app_config and design_tokens parse their embedded sources once, on first use, and abort the
 * process if that fails, so callers only ever receive a parsed object. design_token looks up a
 * token by name across a fixed list of scales.
 */
#include "app_config.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "embedded.hpp"

namespace qm::config {

namespace {

using Json = nlohmann::json;
using Error = tl::unexpected<std::string>;

// Builds the type error text, for example config.version must be a string.
Error missing(std::string_view where, std::string_view kind)
{
    return Error(fmt::format("{} must be {}", where, kind));
}

// Returns a pointer into object that is valid only while that JSON lives. On a non-object, find
// finds nothing, so that case also reads as where.key is missing.
tl::expected<Json const*, std::string> member(Json const& object, std::string_view where, char const* key)
{
    auto found = object.find(key);
    if (found == object.end())
        return Error(fmt::format("{}.{} is missing", where, key));
    return &*found;
}

tl::expected<std::string, std::string> text(Json const& object, std::string_view where, char const* key)
{
    auto value = member(object, where, key);
    if (!value)
        return Error(value.error());
    if (!(*value)->is_string())
        return missing(fmt::format("{}.{}", where, key), "a string");
    return (*value)->get<std::string>();
}

tl::expected<bool, std::string> flag(Json const& object, std::string_view where, char const* key)
{
    auto value = member(object, where, key);
    if (!value)
        return Error(value.error());
    if (!(*value)->is_boolean())
        return missing(fmt::format("{}.{}", where, key), "true or false");
    return (*value)->get<bool>();
}

// Only integer JSON numbers pass, so a value such as 800.0 is rejected.
tl::expected<int, std::string> number(Json const& object, std::string_view where, char const* key)
{
    auto value = member(object, where, key);
    if (!value)
        return Error(value.error());
    if (!(*value)->is_number_integer())
        return missing(fmt::format("{}.{}", where, key), "a whole number");
    return (*value)->get<int>();
}

// An empty list gives an empty vector. One non-string item fails the whole list, and the error
// names the list's path, not the item's index.
tl::expected<std::vector<std::string>, std::string> texts(Json const& object, std::string_view where, char const* key)
{
    auto value = member(object, where, key);
    if (!value)
        return Error(value.error());
    if (!(*value)->is_array())
        return missing(fmt::format("{}.{}", where, key), "a list of strings");
    std::vector<std::string> out;
    for (auto const& item : **value) {
        if (!item.is_string())
            return missing(fmt::format("{}.{}", where, key), "a list of strings");
        out.push_back(item.get<std::string>());
    }
    return out;
}

// Like member, but it also requires an object, so callers can safely dereference the result and
// look inside it.
tl::expected<Json const*, std::string> object(Json const& parent, std::string_view where, char const* key)
{
    auto value = member(parent, where, key);
    if (!value)
        return Error(value.error());
    if (!(*value)->is_object())
        return missing(fmt::format("{}.{}", where, key), "an object");
    return *value;
}

// Unwraps a parse step inside a function returning tl::expected<…, std::string>.
#define QM_TAKE(target, expression)                   \
    do {                                              \
        auto _qm_value = (expression);                \
        if (!_qm_value)                               \
            return Error(std::move(_qm_value).error()); \
        target = std::move(_qm_value).value();        \
    } while (0)

// Every field is required on every platform, including the macOS and linux sections, and the first
// missing or mistyped field ends parsing. Some JSON keys differ from field names: create fills
// create_at_start and dragDropEnabled fills native_drag_drop.
tl::expected<WindowConfig, std::string> parse_window(Json const& entry, std::string const& where)
{
    if (!entry.is_object())
        return missing(where, "an object");
    WindowConfig window;
    QM_TAKE(window.label, text(entry, where, "label"));
    QM_TAKE(window.url, text(entry, where, "url"));
    QM_TAKE(window.title, text(entry, where, "title"));
    QM_TAKE(window.create_at_start, flag(entry, where, "create"));
    QM_TAKE(window.width, number(entry, where, "width"));
    QM_TAKE(window.height, number(entry, where, "height"));
    QM_TAKE(window.min_width, number(entry, where, "minWidth"));
    QM_TAKE(window.min_height, number(entry, where, "minHeight"));
    QM_TAKE(window.resizable, flag(entry, where, "resizable"));
    QM_TAKE(window.decorations, flag(entry, where, "decorations"));
    QM_TAKE(window.native_drag_drop, flag(entry, where, "dragDropEnabled"));
    Json const* macos = nullptr;
    QM_TAKE(macos, object(entry, where, "macOS"));
    // Nested paths extend where, so a bad button offset reads
    // config.windows[0].macOS.trafficLightPosition.x.
    auto const macos_where = where + ".macOS";
    QM_TAKE(window.macos_title_bar_style, text(*macos, macos_where, "titleBarStyle"));
    QM_TAKE(window.macos_hidden_title, flag(*macos, macos_where, "hiddenTitle"));
    Json const* buttons = nullptr;
    QM_TAKE(buttons, object(*macos, macos_where, "trafficLightPosition"));
    QM_TAKE(window.macos_buttons_x, number(*buttons, macos_where + ".trafficLightPosition", "x"));
    QM_TAKE(window.macos_buttons_y, number(*buttons, macos_where + ".trafficLightPosition", "y"));
    Json const* linux_section = nullptr;
    QM_TAKE(linux_section, object(entry, where, "linux"));
    QM_TAKE(window.linux_title_bar, text(*linux_section, where + ".linux", "titleBar"));
    return window;
}

tl::expected<Capability, std::string> parse_capability(Json const& entry, std::string const& where)
{
    if (!entry.is_object())
        return missing(where, "an object");
    Capability capability;
    QM_TAKE(capability.identifier, text(entry, where, "identifier"));
    QM_TAKE(capability.windows, texts(entry, where, "windows"));
    QM_TAKE(capability.permissions, texts(entry, where, "permissions"));
    return capability;
}

}

// Uses an exact string match against the listed permissions, so an empty list allows nothing.
bool Capability::allows(std::string_view command) const
{
    return std::find(permissions.begin(), permissions.end(), command) != permissions.end();
}

// Returns the first window with that label, or null; the pointer stays valid while this AppConfig
// is unchanged.
WindowConfig const* AppConfig::window(std::string_view label) const
{
    auto found = std::find_if(windows.begin(), windows.end(), [&](auto const& entry) { return entry.label == label; });
    return found == windows.end() ? nullptr : &*found;
}

Capability const* AppConfig::capability(std::string_view wanted) const
{
    auto found = std::find_if(capabilities.begin(), capabilities.end(),
        [&](auto const& entry) { return entry.identifier == wanted; });
    return found == capabilities.end() ? nullptr : &*found;
}

// Returns the first capability whose windows list contains the label. After parsing, this is in
// the enabled order of config.security.capabilities, so that order decides when several
// capabilities match.
Capability const* AppConfig::capability_for_window(std::string_view label) const
{
    auto found = std::find_if(capabilities.begin(), capabilities.end(), [&](auto const& entry) {
        return std::find(entry.windows.begin(), entry.windows.end(), label) != entry.windows.end();
    });
    return found == capabilities.end() ? nullptr : &*found;
}

tl::expected<AppConfig, std::string> parse_app_config(std::string_view source)
{
    // Parses without exceptions: invalid JSON yields a discarded value instead of throwing.
    auto const root = Json::parse(source, nullptr, false);
    if (root.is_discarded())
        return Error("the configuration is not JSON");
    if (!root.is_object())
        return missing("the configuration", "an object");
    AppConfig config;
    QM_TAKE(config.product_name, text(root, "config", "productName"));
    QM_TAKE(config.version, text(root, "config", "version"));
    QM_TAKE(config.identifier, text(root, "config", "identifier"));
    QM_TAKE(config.description, text(root, "config", "description"));
    Json const* build = nullptr;
    QM_TAKE(build, object(root, "config", "build"));
    QM_TAKE(config.dev_url, text(*build, "config.build", "devUrl"));
    QM_TAKE(config.frontend_dist, text(*build, "config.build", "frontendDist"));
    QM_TAKE(config.pages, texts(root, "config", "pages"));

    Json const* windows = nullptr;
    QM_TAKE(windows, member(root, "config", "windows"));
    if (!windows->is_array())
        return missing("config.windows", "a list");
    // The index goes into the error path, as in config.windows[1], so the failing entry can be
    // found.
    for (std::size_t index = 0; index < windows->size(); ++index) {
        WindowConfig window;
        QM_TAKE(window, parse_window((*windows)[index], fmt::format("config.windows[{}]", index)));
        config.windows.push_back(std::move(window));
    }

    Json const* security = nullptr;
    QM_TAKE(security, object(root, "config", "security"));
    QM_TAKE(config.csp, text(*security, "config.security", "csp"));
    std::vector<std::string> enabled;
    QM_TAKE(enabled, texts(*security, "config.security", "capabilities"));

    Json const* capabilities = nullptr;
    QM_TAKE(capabilities, member(root, "config", "capabilities"));
    if (!capabilities->is_array())
        return missing("config.capabilities", "a list");
    // All defined capabilities are parsed before the enabled list is resolved against them.
    for (std::size_t index = 0; index < capabilities->size(); ++index) {
        Capability capability;
        QM_TAKE(capability, parse_capability((*capabilities)[index], fmt::format("config.capabilities[{}]", index)));
        config.capabilities.push_back(std::move(capability));
    }
    // Only the capabilities the security section enables count, in its order.
    std::vector<Capability> ordered;
    // An enabled name with no definition fails the parse. A name listed twice adds its capability
    // twice, and capabilities that are defined but not enabled are dropped. The lookup runs on the
    // full parsed list before it is replaced.
    for (auto const& identifier : enabled) {
        auto const* found = config.capability(identifier);
        if (found == nullptr)
            return Error(fmt::format("config.security.capabilities names {}, which is not defined", identifier));
        ordered.push_back(*found);
    }
    config.capabilities = std::move(ordered);

    Json const* plugins = nullptr;
    QM_TAKE(plugins, object(root, "config", "plugins"));
    // The whole plugins object is kept as raw JSON, alongside the updater and family fields read
    // out of it.
    config.plugins = *plugins;
    Json const* updater = nullptr;
    QM_TAKE(updater, object(*plugins, "config.plugins", "updater"));
    QM_TAKE(config.updater.endpoints, texts(*updater, "config.plugins.updater", "endpoints"));
    QM_TAKE(config.updater.pubkey, text(*updater, "config.plugins.updater", "pubkey"));
    QM_TAKE(config.updater.require_signed_version, flag(*updater, "config.plugins.updater", "requireSignedVersion"));
    Json const* family = nullptr;
    QM_TAKE(family, object(*plugins, "config.plugins", "family"));
    QM_TAKE(config.family.support_url, text(*family, "config.plugins.family", "supportUrl"));

    Json const* bundle = nullptr;
    QM_TAKE(bundle, object(root, "config", "bundle"));
    QM_TAKE(config.icons, texts(*bundle, "config.bundle", "icons"));
    Json const* bundle_macos = nullptr;
    QM_TAKE(bundle_macos, object(*bundle, "config.bundle", "macOS"));
    QM_TAKE(config.minimum_macos_version, text(*bundle_macos, "config.bundle.macOS", "minimumSystemVersion"));
    return config;
}

AppConfig const& app_config()
{
    // Function-local static, so it is parsed once with thread-safe initialization and lives until
    // exit. A broken embedded configuration aborts at the first call instead of returning an
    // error.
    static AppConfig const config = [] {
        auto parsed = parse_app_config(embedded_app_config());
        if (!parsed) {
            std::fprintf(stderr, "[quillmere] built-in configuration: %s\n", parsed.error().c_str());
            std::abort();
        }
        return std::move(parsed).value();
    }();
    return config;
}

nlohmann::json const& design_tokens()
{
    // Parsed once like app_config; anything other than a JSON object at the top aborts.
    static nlohmann::json const tokens = [] {
        auto parsed = nlohmann::json::parse(embedded_design_tokens(), nullptr, false);
        if (parsed.is_discarded() || !parsed.is_object()) {
            std::fprintf(stderr, "[quillmere] built-in design tokens are not a JSON object\n");
            std::abort();
        }
        return parsed;
    }();
    return tokens;
}

std::optional<std::string> design_token(std::string_view name)
{
    // Scales are searched in this fixed order, and the first entry with a matching name wins even
    // if a later scale has the same name. Missing or malformed sections and entries are skipped. A
    // matching name whose value is not a string, such as a number, returns nullopt without
    // searching further.
    static constexpr char const* scales[] = { "spacing", "radius", "stroke", "shadow", "duration", "easing", "distance", "layout" };
    auto const& tokens = design_tokens();
    for (auto const* scale : scales) {
        auto section = tokens.find(scale);
        if (section == tokens.end() || !section->is_object())
            continue;
        auto list = section->find("tokens");
        if (list == section->end() || !list->is_array())
            continue;
        for (auto const& entry : *list) {
            if (!entry.is_object())
                continue;
            auto token_name = entry.find("name");
            auto value = entry.find("value");
            if (token_name == entry.end() || value == entry.end() || !token_name->is_string())
                continue;
            if (token_name->get_ref<std::string const&>() != name)
                continue;
            if (value->is_string())
                return value->get<std::string>();
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}
