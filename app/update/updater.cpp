/*
 * Carries out the update check and the installation. check_for_update fetches the manifest within
 * a size and a time limit, parses the entry for the platform and keeps it only when it is newer
 * than our version. download_verified streams the download into a staged file beside the program
 * folder through StagingSink, which counts the bytes and passes on progress events. It then reads
 * the file back to build the signed message and verifies it before handing the file out.
 * install_release passes the verified file's descriptor to install_archive.
 */
#include "app/update/updater.hpp"

#include <cerrno>
#include <cstring>

#include <unistd.h>

#include <fmt/format.h>

namespace qm::app {

namespace {

// The read-back buffer is 1 MiB (1 << 20 = 1048576 bytes), allocated once for each verification.
constexpr size_t k_read_block = 1 << 20;

// Holds references to the file and to the progress callback, so both must outlive the sink, as
// they do in download_verified.
class StagingSink final : public DownloadSink {
public:
    StagingSink(StagedFile& file, ProgressSink const& progress)
        : m_file(file)
        , m_progress(progress)
    {
    }

    // start must come before chunk: chunk dereferences the rule that is built here from the
    // announced total.
    void start(std::optional<uint64_t> total) override { m_rule.emplace(total); }

    tl::expected<void, std::string> chunk(std::span<uint8_t const> bytes) override
    {
        // A failed write ends the download with the write's own message.
        if (auto written = m_file.append(bytes.data(), bytes.size()); !written)
            return tl::unexpected(written.error().message);
        m_received += bytes.size();
        // A progress event goes out only when the rule yields one and a callback is set.
        if (auto event = m_rule->chunk(bytes.size()); event && m_progress)
            m_progress(*event);
        return {};
    }

    [[nodiscard]] uint64_t received() const { return m_received; }

private:
    StagedFile& m_file;
    ProgressSink const& m_progress;
    std::optional<ProgressRule> m_rule;
    uint64_t m_received = 0;
};

// Reads the staged file back, so what is checked is what will be unpacked.
Result<std::vector<uint8_t>> signed_message(StagedFile const& file, SignedForm form)
{
    SignedContent content(form);
    std::vector<uint8_t> block(k_read_block);
    off_t offset = 0;
    while (true) {
        // pread reads at an explicit offset from the start, so the descriptor's position after the
        // appends neither matters nor changes.
        ssize_t got = ::pread(file.fd(), block.data(), block.size(), offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return fail("io", fmt::format("the update cannot be read back: {}", std::strerror(errno)));
        // End of file completes the signed content.
        if (got == 0)
            return content.finish();
        content.update({ block.data(), size_t(got) });
        offset += got;
    }
}

}

Result<std::optional<Release>> check_for_update(HttpClient& http, std::string const& endpoint, std::string_view our_version,
    std::string_view platform)
{
    // The manifest fetch is capped at k_manifest_limit bytes and 20 seconds.
    auto body = http.fetch(endpoint, k_manifest_limit, k_check_time_limit);
    if (!body)
        return fail("io", body.error());
    auto release = TRY(parse_manifest(*body, platform));
    return newer_release(std::move(release), our_version);
}

Result<StagedFile> download_verified(HttpClient& http, PublicKey const& key, Release const& release, InstallTarget const& target,
    ProgressSink const& progress)
{
    auto signature = TRY(parse_signature(release.signature));
    auto file = TRY(StagedFile::create(target.program_folder));
    StagingSink sink(file, progress);
    // The byte limit is the release's stated size when it has one, otherwise 512 MiB (512 << 20).
    if (auto done = http.download(release.url, release.size.value_or(k_download_limit), sink); !done)
        return fail("io", fmt::format("the update could not be downloaded: {}", done.error()));
    // A short or long transfer fails even when the download itself reported success, e.g. "1000
    // bytes of 1200 arrived".
    if (release.size && sink.received() != *release.size)
        return fail("io", fmt::format("the update could not be downloaded: {} bytes of {} arrived", sink.received(), *release.size));
    // The message is built from the staged bytes, so what is verified is exactly what will be
    // unpacked.
    auto message = TRY(signed_message(file, signature.form));
    TRY_VOID(verify_signature(key, signature, message, { url_file_name(release.url), release.version }));
    return file;
}

Result<void> install_release(HttpClient& http, PublicKey const& key, Release const& release, InstallTarget const& target,
    ProgressSink const& progress)
{
    auto file = TRY(download_verified(http, key, release, target, progress));
    // The staged file stays alive through install_archive and is dropped once it returns.
    return install_archive(file.fd(), target);
}

}
