/*
 * Runs the menu built-ins against one MenuState kept in the managed state. create parses a tree
 * and files it under the next id. install shows a filed tree in the menu bar and marks it
 * installed. change_item edits an item in the stored tree and passes the change to the bar only
 * when that tree is installed. close forgets an id. Each path answers its call once: with "null",
 * the new id, or a plain refusal.
 */
#include "app/menu/builtins.hpp"

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/events.hpp"
#include "app/menu/state.hpp"
#include "app/menu/tree.hpp"
#include "app/platform/bridge.hpp"

namespace qm::app {

namespace {

using Json = nlohmann::json;

// Created on the first menu built-in, so every later call finds the same maps and counter.
MenuState& menu_state(App& app)
{
    if (auto* state = app.state().get<MenuState>())
        return *state;
    app.state().manage(std::make_unique<MenuState>());
    return *app.state().get<MenuState>();
}

std::optional<int64_t> menu_id(Json const& args)
{
    if (!args.is_object())
        return std::nullopt;
    auto rid = args.find("rid");
    if (rid == args.end() || !rid->is_number_integer())
        return std::nullopt;
    return rid->get<int64_t>();
}

void refuse(BridgeCall& call, std::string const& message)
{
    call.resolver.reject_plain(message);
}

void create(App& app, BridgeCall& call, Json const& args)
{
    auto tree = parse_menu_tree(args);
    if (!tree) {
        refuse(call, tree.error());
        return;
    }
    auto& state = menu_state(app);
    // Ids start at 1 and only grow, so a closed menu's id is never handed out again: after two
    // menu:new calls the next id is 3, even if 1 was closed.
    auto rid = state.next_id++;
    state.menus.emplace(rid, std::move(*tree));
    call.resolver.resolve(std::to_string(rid));
}

void install(App& app, BridgeCall& call, Json const& args)
{
    auto& state = menu_state(app);
    auto rid = menu_id(args);
    auto menu = rid ? state.menus.find(*rid) : state.menus.end();
    if (menu == state.menus.end()) {
        refuse(call, "menu:set_as_app_menu takes { rid } of a menu built with menu:new");
        return;
    }
    auto* bar = app.platform().menu_bar;
    if (!bar) {
        refuse(call, "menu:set_as_app_menu: this program has no menu bar");
        return;
    }
    auto const shown = *rid;
    auto done = bar->show(menu->second, [&app, shown](std::string const& id) {
        // A click on a menu that was replaced meanwhile sends nothing.
        auto* now = app.state().get<MenuState>();
        if (!now || now->installed != shown)
            return;
        (void)emit(app, k_menu_event, Json { { "id", id } }, EventTarget::to("main"));
    });
    if (!done) {
        refuse(call, fmt::format("menu:set_as_app_menu: {}", done.error()));
        return;
    }
    // The previously installed tree is erased only after the bar accepts the new one, so a failed
    // show leaves the old tree and its installed mark in place; installing the same id again keeps
    // it.
    if (state.installed && *state.installed != shown)
        state.menus.erase(*state.installed);
    state.installed = shown;
    call.resolver.resolve("null");
}

void change_item(App& app, BridgeCall& call, Json const& args)
{
    auto const& name = call.name;
    auto& state = menu_state(app);
    auto rid = menu_id(args);
    auto menu = rid ? state.menus.find(*rid) : state.menus.end();
    auto id = args.is_object() && args.contains("id") && args["id"].is_string() ? std::optional(args["id"].get<std::string>()) : std::nullopt;
    // One function serves the three setters: the name picks the JSON key, and only menu:set_text
    // wants a string, the other two a boolean; e.g. menu:set_checked reads { rid, id, checked:
    // true }.
    char const* key = name == "menu:set_enabled" ? "enabled" : name == "menu:set_checked" ? "checked" : "text";
    bool const wants_text = name == "menu:set_text";
    auto value = args.is_object() ? args.find(key) : args.end();
    if (menu == state.menus.end() || !id || value == args.end() || (wants_text ? !value->is_string() : !value->is_boolean())) {
        refuse(call, fmt::format("{} takes {{ rid, id, {} }}", name, key));
        return;
    }
    auto* item = find_menu_item(menu->second, *id);
    if (!item) {
        refuse(call, fmt::format("{}: no item \"{}\" in menu {}", name, *id, *rid));
        return;
    }
    // The stored tree is always updated and the bar only for the installed tree, so a later
    // install of an edited tree shows the edits.
    bool const live = state.installed == *rid && app.platform().menu_bar;
    auto* bar = app.platform().menu_bar;
    if (name == "menu:set_enabled") {
        item->enabled = value->get<bool>();
        if (live)
            bar->set_enabled(*id, item->enabled);
    } else if (name == "menu:set_checked") {
        item->checked = value->get<bool>();
        if (live)
            bar->set_checked(*id, *item->checked);
    } else {
        item->text = value->get<std::string>();
        if (live)
            bar->set_text(*id, item->text);
    }
    call.resolver.resolve("null");
}

void close(App& app, BridgeCall& call, Json const& args)
{
    auto& state = menu_state(app);
    auto rid = menu_id(args);
    if (!rid || !state.menus.contains(*rid)) {
        refuse(call, "resources:close takes { rid } of a live resource");
        return;
    }
    // The menu shown stays until another replaces it; only its id is forgotten.
    state.menus.erase(*rid);
    if (state.installed == *rid)
        state.installed.reset();
    call.resolver.resolve("null");
}

}

// Must list exactly the names run_menu_builtin dispatches: any other name reaching it falls to
// change_item and is handled as menu:set_text.
bool is_menu_builtin(std::string_view name)
{
    return name == "menu:new" || name == "menu:set_as_app_menu" || name == "menu:set_enabled"
        || name == "menu:set_checked" || name == "menu:set_text" || name == "resources:close";
}

void run_menu_builtin(App& app, BridgeCall& call, nlohmann::json const& args)
{
    auto const& name = call.name;
    if (name == "menu:new")
        create(app, call, args);
    else if (name == "menu:set_as_app_menu")
        install(app, call, args);
    else if (name == "resources:close")
        close(app, call, args);
    else
        change_item(app, call, args);
}

}
