#include "checked_replace.hpp"

#include <cerrno>

#include <fcntl.h>

#include "errors.hpp"
#include "file_writes.hpp"
#include "paths.hpp"

namespace qm {

namespace {

// A write into the old file that came too late to stop the replace is put
// back over the new file; a put-back that meets such a write in its turn
// tries once more, then keeps the late bytes aside.
constexpr int k_put_back_depth = 2;
// A writer that replaces the file again and again gets this many tries.
constexpr int k_replace_attempts = 8;
// Names taken under the hands of the search for a free one.
constexpr int k_keep_attempts = 16;

using Answer = Result<std::optional<std::string>>;

class CheckedReplace {
public:
    CheckedReplace(fs::FileSystem& files, std::string const& target, KeepAside const& keep)
        : m_files(files)
        , m_target(target)
        , m_folder(folder_of(target))
        , m_keep(keep)
    {
    }

    // Answers nothing when `bytes` stand at the target, else the bytes the
    // note holds now.
    Answer replace(std::string_view bytes, std::string_view checked, int depth);

    std::vector<std::string> take_kept() { return std::move(m_kept); }

private:
    Answer check_exchanged(std::string const& temp, int fd, std::string_view bytes, std::string_view checked, int depth);
    Answer let_go(int fd, std::string_view bytes, std::string_view checked, int depth);
    Answer put_back(std::string late, std::string_view bytes, int depth);
    Answer now_at_target(std::string_view bytes);
    std::optional<Answer> look_before(std::string_view checked);

    struct RenameCheck;
    RenameCheck rename_checked(std::string const& temp, std::string_view bytes, std::string_view checked, int depth);

    void remove_unless_own(std::string const& temp, std::string_view own);
    bool keep_file(std::string const& path);
    void keep_bytes(std::string_view bytes);

    fs::FileSystem& m_files;
    std::string const& m_target;
    std::string m_folder;
    KeepAside const& m_keep;
    std::vector<std::string> m_kept;
};

// The file under a temporary name after the swap back holds what stood at
// the note's name: the new file, with whatever another program appended to
// it by path, or a file that program put there. Only the new file unchanged
// goes; a file that cannot be read is kept too.
void CheckedReplace::remove_unless_own(std::string const& temp, std::string_view own)
{
    auto fd = open_for_check(m_files, temp);
    if (!fd && fd.error() == ENOENT)
        return;
    if (fd) {
        auto same = holds_exactly(m_files, *fd, own);
        (void)m_files.close(*fd);
        if (same && *same) {
            (void)m_files.unlink(temp);
            return;
        }
    }
    (void)keep_file(temp);
}

// Moves the file to a free name beside the note, never over another entry.
// When that fails it stays where it is: under a hidden name, but on disk.
bool CheckedReplace::keep_file(std::string const& path)
{
    for (int attempt = 1; attempt <= k_keep_attempts; ++attempt) {
        std::string const name = unique_name(m_files, m_folder, m_keep.stem, m_keep.extension, ' ', std::nullopt);
        std::string const kept = join_fs(m_folder, name);
        auto moved = m_files.rename_no_replace(path, kept);
        if (!moved && exchange_refused(moved.error())) {
            // No rename that never replaces here: a copy made with O_EXCL.
            if (!copy_file(m_files, path, kept))
                continue;
            (void)m_files.unlink(path);
            moved = {};
        }
        if (!moved) {
            if (moved.error() == EEXIST)
                continue;
            return false;
        }
        if (auto fd = open_for_check(m_files, kept)) {
            (void)m_files.fsync(*fd);
            (void)m_files.close(*fd);
        }
        sync_folder(m_files, m_folder);
        m_kept.push_back(kept);
        return true;
    }
    return false;
}

// Bytes that exist only in memory, because the file that held them no name
// points to any more.
void CheckedReplace::keep_bytes(std::string_view bytes)
{
    if (auto temp = write_temp_file(m_files, m_target, bytes, std::nullopt))
        (void)keep_file(*temp);
}

// What the note holds after a step that may or may not have put `bytes`
// there: nothing when it holds them.
Answer CheckedReplace::now_at_target(std::string_view bytes)
{
    auto fd = open_for_check(m_files, m_target);
    if (!fd)
        return std::optional<std::string>();
    auto same = holds_exactly(m_files, *fd, bytes);
    std::optional<std::string> now;
    if (same && !*same) {
        if (auto read = read_from_start(m_files, *fd))
            now = std::move(*read);
    }
    (void)m_files.close(*fd);
    return now;
}

// The new bytes stand at the target, the late ones only in the old file that
// was held open. They go back over the new file, which they outdate; when the
// target changed meanwhile or the put-back fails, the late bytes are kept
// aside and the answer is what the note holds.
Answer CheckedReplace::put_back(std::string late, std::string_view bytes, int depth)
{
    if (depth < k_put_back_depth) {
        auto back = replace(late, bytes, depth + 1);
        if (back && !*back)
            return std::optional<std::string>(std::move(late));
        keep_bytes(late);
        if (back)
            return back;
        return now_at_target(bytes);
    }
    keep_bytes(late);
    return now_at_target(bytes);
}

// The checked file, replaced at the target by the new bytes and held open as
// `fd`, which this closes. A writer holding it open may have written into it
// up to the moment it was let go: it is looked at once more through the
// descriptor, and a late write is put back.
Answer CheckedReplace::let_go(int fd, std::string_view bytes, std::string_view checked, int depth)
{
    auto still = holds_exactly(m_files, fd, checked);
    if (still && !*still) {
        auto late = read_from_start(m_files, fd);
        (void)m_files.close(fd);
        if (late)
            return put_back(std::move(*late), bytes, depth);
    } else {
        (void)m_files.close(fd);
    }
    sync_folder(m_files, m_folder);
    return std::optional<std::string>();
}

// The old file now stands at `temp`, open as `fd`; the new one at the target.
Answer CheckedReplace::check_exchanged(std::string const& temp, int fd, std::string_view bytes,
    std::string_view checked, int depth)
{
    auto unchanged = holds_exactly(m_files, fd, checked);
    if (unchanged && *unchanged) {
        (void)m_files.unlink(temp);
        return let_go(fd, bytes, checked, depth);
    }
    // Not the version that was checked: it goes back. What comes away from
    // the name in its place is looked at before anything is removed.
    bool at_temp = true;
    for (int attempt = 1;; ++attempt) {
        auto back = m_files.exchange(temp, m_target);
        if (back)
            break;
        if (back.error() == ENOENT) {
            // The note was removed meanwhile: the changed file takes its name
            // again, unless something new got there first.
            back = m_files.rename_no_replace(temp, m_target);
            if (!back && exchange_refused(back.error()))
                back = m_files.rename(temp, m_target);
            if (back) {
                at_temp = false;
                break;
            }
            if (back.error() == EEXIST && attempt < k_replace_attempts)
                continue;
        }
        // Both files stay, the changed one under the hidden name.
        (void)m_files.close(fd);
        return fail(io_error(back.error()));
    }
    if (at_temp)
        remove_unless_own(temp, bytes);
    auto now = read_from_start(m_files, fd);
    (void)m_files.close(fd);
    if (!now)
        return fail(io_error(now.error()));
    sync_folder(m_files, m_folder);
    return std::optional<std::string>(std::move(*now));
}

// The note's bytes when it no longer holds the version checked; nothing when
// it does, is gone, or cannot be looked at (the swap's own check decides).
std::optional<Answer> CheckedReplace::look_before(std::string_view checked)
{
    auto fd = open_for_check(m_files, m_target);
    if (!fd)
        return std::nullopt;
    std::optional<Answer> answer;
    auto same = holds_exactly(m_files, *fd, checked);
    if (same && !*same) {
        if (auto now = read_from_start(m_files, *fd))
            answer = Answer(std::optional<std::string>(std::move(*now)));
    }
    (void)m_files.close(*fd);
    return answer;
}

// What a plain rename guarded by a held file found.
struct CheckedReplace::RenameCheck {
    enum class Kind {
        Done, // `result` is the answer
        Vanished, // no file at the target
        Swapped, // another file was put at the target since it was opened
    };
    Kind kind = Kind::Done;
    Answer result = std::optional<std::string>();
};

// Where the file system cannot exchange: the checked file is held open across
// a plain rename and looked at again after it. The temporary file, which only
// ever held the new bytes, is gone when the answer is Done.
CheckedReplace::RenameCheck CheckedReplace::rename_checked(std::string const& temp, std::string_view bytes,
    std::string_view checked, int depth)
{
    auto fd = open_for_check(m_files, m_target);
    if (!fd && fd.error() == ENOENT)
        return { RenameCheck::Kind::Vanished };
    auto done = [&](Answer result) {
        if (!result || *result)
            (void)m_files.unlink(temp);
        return RenameCheck { RenameCheck::Kind::Done, std::move(result) };
    };
    if (!fd)
        return done(fail(io_error(fd.error())));
    auto held = m_files.fstat(*fd);
    auto unchanged = holds_exactly(m_files, *fd, checked);
    // Still the file at the path right before the rename.
    auto at_path = m_files.lstat(m_target);
    if (!held || !unchanged) {
        (void)m_files.close(*fd);
        return done(fail(io_error(held ? unchanged.error() : held.error())));
    }
    if (!*unchanged) {
        auto now = read_from_start(m_files, *fd);
        (void)m_files.close(*fd);
        if (!now)
            return done(fail(io_error(now.error())));
        return done(std::optional<std::string>(std::move(*now)));
    }
    if (!at_path || at_path->device != held->device || at_path->inode != held->inode) {
        (void)m_files.close(*fd);
        return { RenameCheck::Kind::Swapped };
    }
    if (auto renamed = m_files.rename(temp, m_target); !renamed) {
        (void)m_files.close(*fd);
        return done(fail(io_error(renamed.error())));
    }
    return { RenameCheck::Kind::Done, let_go(*fd, bytes, checked, depth) };
}

Answer CheckedReplace::replace(std::string_view bytes, std::string_view checked, int depth)
{
    std::optional<fs::FileStat> old_status;
    if (auto st = m_files.stat(m_target))
        old_status = *st;
    auto temp = TRY(write_temp_file(m_files, m_target, bytes, old_status));
    // Before any exchange the temporary file holds only the new bytes.
    auto give_up = [&](int error) -> Answer {
        (void)m_files.unlink(temp);
        return fail(io_error(error));
    };
    for (int attempt = 1;; ++attempt) {
        bool const last = attempt == k_replace_attempts;
        // A version that changed before the swap is answered without one:
        // the new file never shows at the name, where a program reading the
        // note could take it for the note and write its next version from it.
        if (auto before = look_before(checked)) {
            (void)m_files.unlink(temp);
            return std::move(*before);
        }
        auto swapped = m_files.exchange(temp, m_target);
        bool vanished = !swapped && swapped.error() == ENOENT;
        if (swapped) {
            auto fd = open_for_check(m_files, temp);
            if (fd)
                return check_exchanged(temp, *fd, bytes, checked, depth);
            // The old file cannot be looked at: it goes back unread, and the
            // file that comes away from the name is looked at before it goes.
            if (auto back = m_files.exchange(temp, m_target); !back)
                return fail(io_error(back.error())); // both stay, the old one under the hidden name
            remove_unless_own(temp, bytes);
            return fail(io_error(fd.error()));
        }
        if (!vanished) {
            if (!exchange_refused(swapped.error()))
                return give_up(swapped.error());
            auto step = rename_checked(temp, bytes, checked, depth);
            if (step.kind == RenameCheck::Kind::Done)
                return std::move(step.result);
            if (step.kind == RenameCheck::Kind::Swapped) {
                if (last)
                    return give_up(EAGAIN);
                continue;
            }
            vanished = true;
        }
        // Removed meanwhile: nothing there to keep, so the new file takes the
        // name, unless something new got there first.
        auto placed = m_files.rename_no_replace(temp, m_target);
        if (!placed && exchange_refused(placed.error()))
            placed = m_files.rename(temp, m_target);
        if (placed) {
            sync_folder(m_files, m_folder);
            return std::optional<std::string>();
        }
        if (placed.error() != EEXIST || last)
            return give_up(placed.error());
    }
}

}

Result<Replaced> safe_replace_checked(fs::FileSystem& files, std::string const& target, std::string_view bytes,
    std::string_view checked, KeepAside const& keep)
{
    CheckedReplace replace(files, target, keep);
    auto current = TRY(replace.replace(bytes, checked, 0));
    return Replaced { std::move(current), replace.take_kept() };
}

}
