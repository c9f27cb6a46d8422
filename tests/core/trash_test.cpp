// The Trash through dispatch, on small workspaces with hand-made item
// folders: ids, records, listing, restore, purge and emptying, roll-back
// through a failing file layer, and links planted where the application
// keeps its own files.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>

#include <fmt/format.h>

#include "core/support/path_faults.hpp"
#include "core/support/workspace_test.hpp"
#include "support/fixtures.hpp"
#include "notes.hpp"
#include "trash.hpp"
#include "unicode.hpp"

namespace qm {
namespace {

using test::error;
using test::Json;

// The fixture clock's starting time in milliseconds; an item trashed at this time gets its decimal
// string as its id.
constexpr int64_t k_ms = 1700000000123;
// Eight bytes that start every picture here; tests append a letter so that each picture's content
// differs.
std::string const k_png = std::string("\x89PNG\r\n\x1A\n", 8);

class Trash : public test::WorkspaceTest {
protected:
    Trash()
    {
        // Reads clock_ms at each call, so a test moves time just by changing it, even to before
        // the epoch.
        workspace.now = [this] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(clock_ms)); };
    }

    // Example: item("5", "files/x.md") gives ".quillmere/Trash/5/files/x.md", and an empty rel
    // gives the item folder itself.
    std::string item(std::string_view id, std::string_view rel = "") const
    {
        std::string out = ".quillmere/Trash/" + std::string(id);
        return rel.empty() ? out : out + "/" + std::string(rel);
    }
    // A hand-made item: its record text (none when nullopt) and one file under "files".
    void plant(std::string_view id, std::optional<std::string> record, std::string_view file, std::string_view bytes = "")
    {
        // The files folder is made even when no file is planted, which is how an item with nothing
        // usable is built.
        std::filesystem::create_directories(path(item(id, "files")));
        if (record)
            write(item(id, "item.json"), *record);
        if (!file.empty())
            write(item(id, "files/" + std::string(file)), bytes);
    }
    std::vector<std::string> trash_names() const
    {
        std::vector<std::string> names;
        // Lists every entry, files and links included, not just items; throws if the Trash folder
        // is missing.
        for (auto const& entry : std::filesystem::directory_iterator(path(".quillmere/Trash")))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // trashList takes no arguments, so a null Json is sent.
    Json list() { return call("trashList", Json()); }

    int64_t clock_ms = k_ms;
};

TEST_F(Trash, ANoteGoesWithItsRecordItsPinsAndThePicturesOnlyItUses)
{
    write("Projects/a.md", "# Plan\n![](assets/p.png) ![](assets/shared.png)\n");
    write("Projects/b.md", "![](assets/shared.png)");
    write("Projects/assets/p.png", k_png + "p");
    write("Projects/assets/shared.png", k_png + "s");
    write(".quillmere/state.json",
        R"({"pinned":["Other.md","Projects/a.md"],"targets":{"Projects/a.md":500,"Projects/b.md":20}})");

    // The clock has not moved, so the id is k_ms with no suffix.
    std::string const id = std::to_string(k_ms);
    EXPECT_EQ(call("noteTrash", { { "path", "Projects/a.md" } }), (Json { { "id", id } }));
    // The record is indented by two spaces, ends with a newline, and holds only a.md's own pin and
    // target.
    EXPECT_EQ(read(item(id, "item.json")),
        "{\n  \"kind\": \"note\",\n  \"path\": \"Projects/a.md\",\n  \"pinned\": [\n    \"Projects/a.md\"\n  ],\n"
        "  \"targets\": {\n    \"Projects/a.md\": 500\n  }\n}\n");
    // The state loses exactly what the record took, so Other.md's pin and b.md's target stay.
    EXPECT_EQ(state(), (Json { { "pinned", { "Other.md" } }, { "targets", { { "Projects/b.md", 20 } } } }));
    EXPECT_FALSE(exists("Projects/a.md"));
    EXPECT_EQ(read(item(id, "files/a.md")), "# Plan\n![](assets/p.png) ![](assets/shared.png)\n");
    // p.png is used only by a.md, so it is moved into the item rather than copied.
    EXPECT_FALSE(exists("Projects/assets/p.png"));
    EXPECT_EQ(read(item(id, "files/assets/p.png")), k_png + "p");
    // Still used by b.md: it stays, and the item keeps a copy.
    EXPECT_EQ(read("Projects/assets/shared.png"), k_png + "s");
    EXPECT_EQ(read(item(id, "files/assets/shared.png")), k_png + "s");
    EXPECT_TRUE(recorded("Projects/a.md") && recorded("Projects/assets/p.png"));

    // Nothing taken: empty pins and targets are still written.
    clock_ms += 1;
    // One millisecond later the id is a new number, not a "-2" suffix.
    EXPECT_EQ(call("noteTrash", { { "path", "Projects/b.md" } }), (Json { { "id", std::to_string(k_ms + 1) } }));
    EXPECT_EQ(read(item(std::to_string(k_ms + 1), "item.json")),
        "{\n  \"kind\": \"note\",\n  \"path\": \"Projects/b.md\",\n  \"pinned\": [],\n  \"targets\": {\n    \"Projects/b.md\": 20\n  }\n}\n");
}

TEST_F(Trash, AFolderGoesWholeWithEverythingPinnedBelowIt)
{
    write("Projects/a.md", "a");
    write("Projects/sub/c.md", "c");
    write("Projects 2/x.md", "x");
    // "Projects 2/x.md" and "Projects.md" share the prefix but are not below Projects, so they
    // must stay.
    write(".quillmere/state.json",
        R"({"pinned":["Projects/a.md","Projects 2/x.md","Projects/sub/c.md"],"targets":{"Projects/sub/c.md":5,"Projects.md":7}})");
    auto const inode = status("Projects").st_ino;

    std::string const id = std::to_string(k_ms);
    EXPECT_EQ(call("folderTrash", { { "path", "Projects" } }), (Json { { "id", id } }));
    // Same inode: the folder is renamed into the item, not copied.
    EXPECT_EQ(status(item(id, "files/Projects")).st_ino, inode);
    EXPECT_EQ(read(item(id, "files/Projects/sub/c.md")), "c");
    EXPECT_EQ(Json::parse(read(item(id, "item.json"))),
        (Json { { "kind", "folder" }, { "path", "Projects" }, { "pinned", { "Projects/a.md", "Projects/sub/c.md" } },
            { "targets", { { "Projects/sub/c.md", 5 } } } }));
    EXPECT_EQ(state(), (Json { { "pinned", { "Projects 2/x.md" } }, { "targets", { { "Projects.md", 7 } } } }));
    EXPECT_TRUE(recorded("Projects"));
    // A folder lists its own name and an empty heading; deletedAt is the id's milliseconds.
    EXPECT_EQ(list()["items"], (Json::array({ { { "id", id }, { "kind", "folder" }, { "path", "Projects" }, { "name", "Projects" },
                                   { "heading", "" }, { "deletedAt", k_ms } } })));

    // Restored while a folder of that name exists again: its pins come back
    // under the new name, after the pins that stayed.
    write("Projects/new.md", "new");
    // Pinned now holds "Projects 2/x.md" and the new note.
    EXPECT_EQ(call("statePin", { { "path", "Projects/new.md" }, { "pinned", true } })["pinned"].size(), 2u);
    // "Projects" is taken again and "Projects 2" already exists, so the next free name is
    // "Projects 3".
    EXPECT_EQ(call("trashRestore", { { "id", id } }), (Json { { "path", "Projects 3" } }));
    EXPECT_EQ(status("Projects 3").st_ino, inode);
    EXPECT_EQ(read("Projects/new.md"), "new");
    // Pins and targets come back renamed under "Projects 3" and are appended after those already
    // in the state.
    EXPECT_EQ(state(), (Json { { "pinned", { "Projects 2/x.md", "Projects/new.md", "Projects 3/a.md", "Projects 3/sub/c.md" } },
                           { "targets", { { "Projects 3/sub/c.md", 5 }, { "Projects.md", 7 } } } }));
    EXPECT_TRUE(recorded("Projects 3"));
    // The item folder is gone after a restore; the Trash folder itself stays, empty.
    EXPECT_EQ(trash_names(), std::vector<std::string> {});
}

TEST_F(Trash, IdsInOneMillisecondAndBeforeTheEpoch)
{
    for (auto name : { "a.md", "b.md", "c.md", "d.md" })
        write(name, "");
    std::string const ms = std::to_string(k_ms);
    EXPECT_EQ(call("noteTrash", { { "path", "a.md" } }), (Json { { "id", ms } }));
    // A second trashing in the same millisecond gets suffix 2; the first has none, which counts as
    // 1.
    EXPECT_EQ(call("noteTrash", { { "path", "b.md" } }), (Json { { "id", ms + "-2" } }));
    // A name taken by anything, a link included, is passed over.
    std::filesystem::create_symlink(dir / "nowhere", path(item(ms + "-3")));
    EXPECT_EQ(call("noteTrash", { { "path", "c.md" } }), (Json { { "id", ms + "-4" } }));
    clock_ms = -5000;
    // A negative clock gives the id "0" rather than a negative number.
    EXPECT_EQ(call("noteTrash", { { "path", "d.md" } }), (Json { { "id", "0" } }));

    auto const items = list()["items"];
    ASSERT_EQ(items.size(), 4u);
    // Items come newest first, by milliseconds and then by suffix: "-4" before "-2" before the
    // bare id, with "0" last.
    EXPECT_EQ(items[0]["id"], ms + "-4");
    EXPECT_EQ(items[1]["id"], ms + "-2");
    EXPECT_EQ(items[2]["id"], ms);
    EXPECT_EQ(items[3]["id"], "0");
    EXPECT_EQ(items[1]["deletedAt"], k_ms);
    // The pre-epoch item lists deletedAt 0, matching its id.
    EXPECT_EQ(items[3]["deletedAt"], 0);
}

TEST_F(Trash, ListingWithoutATrashCreatesNothing)
{
    // Listing, emptying and purging with no Trash answer without making any folder.
    EXPECT_EQ(list(), (Json { { "items", Json::array() } }));
    EXPECT_EQ(call("trashEmpty", Json()), Json::object());
    EXPECT_EQ(call("trashPurge", { { "id", "5" } }), error("not_found", "nothing in the Trash for \"5\""));
    EXPECT_FALSE(exists(".quillmere"));
    std::filesystem::create_directories(path(".quillmere"));
    // Even with .quillmere present, listing does not create the Trash.
    EXPECT_EQ(list(), (Json { { "items", Json::array() } }));
    EXPECT_FALSE(exists(".quillmere/Trash"));
}

TEST_F(Trash, ListingOrdersNewestFirstAndReadsRecordsLeniently)
{
    std::string const note = R"({"kind":"note","path":"A/x.md","pinned":[],"targets":{}})";
    plant("5", note, "x.md", "# Five");
    plant("7-2", note, "x.md", "# Seven two");
    plant("7", note, "x.md", "# Seven");
    // Twenty nines overflow 64 bits, so this id keys to 0 milliseconds, sorts last and lists
    // deletedAt 0.
    plant("99999999999999999999", note, "x.md", "# Too far");
    // The largest 64-bit value, so this item sorts first.
    plant("18446744073709551615", note, "x.md", "# Last real");
    // Equal keys: "6" and "6-1" keep their directory order.
    plant("6", note, "x.md");
    // Both names key to millisecond 6 with suffix 1, since a missing suffix counts as 1.
    plant("6-1", note, "x.md");
    // Fallbacks: no record, a record of the wrong kind, one that is not JSON,
    // one whose path is hidden. The smallest candidate name wins.
    plant("10", std::nullopt, "Idea.md", "# Idea\nbody");
    // "Note" is not "note", so this record is ignored and the kind and path come from the files.
    plant("11", R"({"kind":"Note","path":"Idea.md"})", "Idea.md", "Setext\n===\n");
    plant("12", "{", "b.MD", "");
    write(item("12", "files/a folder/n.md"), "");
    write(item("12", "files/.hidden.md"), "");
    write(item("12", "files/assets/p.png"), "");
    // The hidden path in this record is refused; the invalid byte in the heading is listed as the
    // replacement character.
    plant("13", R"({"kind":"note","path":".quillmere/x.md"})", "x.md", "# bad \xFF\n");
    // Record and thing disagree: the note is missing, the folder is found instead.
    plant("14", R"({"kind":"note","path":"gone.md"})", "");
    std::filesystem::create_directories(path(item("14", "files/Kept")));
    // Not listed: nothing usable, a file, a link, a name that is not an id.
    plant("20", std::nullopt, "");
    plant("21", R"({"kind":"note","path":"a.md"})", "notes.txt");
    std::filesystem::create_directories(path(".quillmere/Trash/22"));
    write(item("23"), "a file");
    std::filesystem::create_directory_symlink(path(item("5")), path(item("24")));
    plant("1x", note, "x.md");
    plant("25", R"({"kind":"folder","path":"x"})", "x", "a file, not a folder");

    auto const items = list()["items"];
    std::vector<std::string> ids;
    for (auto const& entry : items)
        ids.push_back(entry["id"]);
    std::vector<std::string> equal_keys;
    // The order of equal keys is whatever the directory listing gives, so the expectation reads
    // that order from disk instead of fixing it.
    for (auto const& entry : std::filesystem::directory_iterator(path(".quillmere/Trash"))) {
        auto name = entry.path().filename().string();
        if (name == "6" || name == "6-1")
            equal_keys.push_back(name);
    }
    ASSERT_EQ(equal_keys.size(), 2u);
    EXPECT_EQ(ids, (std::vector<std::string> { "18446744073709551615", "14", "13", "12", "11", "10", "7-2", "7", equal_keys[0],
                       equal_keys[1], "5", "99999999999999999999" }));

    auto entry = [&](std::string_view id) {
        for (auto const& e : items) {
            if (e["id"] == id)
                return e;
        }
        return Json();
    };
    // The name is the last segment of the record's path, and the heading is the note's first
    // heading line.
    EXPECT_EQ(entry("18446744073709551615"),
        (Json { { "id", "18446744073709551615" }, { "kind", "note" }, { "path", "A/x.md" }, { "name", "x.md" },
            { "heading", "# Last real" }, { "deletedAt", 18446744073709551615ull } }));
    EXPECT_EQ(entry("99999999999999999999")["deletedAt"], 0);
    // deletedAt takes only the milliseconds part of an id and ignores the suffix.
    EXPECT_EQ(entry("7-2")["deletedAt"], 7);
    EXPECT_EQ(entry("10"), (Json { { "id", "10" }, { "kind", "note" }, { "path", "Idea.md" }, { "name", "Idea.md" },
                               { "heading", "# Idea" }, { "deletedAt", 10 } }));
    EXPECT_EQ(entry("11")["path"], "Idea.md");
    // A setext heading keeps both of its lines, without the final newline.
    EXPECT_EQ(entry("11")["heading"], "Setext\n===");
    EXPECT_EQ(entry("12")["kind"], "folder");
    // With the record unreadable, the files decide: the folder "a folder" is picked, not the
    // hidden note or the assets.
    EXPECT_EQ(entry("12")["path"], "a folder");
    EXPECT_EQ(entry("13")["path"], "x.md");
    EXPECT_EQ(entry("13")["heading"], "# bad \xEF\xBF\xBD");
    EXPECT_EQ(entry("14")["kind"], "folder");
    // The missing note is ignored, and the folder that is present decides the kind.
    EXPECT_EQ(entry("14")["path"], "Kept");
}

TEST_F(Trash, RecordsKeepOnlyPinsAndTargetsOfTheirOwnItem)
{
    // The record's path spells the accent with a combining mark, while the files folder uses the
    // single letter; the record's pins and targets mix the item's own with others and with
    // malformed values.
    plant("1", R"({"kind":"folder","path":"Cafe\u0301","pinned":["Café/a.md","Café/b.md","Caf\u00e9 2/x.md","Café",7,"Café/../x.md","Café/c.md"],
        "targets":{"Café/a.md":500,"Café/b.md":0,"Café/c.md":10000001,"Café/d.md":500.0,"Café/e.md":"5","Café/f.md":10000000,"Other.md":3,"Café/g.md":-2}})",
        "");
    std::filesystem::create_directories(path(item("1", "files/Caf\xC3\xA9")));
    write(".quillmere/state.json", R"({"pinned":["Kept.md","Café/b.md"],"targets":{}})");

    // The answer uses the spelling of the folder on disk.
    EXPECT_EQ(call("trashRestore", { { "id", "1" } }), (Json { { "path", "Caf\xC3\xA9" } }));
    // Kept are the a.md and c.md pins, appended after the state's own; b.md is already pinned and
    // is not added twice. Dropped are the other folder's pin, the folder itself, the number and
    // the ".." path. Targets 0, -2, 500.0, "5" and 10000001 go, 10000000 stays, and Other.md lies
    // outside the item.
    EXPECT_EQ(state(), (Json { { "pinned", { "Kept.md", "Café/b.md", "Café/a.md", "Café/c.md" } },
                           { "targets", { { "Café/a.md", 500 }, { "Café/f.md", 10000000 } } } }));
}

TEST_F(Trash, IdsAreCheckedByFormBeforeTheDisk)
{
    // With the workspace gone, any look at the disk would answer workspace_missing.
    workspace.root = dir / "Gone";
    // Restore and purge both refuse each of these from its text alone: signs, spaces, slashes, a
    // NUL, non-ASCII bytes, more than 20 digits, or a suffix longer than 9 digits.
    for (std::string_view bad : std::initializer_list<std::string_view> { "12a", "1-2-3", "-5", "5-", "", " 5", "+5", "../x", "/etc", "5/..", std::string_view("5\0", 2),
             "123456789012345678901", "1-1234567890", "\xD9\xA3" }) {
        Json const refusal = error("invalid_path", fmt::format("{} is not a Trash item", quoted_form(bad)));
        EXPECT_EQ(call("trashRestore", { { "id", bad } }), refusal) << bad;
        EXPECT_EQ(call("trashPurge", { { "id", bad } }), refusal) << bad;
    }
    // This id has the longest allowed parts, 20 digits and a 9-digit suffix, so it passes the form
    // check and only then meets the missing root.
    EXPECT_EQ(call("trashRestore", { { "id", "12345678901234567890-123456789" } }),
        error("workspace_missing", (dir / "Gone") + " does not exist"));
    // Looking for the root made nothing.
    EXPECT_FALSE(std::filesystem::exists(dir / "Gone"));

    workspace.root = dir / "Notes";
    plant("7", R"({"kind":"note","path":"a.md"})", "a.md", "a");
    EXPECT_EQ(call("trashRestore", { { "id", "99" } }), error("not_found", "nothing in the Trash for \"99\""));
    // "7-1" has the same key as "7" but is looked up by its exact name, so it is not found.
    EXPECT_EQ(call("trashRestore", { { "id", "7-1" } }), error("not_found", "nothing in the Trash for \"7-1\""));
    plant("8", std::nullopt, "");
    // An item with an empty files folder cannot be restored, but it can still be purged.
    EXPECT_EQ(call("trashRestore", { { "id", "8" } }), error("not_found", "the Trash item \"8\" is empty"));
    EXPECT_EQ(call("trashPurge", { { "id", "8" } }), Json::object());
    EXPECT_FALSE(exists(item("8")));
}

TEST_F(Trash, RestoreBringsBackFoldersPicturesAndTheNote)
{
    write("A/B/n.md", "# N\n![](assets/p.png)\n");
    write("A/B/assets/p.png", k_png + "old");
    std::string const id = std::to_string(k_ms);
    ASSERT_EQ(call("noteTrash", { { "path", "A/B/n.md" } }), (Json { { "id", id } }));
    // With A removed, the restore must recreate both parent folders.
    std::filesystem::remove_all(path("A"));

    // The folders come back; so does the picture.
    EXPECT_EQ(call("trashRestore", { { "id", id } }), (Json { { "path", "A/B/n.md" } }));
    EXPECT_EQ(read("A/B/n.md"), "# N\n![](assets/p.png)\n");
    EXPECT_EQ(read("A/B/assets/p.png"), k_png + "old");
    // The recreated folders are recorded as own writes, as well as the note.
    EXPECT_TRUE(recorded("A") && recorded("A/B") && recorded("A/B/n.md"));
    EXPECT_FALSE(exists(item(id)));

    // Trashed again, and the picture's name is taken meanwhile: it comes back
    // under a new name and the note follows it. The note's name is taken too.
    clock_ms += 10;
    std::string const again = std::to_string(k_ms + 10);
    ASSERT_EQ(call("noteTrash", { { "path", "A/B/n.md" } }), (Json { { "id", again } }));
    write("A/B/assets/p.png", k_png + "new");
    write("A/B/n.md", "a new note");
    // n.md is taken, so the note comes back as "n 2.md"; the taken picture comes back as
    // "p-2.png", and the note's link is rewritten to match.
    EXPECT_EQ(call("trashRestore", { { "id", again } }), (Json { { "path", "A/B/n 2.md" } }));
    EXPECT_EQ(read("A/B/n 2.md"), "# N\n![](assets/p-2.png)\n");
    EXPECT_EQ(read("A/B/assets/p-2.png"), k_png + "old");
    EXPECT_EQ(read("A/B/assets/p.png"), k_png + "new");
    EXPECT_EQ(read("A/B/n.md"), "a new note");
}

TEST_F(Trash, RefusalsOfTheTrashingOperations)
{
    write("a.md", "a");
    write("F/n.md", "n");
    // L is a link to F, which operations must not follow.
    std::filesystem::create_directory_symlink(path("F"), path("L"));
    std::filesystem::create_directories(path("Inbox"));
    struct Case {
        std::string_view op;
        std::string_view path;
        Json answer;
    } const cases[] = {
        { "noteTrash", "../a.md", error("invalid_path", "\"../a.md\": empty, . or .. segment") },
        { "noteTrash", "/etc/passwd.md", error("invalid_path", "\"/etc/passwd.md\": must be relative to the workspace") },
        { "noteTrash", std::string_view("a.md\0x.md", 9), error("invalid_path", "\"a.md\\0x.md\": use / as the separator") },
        { "noteTrash", ".quillmere/state.json", error("invalid_path", "\".quillmere/state.json\": hidden segment") },
        { "noteTrash", "gone.md", error("not_found", "no note at \"gone.md\"") },
        { "noteTrash", "L/n.md", error("not_found", "no note at \"L/n.md\"") },
        { "folderTrash", "inbox", error("invalid_path", "\"inbox\" is the app's own folder") },
        { "folderTrash", "", error("invalid_path", "the workspace folder itself") },
        { "folderTrash", "L", error("not_found", "no folder at \"L\"") },
        { "folderTrash", "a.md", error("not_found", "no folder at \"a.md\"") },
        { "folderTrash", "F/assets", error("invalid_path", "\"F/assets\": an assets folder") },
        { "folderTrash", "..", error("invalid_path", "\"..\": empty, . or .. segment") },
    };
    // Notable cases: L is not followed, so both "L/n.md" and "L" are not found; "inbox" is refused
    // by name although the folder on disk is "Inbox"; "F/assets" is refused by its form without
    // existing; and the NUL is shown escaped in its message.
    for (auto const& c : cases)
        EXPECT_EQ(call(c.op, { { "path", c.path } }), c.answer) << c.op << " " << c.path;
    // Refusals write nothing: no app folder and no own-write record.
    EXPECT_FALSE(exists(".quillmere"));
    EXPECT_EQ(workspace.own_writes->size(), 0u);
}

TEST_F(Trash, EmptyingTouchesOnlyIdsAndNeverFollowsALink)
{
    write("a.md", "a");
    // A real item is trashed first, so that the Trash folder exists to plant strays in.
    ASSERT_TRUE(call("noteTrash", { { "path", "a.md" } }).contains("id"));
    test::write_file(dir / "outside/keep.md", "");
    test::write_file(dir / "outside/sub/deep.md", "");
    write(".quillmere/Trash/.DS_Store", "mac");
    write(".quillmere/Trash/123", "stray");
    write(".quillmere/Trash/notes.txt", "not an id");
    // "789" has an id's name but is a link to a folder outside the workspace.
    std::filesystem::create_directory_symlink(dir / "outside", path(".quillmere/Trash/789"));
    // A link inside an item is removed itself as well.
    plant("5", std::nullopt, "x.md");
    std::filesystem::create_directory_symlink(dir / "outside", path(item("5", "files/escape")));

    // Purge does not accept a link as an item.
    EXPECT_EQ(call("trashPurge", { { "id", "789" } }), error("not_found", "nothing in the Trash for \"789\""));
    EXPECT_EQ(call("trashPurge", { { "id", "5" } }), Json::object());
    EXPECT_EQ(call("trashEmpty", Json()), Json::object());
    // Emptying removes the file "123" and the link "789" itself, since both have id names, and
    // keeps names that are not ids.
    EXPECT_EQ(trash_names(), (std::vector<std::string> { ".DS_Store", "notes.txt" }));
    // No link was followed, so the outside files survive.
    EXPECT_TRUE(std::filesystem::exists(dir / "outside/keep.md"));
    EXPECT_TRUE(std::filesystem::exists(dir / "outside/sub/deep.md"));
}

TEST_F(Trash, EmptyingStopsAtTheFirstFailure)
{
    plant("1", std::nullopt, "a.md");
    plant("2", std::nullopt, "b.md");
    // Wraps the checker, so own-write checks still run beneath the faults.
    test::PathFaultFileSystem faults(checking);
    std::string stuck;
    // Fails the first .md unlink it sees, and that same path each later time, whichever item it
    // belongs to.
    faults.fault = [&](std::string_view call, std::string const& at) {
        if (call != "unlink" || !at.ends_with(".md"))
            return 0;
        if (stuck.empty())
            stuck = at;
        return at == stuck ? EACCES : 0;
    };
    workspace.files = &faults;
    // The errno becomes an io error with the system's message and its number.
    EXPECT_EQ(call("trashEmpty", Json()), error("io", "Permission denied (os error 13)"));
    EXPECT_EQ(trash_names().size(), 2u) << "the item after the failure stays";
    ASSERT_TRUE(std::filesystem::exists(stuck));
    // With the faults cleared, a second emptying finishes the job.
    faults.fault = [](std::string_view, std::string const&) { return 0; };
    EXPECT_EQ(call("trashEmpty", Json()), Json::object());
    EXPECT_EQ(trash_names(), std::vector<std::string> {});
}

TEST_F(Trash, OwnFoldersThatAreNotRealFoldersAreRefused)
{
    write("a.md", "a");
    std::string const root = dir / "Notes";

    // A plain file named .quillmere makes every operation that needs that folder, pinning
    // included, answer the same io error.
    write(".quillmere", "a file");
    Json const not_a_folder = error("io", root + "/.quillmere is not a folder");
    EXPECT_EQ(list(), not_a_folder);
    EXPECT_EQ(call("noteTrash", { { "path", "a.md" } }), not_a_folder);
    EXPECT_EQ(call("trashEmpty", Json()), not_a_folder);
    EXPECT_EQ(call("trashRestore", { { "id", "1" } }), not_a_folder);
    EXPECT_EQ(call("statePin", { { "path", "a.md" }, { "pinned", true } }), not_a_folder);
    std::filesystem::remove(path(".quillmere"));

    // The same happens for the Trash folder, and the note is left in place.
    write(".quillmere/Trash", "a file");
    EXPECT_EQ(call("noteTrash", { { "path", "a.md" } }), error("io", root + "/.quillmere/Trash is not a folder"));
    EXPECT_EQ(read("a.md"), "a");
}

TEST_F(Trash, NothingIsWrittenThroughAPlantedLink)
{
    write("a.md", "a");
    write("F/n.md", "n");
    std::filesystem::create_directories(dir / "outside");
    std::string const root = dir / "Notes";

    // Each round plants one link pointing outside and removes it at the end, so the second round
    // runs with a real .quillmere.
    for (auto [link, refused] : { std::pair { ".quillmere", root + "/.quillmere" }, std::pair { ".quillmere/Trash", root + "/.quillmere/Trash" } }) {
        SCOPED_TRACE(link);
        // Makes .quillmere as a real folder when the link goes inside it.
        std::filesystem::create_directories(std::filesystem::path(path(link)).parent_path());
        std::filesystem::create_directory_symlink(dir / "outside", path(link));
        Json const not_a_folder = error("io", refused + " is not a folder");
        EXPECT_EQ(call("noteTrash", { { "path", "a.md" } }), not_a_folder);
        EXPECT_EQ(call("folderTrash", { { "path", "F" } }), not_a_folder);
        EXPECT_EQ(list(), not_a_folder);
        EXPECT_EQ(read("a.md"), "a");
        EXPECT_EQ(read("F/n.md"), "n");
        // Nothing reached the link's target.
        EXPECT_TRUE(std::filesystem::is_empty(dir / "outside"));
        std::filesystem::remove(path(link));
    }

    // The state file neither.
    std::filesystem::remove_all(path(".quillmere"));
    std::filesystem::create_directory_symlink(dir / "outside", path(".quillmere"));
    // The state file lies under .quillmere too, so pinning is refused the same way.
    EXPECT_EQ(call("statePin", { { "path", "a.md" }, { "pinned", true } }), error("io", root + "/.quillmere is not a folder"));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "outside"));
}

// Roll-back: a trashing that fails part way leaves the workspace as it was.
class TrashRollBack : public Trash {
protected:
    // Calls go through the faults, then the checker, then the disk; each test sets faults.fault to
    // pick its failure.
    TrashRollBack()
        : faults(checking)
    {
        // The picture is used only by n.md, so trashing the note moves the picture too.
        write("A/n.md", "# N\n![](assets/p.png)\n");
        write("A/assets/p.png", k_png + "p");
        write(".quillmere/state.json", R"({"pinned":["A/n.md","B.md"],"targets":{"A/n.md":500}})");
        workspace.files = &faults;
    }

    void expect_untouched()
    {
        EXPECT_EQ(read("A/n.md"), "# N\n![](assets/p.png)\n");
        EXPECT_EQ(read("A/assets/p.png"), k_png + "p");
        EXPECT_EQ(state()["targets"], (Json { { "A/n.md", 500 } }));
        // Pins are compared as a set, since a roll-back need not keep their order.
        auto pins = state()["pinned"].get<std::set<std::string>>();
        EXPECT_EQ(pins, (std::set<std::string> { "A/n.md", "B.md" }));
    }

    test::PathFaultFileSystem faults;
};

TEST_F(TrashRollBack, TheNoteFailsToMoveAfterItsPictureWent)
{
    // Only the note's own rename fails, after its picture was moved into the item.
    faults.fault = [](std::string_view call, std::string const& at) { return call == "rename" && at.ends_with("/A/n.md") ? EIO : 0; };
    EXPECT_EQ(call("noteTrash", { { "path", "A/n.md" } }), error("io", "Input/output error (os error 5)"));
    expect_untouched();
    EXPECT_EQ(trash_names(), std::vector<std::string> {});
}

TEST_F(TrashRollBack, APictureThatCannotGoBackKeepsTheItem)
{
    faults.fault = [](std::string_view call, std::string const& at) {
        // Both the note's move and the picture's way back fail.
        return call == "rename" && (at.ends_with("/A/n.md") || at.ends_with("/files/assets/p.png")) ? EIO : 0;
    };
    EXPECT_EQ(call("noteTrash", { { "path", "A/n.md" } }), error("io", "Input/output error (os error 5)"));
    std::string const id = std::to_string(k_ms);
    EXPECT_EQ(read("A/n.md"), "# N\n![](assets/p.png)\n");
    // The picture stays in the item rather than being lost, and the note never moved.
    EXPECT_EQ(read(item(id, "files/assets/p.png")), k_png + "p");
    EXPECT_EQ(state()["targets"], (Json { { "A/n.md", 500 } }));
    // Nothing is lost: the picture can still be found, and emptying clears the item.
    faults.fault = [](std::string_view, std::string const&) { return 0; };
    EXPECT_EQ(call("trashEmpty", Json()), Json::object());
}

TEST_F(TrashRollBack, EachEarlierStepFailing)
{
    // Each case fails one step of trashing with ENOSPC: writing the record's temporary file,
    // writing the state's temporary file, or moving the picture.
    struct Case {
        std::string_view name;
        std::string_view call;
        std::string_view path_part;
    } const cases[] = {
        { "the record", "open", "/.item.json.tmp-" },
        { "the state", "open", "/.quillmere/.state.json.tmp-" },
        { "the picture", "rename", "/A/assets/p.png" },
    };
    // The clock never moves, but each case leaves no item, so the same id is free for the next
    // case.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        faults.fault = [&](std::string_view call, std::string const& at) {
            return call == c.call && at.find(c.path_part) != std::string::npos ? ENOSPC : 0;
        };
        EXPECT_EQ(call("noteTrash", { { "path", "A/n.md" } }), error("io", "No space left on device (os error 28)"));
        expect_untouched();
        EXPECT_EQ(trash_names(), std::vector<std::string> {});
    }
}

TEST_F(TrashRollBack, AFolderThatFailsToMoveStays)
{
    // ends_with("/A") matches only the folder's own rename, nothing inside it.
    faults.fault = [](std::string_view call, std::string const& at) { return call == "rename" && at.ends_with("/A") ? EBUSY : 0; };
    EXPECT_EQ(call("folderTrash", { { "path", "A" } }), error("io", "Device or resource busy (os error 16)"));
    expect_untouched();
    EXPECT_EQ(trash_names(), std::vector<std::string> {});
}

TEST_F(TrashRollBack, AnItemWithoutFilesIsLeftForEmptying)
{
    // The item folder is made, but its files folder is not.
    faults.fault = [](std::string_view call, std::string const& at) { return call == "mkdir" && at.ends_with("/files") ? EIO : 0; };
    EXPECT_EQ(call("noteTrash", { { "path", "A/n.md" } }), error("io", "Input/output error (os error 5)"));
    expect_untouched();
    // The empty item folder stays under its id, unlisted, until emptying clears it.
    EXPECT_EQ(trash_names(), std::vector<std::string> { std::to_string(k_ms) });
    EXPECT_EQ(list(), (Json { { "items", Json::array() } }));
    EXPECT_EQ(call("trashEmpty", Json()), Json::object());
    EXPECT_EQ(trash_names(), std::vector<std::string> {});
}

TEST_F(TrashRollBack, ARestoreThatFailsLeavesTheItemWhole)
{
    std::string const id = std::to_string(k_ms);
    ASSERT_EQ(call("noteTrash", { { "path", "A/n.md" } }), (Json { { "id", id } }));
    // Only the note's rename out of the item fails.
    faults.fault = [](std::string_view call, std::string const& at) { return call == "rename" && at.ends_with("/files/n.md") ? EIO : 0; };
    EXPECT_EQ(call("trashRestore", { { "id", id } }), error("io", "Input/output error (os error 5)"));
    EXPECT_EQ(read(item(id, "files/n.md")), "# N\n![](assets/p.png)\n");
    EXPECT_EQ(read(item(id, "files/assets/p.png")), k_png + "p");
    // The picture was put back into the item, so neither path exists in the workspace.
    EXPECT_FALSE(exists("A/n.md"));
    EXPECT_FALSE(exists("A/assets/p.png"));

    faults.fault = [](std::string_view, std::string const&) { return 0; };
    EXPECT_EQ(call("trashRestore", { { "id", id } }), (Json { { "path", "A/n.md" } }));
    // The retry succeeds, and the pins and the target come back with the note.
    expect_untouched();
}

TEST_F(TrashRollBack, ARestoreWhoseStateCannotBeSavedHasStillRestored)
{
    std::string const id = std::to_string(k_ms);
    ASSERT_EQ(call("noteTrash", { { "path", "A/n.md" } }), (Json { { "id", id } }));
    faults.fault = [](std::string_view call, std::string const& at) {
        // Only the state save fails, after the files are back in the workspace.
        return call == "open" && at.find("/.quillmere/.state.json.tmp-") != std::string::npos ? EIO : 0;
    };
    EXPECT_EQ(call("trashRestore", { { "id", id } }), error("io", "Input/output error (os error 5)"));
    EXPECT_EQ(read("A/n.md"), "# N\n![](assets/p.png)\n");
    EXPECT_EQ(read("A/assets/p.png"), k_png + "p");
    // The record stays without its note: not listed, not restorable, purged like any other.
    EXPECT_EQ(list(), (Json { { "items", Json::array() } }));
    EXPECT_EQ(call("trashRestore", { { "id", id } }), error("not_found", fmt::format("the Trash item \"{}\" is empty", id)));
    EXPECT_EQ(call("trashPurge", { { "id", id } }), Json::object());
    EXPECT_EQ(trash_names(), std::vector<std::string> {});
}

// What a roll-back relies on: every kind of carry goes back.
TEST_F(TrashRollBack, UndoPutsBackEachKindOfCarry)
{
    // Three pictures, each carried a different way: a.png is used only by n.md, b.png also by
    // keep.md, and c.png already has an identical copy in To/assets.
    write("From/n.md", "![](assets/a.png) ![](assets/b.png) ![](assets/c.png)");
    write("From/keep.md", "![](assets/b.png)");
    write("From/assets/a.png", k_png + "a");
    write("From/assets/b.png", k_png + "b");
    write("From/assets/c.png", k_png + "c");
    write("To/assets/c.png", k_png + "c");
    // The note's own rename fails after all three carries were made.
    faults.fault = [](std::string_view call, std::string const& at) { return call == "rename" && at.ends_with("/From/n.md") ? EIO : 0; };

    // path is empty because the note did not move, while carries holds what happened to each
    // picture.
    auto const moved = move_note_file(workspace, "From/n.md", "To");
    ASSERT_FALSE(moved.path);
    ASSERT_EQ(moved.carries.size(), 3u);
    EXPECT_FALSE(moved.renamed);
    EXPECT_FALSE(exists("From/assets/c.png")) << "deduplicated: the source was removed";
    // Undo puts every carry back: the moved and copied pictures leave To, the deduplicated one is
    // written back to From, and To's own c.png stays.
    EXPECT_TRUE(undo_note_move(workspace, moved));
    for (auto name : { "a", "b", "c" })
        EXPECT_EQ(read(fmt::format("From/assets/{}.png", name)), k_png + name) << name;
    EXPECT_FALSE(exists("To/assets/a.png"));
    EXPECT_FALSE(exists("To/assets/b.png"));
    EXPECT_EQ(read("To/assets/c.png"), k_png + "c");
    EXPECT_EQ(read("From/n.md"), "![](assets/a.png) ![](assets/b.png) ![](assets/c.png)");

    // A note that did move goes back first; one that cannot go back keeps
    // its pictures.
    faults.fault = [](std::string_view, std::string const&) { return 0; };
    // This time the move succeeds.
    auto const done = move_note_file(workspace, "From/n.md", "To");
    ASSERT_TRUE(done.path);
    ASSERT_TRUE(done.renamed);
    // A new note now holds the old name, so the moved note cannot go back.
    write("From/n.md", "a new note at the old place");
    // Undo reports failure and leaves the note and its pictures together in To.
    EXPECT_FALSE(undo_note_move(workspace, done));
    EXPECT_EQ(read("From/n.md"), "a new note at the old place");
    EXPECT_EQ(read("To/n.md"), "![](assets/a.png) ![](assets/b.png) ![](assets/c.png)");
    EXPECT_EQ(read("To/assets/a.png"), k_png + "a");
}

// An id is 1 to 20 digits, optionally followed by "-" and 1 to 9 digits; its key is the
// milliseconds and the suffix, with 1 when the suffix is absent.
TEST(TrashIds, FormAndKey)
{
    struct Case {
        std::string_view id;
        bool valid;
        uint64_t millis;
        uint32_t suffix;
    } const cases[] = {
        { "0", true, 0, 1 },
        { "1700000000123", true, 1700000000123, 1 },
        { "1700000000123-2", true, 1700000000123, 2 },
        { "18446744073709551615", true, 18446744073709551615ull, 1 },
        { "18446744073709551616", true, 0, 1 },
        { "99999999999999999999-999999999", true, 0, 999999999 },
        { "007-01", true, 7, 1 },
        { "123456789012345678901", false, 0, 0 },
        { "1-1234567890", false, 0, 0 },
        { "1-", false, 0, 0 },
        { "-1", false, 0, 0 },
        { "1-2-3", false, 0, 0 },
        { "1a", false, 0, 0 },
        { "", false, 0, 0 },
    };
    // Leading zeros are allowed ("007-01" keys to 7 and 1), and digits beyond 64 bits stay valid
    // but key to 0 milliseconds, as "18446744073709551616" shows.
    for (auto const& c : cases) {
        EXPECT_EQ(is_trash_id(c.id), c.valid) << c.id;
        if (c.valid) {
            EXPECT_EQ(trash_id_key(c.id), (TrashIdKey { c.millis, c.suffix })) << c.id;
        }
    }
}

}
}
