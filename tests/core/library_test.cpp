/*
 * Tests the library layer against a real temporary folder: listing notes and folders, reading one
 * note, making the inbox, the content stamp and the modification time in milliseconds. Most tests
 * build a Workspace with workspace_at. Where a failure must be forced, they point its files member
 * at a ForwardingFileSystem subclass that fails or throws on chosen calls, and the listing must
 * then give the same text, or the same first error in walk order, with one thread or with many.
 * reference_listing rebuilds the expected listing from walk_notes and nlohmann::json values, so
 * the threaded writer can be compared with it byte for byte. Pieces and the top part are checked
 * against the whole listing they come from.
 */
#include <cerrno>
#include <filesystem>
#include <map>
#include <new>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dispatch.hpp"
#include "library.hpp"
#include "note_text.hpp"
#include "stamp.hpp"
#include "unicode.hpp"
#include "support/fixtures.hpp"
#include "walk.hpp"
#include "workspace.hpp"

namespace qm {
namespace {

using test::TempDir;
using test::write_file;

// Builds a workspace rooted at the given folder, with the settings path placed beside that root
// rather than inside it. Tests that need fault injection set files on the returned value
// afterwards.
Workspace workspace_at(std::string root)
{
    Workspace ws;
    ws.root = std::move(root);
    ws.settings_path = ws.root + "/../settings.json";
    return ws;
}

// Turns any result into one comparable string: "ok" on success, else the error code, a space, then
// the message. Every error expectation below is written in that form.
std::string error_of(auto const& result)
{
    return result ? std::string("ok") : result.error().code + " " + result.error().message;
}

// The stamp is sixteen lowercase hex digits, and the empty input still has a fixed stamp. The
// "abc" value here is the one read_note must report for a file holding "abc".
TEST(Stamp, Vectors)
{
    EXPECT_EQ(content_stamp(""), "cbf29ce484222325");
    EXPECT_EQ(content_stamp("a"), "af63dc4c8601ec8c");
    EXPECT_EQ(content_stamp("abc"), "e71fa2190541574b");
    EXPECT_EQ(content_stamp("foobar"), "85944171f73967e8");
}

// The expected values show the rule: seconds times 1000 plus the nanoseconds truncated to whole
// milliseconds, so {1, 999'999'999} gives 1000 + 999 = 1999. A negative second count, or a
// nanosecond field of a full second or more, gives 0 instead of a wrapped or carried value.
TEST(Walk, MtimeMillis)
{
    EXPECT_EQ(mtime_millis({ 1, 999'999'999 }), 1999u);
    EXPECT_EQ(mtime_millis({ 1'700'000'000, 123'456'789 }), 1'700'000'000'123u);
    EXPECT_EQ(mtime_millis({ -1, 0 }), 0u);
    EXPECT_EQ(mtime_millis({ 5, 1'000'000'000 }), 0u);
}

// Everything the listing must leave out, next to what it must show.
class LibraryFixture : public ::testing::Test {
protected:
    // Expected to be left out of the listing: the lowercase assets folder under Sub (while Assets
    // at the top is walked), dot folders, the temp leftover, the name that is not UTF-8, the wrong
    // extensions, both symlinks and the fifo. Kept: the rest, including b.MD with its upper-case
    // extension and the decomposed name.
    void SetUp() override
    {
        write_file(dir / "Notes/a.md", "# Alpha\n\nFirst line\n");
        write_file(dir / "Notes/Sub/b.MD", "Title\n===\nBody\n");
        write_file(dir / "Notes/Sub/assets/c.md", "picture folder");
        write_file(dir / "Notes/Assets/e.md", "walked");
        write_file(dir / "Notes/.git/d.md", "hidden");
        write_file(dir / "Notes/.quillmere/state.json", "{}");
        write_file(dir / "Notes/.a.md.tmp-1-0", "leftover");
        write_file(dir / "Notes/Cafe\xCC\x81.md", "decomposed");
        write_file(dir / "Notes/\xFF.md", "not UTF-8 name");
        write_file(dir / "Notes/x.markdown", "not a note");
        write_file(dir / "Notes/md", "not a note");
        write_file(dir / "outside/x.md", "outside the workspace");
        // One link points at a real note and one at a folder outside the root; reading and listing
        // must follow neither.
        ASSERT_EQ(::symlink((dir / "Notes/a.md").c_str(), (dir / "Notes/link.md").c_str()), 0);
        ASSERT_EQ(::symlink((dir / "outside").c_str(), (dir / "Notes/link").c_str()), 0);
        ASSERT_EQ(::mkfifo((dir / "Notes/pipe.md").c_str(), 0644), 0);
        // The Notes folder itself is the root, so outside/x.md is a sibling of the workspace and
        // never in it.
        ws = workspace_at(dir / "Notes");
    }

    TempDir dir;
    Workspace ws;
};

// Runs list_tree and parses its text. On failure it records the error through EXPECT and returns a
// null value, so the caller's own checks fail instead of crashing.
nlohmann::json listing_json(Workspace const& ws, WorkerThreading const& threading = {})
{
    auto listing = list_tree(ws, threading);
    EXPECT_TRUE(listing) << error_of(listing);
    return listing ? nlohmann::json::parse(listing->text()) : nlohmann::json();
}

// Sorting is by raw bytes, so upper-case "Assets" and "Sub" come before "a.md". The decomposed
// file name is expected back in its composed spelling.
TEST_F(LibraryFixture, ListsNotesAndFoldersByBytes)
{
    auto json = listing_json(ws);
    std::vector<std::string> folders, notes;
    for (auto const& f : json["folders"])
        folders.push_back(f["path"]);
    for (auto const& n : json["notes"])
        notes.push_back(n["path"]);
    EXPECT_EQ(folders, (std::vector<std::string> { "Assets", "Sub" }));
    EXPECT_EQ(notes, (std::vector<std::string> { "Assets/e.md", "Caf\xC3\xA9.md", "Sub/b.MD", "a.md" }));

    // The expected mtime is taken from stat on the same file, so the row is compared whole, field
    // for field.
    struct stat st;
    ASSERT_EQ(::stat((dir / "Notes/a.md").c_str(), &st), 0);
    // Size 20 is the byte count of "# Alpha\n\nFirst line\n" (7 + 2 + 10 + 1). The title is the
    // name without its three-byte extension.
    EXPECT_EQ(json["notes"][3], (nlohmann::json { { "path", "a.md" }, { "dir", "" }, { "name", "a.md" }, { "title", "a" },
                                    { "heading", "# Alpha" }, { "snippet", "First line" }, { "size", 20 }, { "mtime", mtime_millis(st.st_mtim) } }));
    EXPECT_EQ(json["notes"][2]["dir"], "Sub");
    EXPECT_EQ(json["notes"][2]["name"], "b.MD");
    EXPECT_EQ(json["notes"][2]["title"], "b");
    // A setext heading keeps both of its lines. The snippet is expected to be the underline "===",
    // not the body line after it.
    EXPECT_EQ(json["notes"][2]["heading"], "Title\n===");
    EXPECT_EQ(json["notes"][2]["snippet"], "===");
    EXPECT_EQ(json["folders"][1], (nlohmann::json { { "path", "Sub" }, { "dir", "" }, { "name", "Sub" } }));
}

TEST_F(LibraryFixture, ReadsNotesButNeverThroughLinks)
{
    write_file(dir / "Notes/abc.md", "abc");
    write_file(dir / "Notes/bad.md", "\xFF\xFE");
    std::filesystem::create_directories(dir / "Notes/dir.md");

    // The stamp equals content_stamp("abc") from the Stamp test, so read_note stamps the bytes it
    // returns.
    auto read = read_note(ws, PathArgs { "abc.md" });
    ASSERT_TRUE(read) << error_of(read);
    EXPECT_EQ(read->content, "abc");
    EXPECT_EQ(read->stamp, "e71fa2190541574b");

    // Asking for the composed spelling must find the file stored under the decomposed one.
    auto composed = read_note(ws, PathArgs { "Caf\xC3\xA9.md" });
    ASSERT_TRUE(composed) << error_of(composed);
    EXPECT_EQ(composed->content, "decomposed");

    struct Case {
        std::string path;
        std::string expected;
    };
    // Links, folders, fifos and missing files all give the same not_found answer. Only bad bytes
    // and a backslash get their own codes.
    Case const cases[] = {
        { "link.md", R"(not_found no note at "link.md")" },
        { "link/x.md", R"(not_found no note at "link/x.md")" },
        { "dir.md", R"(not_found no note at "dir.md")" },
        { "missing.md", R"(not_found no note at "missing.md")" },
        { "pipe.md", R"(not_found no note at "pipe.md")" },
        { "bad.md", R"(not_utf8 "bad.md" is not UTF-8 text)" },
        { "a\\b.md", R"(invalid_path "a\\b.md": use / as the separator)" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(error_of(read_note(ws, PathArgs { c.path })), c.expected) << c.path;
}

TEST(Library, MissingRootAnswersWorkspaceMissingAfterPathRules)
{
    TempDir dir;
    auto ws = workspace_at(dir / "Notes");
    EXPECT_EQ(error_of(list_tree(ws)), "workspace_missing " + (dir / "Notes") + " does not exist");
    EXPECT_EQ(error_of(read_note(ws, PathArgs { "a.md" })), "workspace_missing " + (dir / "Notes") + " does not exist");
    // A backslash is refused as invalid_path even though the root is missing, so path rules are
    // checked before the workspace's existence.
    EXPECT_EQ(error_of(read_note(ws, PathArgs { "a\\b.md" })).substr(0, 12), "invalid_path");
}

TEST(Library, EnsureInboxCreatesRootAndInboxOnce)
{
    TempDir dir;
    // The root sits two levels under a fresh folder, so ensure_inbox must create the missing
    // parents as well as Inbox.
    auto ws = workspace_at(dir / "deep/Notes");
    auto first = ensure_inbox(ws);
    ASSERT_TRUE(first) << error_of(first);
    EXPECT_TRUE(first->created);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "deep/Notes/Inbox"));
    // A second call finds the inbox in place and reports created as false rather than failing.
    auto second = ensure_inbox(ws);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->created);

    TempDir blocked;
    // A plain file named Inbox blocks the folder and must surface as an io error.
    write_file(blocked / "Notes/Inbox", "a file in the way");
    EXPECT_EQ(error_of(ensure_inbox(workspace_at(blocked / "Notes"))).substr(0, 3), "io ");
}

TEST(Library, LongNoteListsFromItsHead)
{
    TempDir dir;
    // "# Big\n\n" is 7 bytes, and the x's bring the text to k_head_limit - 1 bytes, so the
    // two-byte character starts at the last byte of the head and ends past it.
    std::string text = "# Big\n\n";
    text.append(k_head_limit - text.size() - 1, 'x');
    text += "\xC3\xA9"; // split by the head limit
    // The file is padded to one million bytes. The listing must report that full size even though
    // it reads only the head.
    text.append(1'000'000 - text.size(), 'y');
    write_file(dir / "Notes/big.md", text);
    auto json = listing_json(workspace_at(dir / "Notes"));
    ASSERT_EQ(json["notes"].size(), 1u);
    EXPECT_EQ(json["notes"][0]["size"], 1'000'000u);
    EXPECT_EQ(json["notes"][0]["heading"], "# Big");
    // The snippet stops at 140 characters and ends in an ellipsis; the character split by the head
    // limit never reaches it.
    EXPECT_EQ(json["notes"][0]["snippet"], std::string(140, 'x') + "\xE2\x80\xA6");
}

TEST(Library, AnUnreadableNoteFailsTheWholeListing)
{
    TempDir dir;
    write_file(dir / "Notes/a.md", "a");
    write_file(dir / "Notes/Sub/b.md", "b");
    test::FaultyFileSystem faulty;
    auto ws = workspace_at(dir / "Notes");
    ws.files = &faulty;

    // The first open failing is enough to fail the whole listing; no partial listing is returned.
    faulty.fail_nth(test::FaultyFileSystem::Call::Open, 1, EACCES);
    EXPECT_EQ(error_of(list_tree(ws)), "io Permission denied (os error 13)");

    // The second directory listing is made to fail, so a failure below the root also ends the
    // listing with the errno's text.
    faulty.fail_nth(test::FaultyFileSystem::Call::ListDir, 2, EACCES);
    EXPECT_EQ(error_of(list_tree(ws)), "io Permission denied (os error 13)");

    faulty.fail_nth(test::FaultyFileSystem::Call::Read, 1, EIO);
    EXPECT_EQ(error_of(read_note(ws, PathArgs { "a.md" })), "io Input/output error (os error 5)");
}

// Notes whose heading or snippet the listing cannot settle from their first
// lines, hostile bytes for the JSON writer, and two spellings of one name.
void lay_out_hard_library(std::string const& root)
{
    // Every ninth note repeats a kind, so each of the nine cases appears many times across the 210
    // notes and across the folders.
    std::string const filler = "filler line\n";
    auto repeat = [](std::string_view piece, size_t times) {
        std::string out;
        for (size_t i = 0; i < times; ++i)
            out += piece;
        return out;
    };
    // Worked placement: i = 7 is an empty note in F2 (7 % 3 = 1, 7 % 5 = 2), and i = 3 sits at the
    // root as n3.md. Later tests rely on both.
    for (int i = 0; i < 210; ++i) {
        std::string text;
        switch (i % 9) {
        case 0: // front matter that closes past the first read
            // Only odd i close the front matter, so half of these notes never close it.
            text = "---\nkey: value\n" + repeat(filler, 500) + (i % 2 ? "---\n" : "") + "# Late\n\nlate body\n";
            break;
        case 1: // a setext heading whose paragraph runs past the first look
            text = repeat("heading words\n", 200) + "===\nafter\n";
            break;
        case 2: // bytes that are not UTF-8, in the heading, the snippet and later
            text = "# Bad \xFF\xFE here\n\nsnippet \xC3 cut\n" + repeat(filler, 5) + "\xE2\x82";
            break;
        case 3: // what JSON must escape, and what it must not
            text = "# Q\"uote \\ back \x01 ctrl \x7F del \xE2\x80\xA8 sep\n\n\tb\x1F" "c\"d\\e\b\f\n";
            break;
        case 4: // a CR LF across the end of the first look
            // The CR is at byte 2046 and the LF at 2047, after 2046 'a' bytes.
            text = std::string(2046, 'a') + "\r\n# H\r\n\r\nsnippet\r\n";
            break;
        case 5: // a character across the end of the first look, in the snippet line
            text = "# H\n" + std::string(2041, 'b') + "\xE6\x9D\xB1\xE4\xBA\xAC\n";
            break;
        case 6: // blank lines past the first read, then maybe a heading
            text = repeat(" \n", 3000) + (i % 2 ? "# Deep\n\nbody\n" : "");
            break;
        case 7:
            text = "";
            break;
        default:
            text = "# Note " + std::to_string(i) + "\n\nbody " + std::to_string(i) + "\n";
        }
        // A third of the notes sit at the root and the rest spread over F1 to F4. Every tenth note
        // takes the upper-case .MD extension.
        std::string folder = i % 3 == 0 ? "" : "F" + std::to_string(i % 5) + "/";
        write_file(root + "/" + folder + "n" + std::to_string(i) + (i % 10 == 0 ? ".MD" : ".md"), text);
    }
    // This head holds exactly k_head_limit bytes of 'z' after the heading, so the file runs past
    // the head limit.
    std::string big = "# Big\n\n" + std::string(k_head_limit, 'z');
    write_file(root + "/big.md", big);
    write_file(root + "/\xC3\xA9t\xC3\xA9.md", "# composed\n");
    write_file(root + "/e\xCC\x81te\xCC\x81.md", "# decomposed\n");
    write_file(root + "/F1/\"q\\uote.md", "# name to escape\n");
    // Two folders that share one NFC path, each with a note of one NFC path.
    write_file(root + "/Caf\xC3\xA9/same.md", "# in the composed folder\n");
    write_file(root + "/Cafe\xCC\x81/same.md", "# in the decomposed folder\n");
}

// The listing as the rules define it, worked out one note at a time from the
// whole head and built as JSON values, the way the first listing was.
std::string reference_listing(Workspace const& ws)
{
    // Each row keeps its path beside its JSON so both lists can be sorted by path before they are
    // dumped.
    struct Row {
        std::string path;
        nlohmann::json json;
    };
    std::vector<Row> folders, notes;
    // Walks with the plain file layer given by ws.fs() and works out every field from scratch.
    // Folders get only path, dir and name.
    auto walked = walk_notes(ws.fs(), ws.root, "", [&](WalkEntry const& entry) -> Result<void> {
        if (entry.kind == WalkEntry::Kind::Folder) {
            folders.push_back({ entry.path, { { "path", entry.path }, { "dir", entry.dir }, { "name", entry.name } } });
            return {};
        }
        struct stat st;
        EXPECT_EQ(::stat(entry.file.c_str(), &st), 0);
        // The raw bytes are cut at k_head_limit before lossy decoding, the same head the listing
        // may read.
        std::string head = decode_utf8_lossy(test::read_file(entry.file).substr(0, k_head_limit));
        // find_heading returns byte offsets into the decoded head; with no heading the field is
        // the empty string.
        auto heading = find_heading(head);
        notes.push_back({ entry.path,
            { { "path", entry.path }, { "dir", entry.dir }, { "name", entry.name }, { "title", entry.name.substr(0, entry.name.size() - 3) },
                { "heading", heading ? head.substr(heading->start, heading->end - heading->start) : "" },
                { "snippet", plain_snippet(head) }, { "mtime", mtime_millis(st.st_mtim) }, { "size", static_cast<uint64_t>(st.st_size) } } });
        return {};
    });
    EXPECT_TRUE(walked);
    // A stable sort keeps walk order between equal paths, such as the two same.md notes whose
    // folders share one composed path.
    auto by_path = [](Row const& a, Row const& b) { return a.path < b.path; };
    std::stable_sort(folders.begin(), folders.end(), by_path);
    std::stable_sort(notes.begin(), notes.end(), by_path);
    // nlohmann::json orders object keys alphabetically, so the listing's own writer must emit
    // fields in that order for the dumps to match.
    nlohmann::json out = { { "folders", nlohmann::json::array() }, { "notes", nlohmann::json::array() } };
    for (auto& row : folders)
        out["folders"].push_back(std::move(row.json));
    for (auto& row : notes)
        out["notes"].push_back(std::move(row.json));
    return out.dump();
}

TEST(Library, ListingIsTheSameBytesHoweverTheThreadsSplitTheWork)
{
    TempDir dir;
    lay_out_hard_library(dir / "Notes");
    auto ws = workspace_at(dir / "Notes");

    // The single-threaded text is the baseline. It must equal the reference, and size() must equal
    // the text's length.
    auto single = list_tree(ws, { .processors = 1 });
    ASSERT_TRUE(single) << error_of(single);
    std::string const text = single->text();
    EXPECT_EQ(text, reference_listing(ws));
    EXPECT_EQ(single->size(), text.size());
    for (int round = 0; round < 3; ++round) {
        // Repeated eight-thread runs guard against an order that depends on which thread finishes
        // first.
        auto parallel = list_tree(ws, { .processors = 8 });
        ASSERT_TRUE(parallel) << error_of(parallel);
        EXPECT_EQ(parallel->text(), text);
    }
    // Threads that cannot start leave their share to the calling thread.
    for (size_t startable : { 0, 3 }) {
        // With startable at 0 or 3, fewer threads start than asked; the caller takes their share
        // and the text must not change.
        auto short_of_threads = list_tree(ws, { .processors = 8, .startable = startable });
        ASSERT_TRUE(short_of_threads) << error_of(short_of_threads);
        EXPECT_EQ(short_of_threads->text(), text) << startable;
    }
    // A file layer that keeps no descriptors is walked by path, to the same text.
    fs::ForwardingFileSystem by_path(fs::system_fs());
    // Copies the workspace so only the file layer differs from the runs above.
    auto through_paths = ws;
    through_paths.files = &by_path;
    for (long processors : { 1, 8 }) {
        auto listing = list_tree(through_paths, { .processors = processors });
        ASSERT_TRUE(listing) << error_of(listing);
        EXPECT_EQ(listing->text(), text) << processors;
    }
    // Pieces written one after the other make the same text.
    std::string pieces;
    // write hands the text over in pieces; joined in order they must equal text().
    single->write([&](std::string_view piece) { pieces.append(piece); });
    EXPECT_EQ(pieces, text);
}

// Fails the opening of chosen files and the listing of chosen folders,
// whatever thread asks and in whatever order.
class PathFaults : public fs::ForwardingFileSystem {
public:
    PathFaults()
        : ForwardingFileSystem(fs::system_fs())
    {
    }

    // A path fails when it ends with a key. If several keys match, the first in the map's key
    // order decides the errno.
    std::map<std::string, int> opens;    // file name ending → errno
    std::map<std::string, int> listings; // folder name ending → errno

    // Checked on every open, from whatever thread, so the fault does not depend on timing.
    fs::SysResult<int> open(std::string const& path, int flags, uint32_t mode) override
    {
        for (auto const& [end, error] : opens) {
            if (path.ends_with(end))
                return fs::sys_fail(error);
        }
        return m_inner.open(path, flags, mode);
    }
    fs::SysResult<std::vector<fs::DirEntry>> list_dir(std::string const& path) override
    {
        for (auto const& [end, error] : listings) {
            if (path.ends_with(end))
                return fs::sys_fail(error);
        }
        return m_inner.list_dir(path);
    }
};

TEST(Library, TheFirstFailureInWalkOrderIsTheAnswer)
{
    TempDir dir;
    for (int folder = 0; folder < 4; ++folder) {
        for (int note = 0; note < 40; ++note)
            write_file(dir / ("Notes/F" + std::to_string(folder) + "/n" + std::to_string(note) + ".md"), "x");
    }
    PathFaults faults;
    auto ws = workspace_at(dir / "Notes");
    ws.files = &faults;

    // The walk's own order, which the file system decides.
    std::vector<std::string> notes, folders;
    // Uses the plain file layer to learn the walk order. The leading slash makes each ending match
    // whole path components only.
    ASSERT_TRUE(walk_notes(fs::system_fs(), ws.root, "", [&](WalkEntry const& entry) -> Result<void> {
        (entry.kind == WalkEntry::Kind::Note ? notes : folders).push_back("/" + entry.path);
        return {};
    }));
    ASSERT_EQ(notes.size(), 160u);

    std::string const denied = "io Permission denied (os error 13)";
    std::string const broken = "io Input/output error (os error 5)";
    struct Case {
        std::string name;
        std::map<std::string, int> opens;
        std::map<std::string, int> listings;
        std::string expected;
    };
    // The expected error follows walk order, not which call fails first. notes[70] precedes
    // notes[150], so EACCES wins even though EIO is listed first.
    Case const cases[] = {
        { "two notes fail", { { notes[150], EIO }, { notes[70], EACCES } }, {}, denied },
        { "the last note fails", { { notes[159], EIO } }, {}, broken },
        { "a note before a folder that cannot be listed", { { notes[5], EIO } }, { { folders[3], EACCES } }, broken },
        { "a folder that cannot be listed before a note", { { notes[159], EIO } }, { { folders[1], EACCES } }, denied },
    };
    for (auto const& c : cases) {
        faults.opens = c.opens;
        faults.listings = c.listings;
        for (long processors : { 1, 8 })
            EXPECT_EQ(error_of(list_tree(ws, { .processors = processors })), c.expected) << c.name << ", " << processors;
    }
}

// Answers the walk's calls by descriptor, as the real file layer does, and
// fails the opening of one chosen note.
class NoteFault : public fs::ForwardingFileSystem {
public:
    NoteFault()
        : ForwardingFileSystem(fs::system_fs())
    {
    }

    // Compared with the bare name passed to open_in, not the full path. A failing name of "" is
    // expected to give "ok" below.
    std::string failing; // a note's name as stored

    // The walk's descriptor calls are forwarded unchanged to the inner layer, so open and close
    // counts stay real.
    fs::SysResult<int> open_folder(int parent, std::string const& name, std::string const& path) override
    {
        return m_inner.open_folder(parent, name, path);
    }
    fs::SysResult<std::vector<fs::DirEntry>> list_folder(int folder, std::string const& path) override
    {
        return m_inner.list_folder(folder, path);
    }
    fs::SysResult<int> open_in(int folder, std::string const& name, std::string const& path, int flags) override
    {
        if (name == failing)
            return fs::sys_fail(EIO);
        return m_inner.open_in(folder, name, path, flags);
    }
    void close_folder(int folder) override { m_inner.close_folder(folder); }
};

// Counts the entries in /proc/self/fd. Comparing counts before and after shows whether any
// descriptor leaked.
size_t open_descriptors()
{
    auto entries = fs::system_fs().list_dir("/proc/self/fd");
    EXPECT_TRUE(entries);
    return entries ? entries->size() : 0;
}

TEST(Library, TheWalkClosesEveryFolderItOpens)
{
    TempDir dir;
    lay_out_hard_library(dir / "Notes");
    NoteFault fault;
    auto ws = workspace_at(dir / "Notes");
    ws.files = &fault;
    size_t const before = open_descriptors();
    // "same.md" names two notes, one in each Café folder, so it fails a note in two subfolders.
    for (std::string failing : { "", "n7.md", "same.md" }) {
        fault.failing = failing;
        for (long processors : { 1, 8 }) {
            auto listing = list_tree(ws, { .processors = processors });
            EXPECT_EQ(error_of(listing), failing.empty() ? "ok" : "io Input/output error (os error 5)") << failing;
            // The count must match after each run, whether it ended in an error or not, and with
            // one thread or eight.
            EXPECT_EQ(open_descriptors(), before) << failing << ", " << processors;
        }
    }
}

// The first part is the whole listing's top level, row for row: a first screen
// drawn from it shows what the whole listing will, at that level.
TEST(Library, TheTopPartIsTheWholeListingsTopLevel)
{
    TempDir dir;
    lay_out_hard_library(dir / "Notes");
    NoteFault fault;
    auto ws = workspace_at(dir / "Notes");
    ws.files = &fault;
    // The expected top part is the whole listing filtered to rows whose dir is empty.
    auto whole = nlohmann::json::parse(list_tree(ws, { .processors = 1 })->text());
    nlohmann::json expected { { "folders", nlohmann::json::array() }, { "notes", nlohmann::json::array() } };
    for (auto const* key : { "folders", "notes" }) {
        for (auto const& row : whole[key]) {
            if (row["dir"] == "")
                expected[key].push_back(row);
        }
    }
    // At least five top folders: F1 to F4 and the two Café folders. At least 70 top notes: every i
    // divisible by 3 from 0 to 207, plus big.md and the two été names.
    ASSERT_GE(expected["folders"].size(), 5u);
    size_t const top_notes = expected["notes"].size();
    ASSERT_GE(top_notes, 70u);

    size_t const before = open_descriptors();
    for (long processors : { 1, 8 }) {
        // A limit equal to the top note count is enough, and the part must equal the filtered rows
        // exactly.
        auto top = list_tree_top(ws, top_notes, { .processors = processors });
        ASSERT_TRUE(top && *top) << error_of(top);
        EXPECT_EQ(nlohmann::json::parse((*top)->text()), expected) << processors;
        // One note more than the limit allows: nothing is read, and no part is made.
        auto over = list_tree_top(ws, top_notes - 1, { .processors = processors });
        ASSERT_TRUE(over) << error_of(over);
        EXPECT_FALSE(*over);
    }

    // Only the top level is read: a note below it that cannot be opened does not
    // fail the part (the whole listing reports it), one at the top does.
    fault.failing = "n7.md";
    // n7.md is in F2, so only the whole listing reads it; n3.md is at the root, so the top part
    // fails on it.
    EXPECT_TRUE(list_tree_top(ws)) << "a note inside F2";
    EXPECT_EQ(error_of(list_tree(ws)), "io Input/output error (os error 5)");
    fault.failing = "n3.md";
    EXPECT_EQ(error_of(list_tree_top(ws)), "io Input/output error (os error 5)");
    EXPECT_EQ(open_descriptors(), before);

    // A missing root answers workspace_missing here too, just as list_tree and read_note do.
    EXPECT_EQ(error_of(list_tree_top(workspace_at(dir / "missing"))),
        "workspace_missing " + (dir / "missing") + " does not exist");
}

// Pieces of any size, joined in order, are the whole listing exactly: every note
// once, in its place, with its row as the whole text has it, and the folders in
// the first piece alone. However small the budget, a piece takes a note.
TEST(Library, PiecesJoinIntoTheWholeListing)
{
    TempDir dir;
    lay_out_hard_library(dir / "Notes");
    auto listing = list_tree(workspace_at(dir / "Notes"), { .processors = 8 });
    ASSERT_TRUE(listing) << error_of(listing);
    auto whole = nlohmann::json::parse(listing->text());
    size_t const count = listing->note_count();
    ASSERT_EQ(count, whole["notes"].size());
    ASSERT_GE(count, 70u);
    // Budgets of 0 and 1 must still give one note per piece; 1 << 30 fits every note in one piece.
    for (size_t budget : { size_t(0), size_t(1), size_t(500), size_t(4000), size_t(1) << 30 }) {
        nlohmann::json joined { { "folders", nullptr }, { "notes", nlohmann::json::array() } };
        size_t pieces = 0;
        // "pieces == 0" forces at least one piece, so the folders are written even when there are
        // no notes.
        for (size_t from = 0; from < count || pieces == 0;) {
            size_t const to = listing->piece_end(from, budget);
            ASSERT_GT(to, from) << budget;
            // write_piece emits object members without the braces, so the test adds them before
            // parsing.
            std::string text = "{";
            listing->write_piece(from, to, [&](std::string_view piece) { text.append(piece); });
            auto piece = nlohmann::json::parse(text + "}");
            // Only the piece starting at note 0 carries the folders.
            EXPECT_EQ(piece.contains("folders"), from == 0) << budget;
            if (from == 0)
                joined["folders"] = piece["folders"];
            ASSERT_EQ(piece["notes"].size(), to - from) << budget;
            for (auto& row : piece["notes"])
                joined["notes"].push_back(std::move(row));
            from = to;
            ++pieces;
        }
        EXPECT_EQ(joined, whole) << budget;
        if (budget <= 1) {
            EXPECT_EQ(pieces, count);
        } else if (budget == size_t(1) << 30) {
            EXPECT_EQ(pieces, 1u);
        }
    }
}

// A library without notes is one piece: its folders and no notes.
TEST(Library, AnEmptyListingIsOnePiece)
{
    TempDir dir;
    std::filesystem::create_directories(std::filesystem::path(dir / "Notes") / "Empty");
    auto listing = list_tree(workspace_at(dir / "Notes"));
    ASSERT_TRUE(listing) << error_of(listing);
    // With no notes, piece_end(0, 100) returns 0. write_piece(0, 0) must still give the folders
    // and an empty notes array.
    EXPECT_EQ(listing->piece_end(0, 100), 0u);
    std::string text = "{";
    listing->write_piece(0, 0, [&](std::string_view piece) { text.append(piece); });
    EXPECT_EQ(nlohmann::json::parse(text + "}"), nlohmann::json::parse(listing->text()));
}

// The page asks for the part through "treeList" with its own argument; every
// other argument is refused as before, and a top level too full answers null.
TEST(Library, TreeListAnswersItsTopPartOnlyToTheExactArgument)
{
    TempDir dir;
    write_file(dir / "Notes/a.md", "# A\n");
    write_file(dir / "Notes/Sub/b.md", "# B\n");
    auto ws = workspace_at(dir / "Notes");
    // Gathers dispatch_text's streamed pieces into one string, or returns the error string when
    // dispatch fails.
    auto text_of = [&](nlohmann::json args) {
        std::string text;
        auto done = dispatch_text(ws, "treeList", std::move(args), [&](std::string_view piece) { text.append(piece); });
        return done ? text : error_of(done);
    };
    std::string const top = text_of({ { "part", "top" } });
    // Only a.md is at the root, so the top part holds one note and leaves out Sub/b.md.
    EXPECT_EQ(top, (*list_tree_top(ws))->text());
    EXPECT_EQ(nlohmann::json::parse(top)["notes"].size(), 1u);
    // dispatch gives the same answer as a parsed value.
    EXPECT_EQ(dispatch(ws, "treeList", { { "part", "top" } }).value(), nlohmann::json::parse(top));
    // An empty object asks for the whole listing.
    EXPECT_EQ(text_of(nlohmann::json::object()), list_tree(ws)->text());
    for (auto const& refused : { nlohmann::json { { "part", "all" } }, nlohmann::json { { "part", "top" }, { "x", 1 } },
             nlohmann::json { { "part", true } } })
        EXPECT_EQ(text_of(refused), "invalid_args treeList takes no arguments") << refused.dump();

    // Writes k_top_note_limit + 1 notes at the root, beside a.md, which puts the top level over
    // the limit, so the answer is null.
    for (int i = 0; i <= static_cast<int>(k_top_note_limit); ++i)
        write_file(dir / ("Notes/n" + std::to_string(i) + ".md"), "x");
    EXPECT_EQ(text_of({ { "part", "top" } }), "null");
    EXPECT_EQ(dispatch(ws, "treeList", { { "part", "top" } }).value(), nlohmann::json());
}

// Throws where a real failure could, as an allocation would.
class ThrowingFileSystem : public fs::ForwardingFileSystem {
public:
    ThrowingFileSystem()
        : ForwardingFileSystem(fs::system_fs())
    {
    }

    fs::SysResult<int> open(std::string const& path, int flags, uint32_t mode) override
    {
        // Thrown on one note's open; with 100 root notes the failing call lands on some worker
        // once threads are used.
        if (path.ends_with("/n42.md"))
            throw std::bad_alloc();
        return m_inner.open(path, flags, mode);
    }
};

TEST(Library, AThreadThatThrowsEndsTheListingAsOneThreadWould)
{
    TempDir dir;
    for (int i = 0; i < 100; ++i)
        write_file(dir / ("Notes/n" + std::to_string(i) + ".md"), "x");
    ThrowingFileSystem throwing;
    auto ws = workspace_at(dir / "Notes");
    ws.files = &throwing;
    // The exception must reach the caller with either thread count, not be lost in a worker or
    // turned into an error result.
    EXPECT_THROW((void)list_tree(ws, { .processors = 1 }), std::bad_alloc);
    EXPECT_THROW((void)list_tree(ws, { .processors = 8 }), std::bad_alloc);
}

TEST(Walk, AVisitorErrorStopsTheWalk)
{
    TempDir dir;
    for (auto name : { "a.md", "b.md", "c.md", "S/d.md" })
        write_file(dir / name, "x");
    int visits = 0;
    // Each visit returns an error, so the walk must stop after the first entry; four files give a
    // visit count of one.
    auto result = walk_notes(fs::system_fs(), dir.path(), "", [&](WalkEntry const&) -> Result<void> {
        ++visits;
        return fail("io", "stop");
    });
    EXPECT_EQ(error_of(result), "io stop");
    EXPECT_EQ(visits, 1);
}

}
}
