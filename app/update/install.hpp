#pragma once

// Replacing the program folder B with a verified archive. Everything is
// made beside B, in its parent, so the final step is one rename on one file
// system:
//   .<name>.update-<pid>-<n>   the downloaded archive
//   .<name>.new-<pid>-<n>/     the archive extracted, then checked
//   .<name>.old-<pid>-<n>/     the tree B held before, removed by the next start
// Until the exchange every failure removes what was made and leaves B as it
// was; the exchange itself is atomic.

#include <filesystem>
#include <string>

#include "result.hpp"

namespace qm::app {

// What the new tree must say of itself.
struct InstallTarget {
    std::filesystem::path program_folder;
    std::string version;
    std::string platform;
};

// The download's file beside B: created empty and private, removed when
// this goes out of scope.
class StagedFile {
public:
    [[nodiscard]] static Result<StagedFile> create(std::filesystem::path const& program_folder);
    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&&) = delete;
    ~StagedFile();

    [[nodiscard]] int fd() const { return m_fd; }
    [[nodiscard]] std::filesystem::path const& path() const { return m_path; }

    // Writes all of `bytes` at the end.
    [[nodiscard]] Result<void> append(void const* bytes, size_t length);

private:
    StagedFile(int fd, std::filesystem::path path)
        : m_fd(fd)
        , m_path(std::move(path))
    {
    }

    int m_fd = -1;
    std::filesystem::path m_path;
};

// The calls that put the new tree in place, each answering 0 or an errno,
// so a test can make one of them fail as a file system would.
class TreeMoves {
public:
    virtual ~TreeMoves() = default;
    // renameat2 with RENAME_EXCHANGE: EINVAL where the file system cannot.
    virtual int exchange(std::filesystem::path const& a, std::filesystem::path const& b);
    virtual int rename(std::filesystem::path const& from, std::filesystem::path const& to);
    virtual int sync_folder(std::filesystem::path const& folder);
};

[[nodiscard]] TreeMoves& system_tree_moves();

// A fresh hidden sibling of B: ".<name>.<kind>-<pid>-<n>".
[[nodiscard]] std::filesystem::path sibling_path(std::filesystem::path const& program_folder, std::string_view kind);

// Extracts the archive open at `archive_fd` (read from its start), checks
// the tree and exchanges it with B. The archive: one top folder; regular
// files, folders and links that stay inside; no hard links, devices, FIFOs,
// setuid or setgid bits; bundle.json naming our id, the target's platform
// and version; a regular executable bin/quillmere. Once the new tree is B
// the installation has succeeded: a failure to flush B's parent afterwards
// is logged, not answered, since the new version is in place either way.
[[nodiscard]] Result<void> install_archive(int archive_fd, InstallTarget const& target, TreeMoves& moves = system_tree_moves());

// A start-up chore: removes the trees earlier updates left as
// .<name>.old-*, and the downloads and unpacked trees (.<name>.update-*,
// .<name>.new-*) of installations whose process has ended.
void remove_old_trees(std::filesystem::path const& program_folder);

}
