/*
 * Serves the picture scheme. A GET URI is cut to its path, strictly percent-decoded, normalised to
 * NFC and split into segments, refusing empty, "." and ".." segments, backslashes and NUL bytes.
 * The segments are respelled as the disk holds them, read through resolve_inside under the
 * workspace root with the size limit, and kept only if the bytes are a known picture type. Each
 * refusal, failure or exception gives the same empty 404; qmimg_protocol runs this on the picture
 * pool.
 */
#include "app/qmimg.hpp"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

#include "app/app.hpp"
#include "app/ws_lock.hpp"
#include "embed.hpp"
#include "pictures.hpp"
#include "unicode.hpp"

namespace qm::app {

namespace {

// The path of the URI, without authority, query and fragment.
std::string_view uri_path(std::string_view uri)
{
    auto scheme_end = uri.find("://");
    if (scheme_end == std::string_view::npos)
        return {};
    auto rest = uri.substr(scheme_end + 3);
    auto path_start = rest.find_first_of("/?#");
    if (path_start == std::string_view::npos || rest[path_start] != '/')
        return {};
    auto path = rest.substr(path_start);
    return path.substr(0, path.find_first_of("?#"));
}

std::vector<std::string> split_segments(std::string const& path)
{
    std::vector<std::string> segments;
    size_t start = 0;
    for (;;) {
        auto slash = path.find('/', start);
        // Empty segments are kept: "a//b" gives "a", "", "b", and "" gives one empty segment,
        // which serve_qmimg refuses.
        segments.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return segments;
}

bool exists_no_follow(std::string const& path)
{
    struct stat st;
    // lstat does not follow a final link, so a link whose target is missing still counts as
    // present.
    return ::lstat(path.c_str(), &st) == 0;
}

// The name in `folder` whose NFC form is `wanted`, first in byte order.
std::optional<std::string> entry_by_nfc(std::string const& folder, std::string const& wanted)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return std::nullopt;
    std::optional<std::string> found;
    while (auto* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (to_nfc(name) != wanted)
            continue;
        // Several names may share one NFC form; keeping the least in byte order makes the pick
        // independent of readdir's order.
        if (!found || name < *found)
            found = std::move(name);
    }
    ::closedir(dir);
    return found;
}

// The segments as the disk spells them. ext4 keeps names as written, while
// the request was normalised to NFC: a name stored decomposed is found by
// its normal form. resolve_inside checks the result as any other path.
std::vector<std::string> as_on_disk(std::string const& root, std::vector<std::string> segments)
{
    std::string joined = root;
    for (auto const& segment : segments)
        joined += "/" + segment;
    if (exists_no_follow(joined))
        return segments;
    std::string folder = root;
    for (auto& segment : segments) {
        auto candidate = folder + "/" + segment;
        if (!exists_no_follow(candidate)) {
            auto match = entry_by_nfc(folder, segment);
            // Stops at the first segment that matches no name, returning earlier segments already
            // respelled and the rest unchanged.
            if (!match)
                return segments;
            segment = *match;
            candidate = folder + "/" + segment;
        }
        folder = std::move(candidate);
    }
    return segments;
}

void add_common_headers(SchemeResponse& response)
{
    response.headers.emplace_back("Cache-Control", "no-cache");
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
}

}

std::string const* SchemeResponse::header(std::string_view name) const
{
    for (auto const& [key, value] : headers) {
        if (key == name)
            return &value;
    }
    return nullptr;
}

SchemeResponse qmimg_not_found()
{
    SchemeResponse response;
    response.status = 404;
    add_common_headers(response);
    return response;
}

SchemeResponse serve_qmimg(Ws* ws, std::string_view method, std::string_view uri)
{
    if (!ws)
        return qmimg_not_found();
    // Only the root is copied: the lock is never held while the disk is read,
    // and a poisoned lock is just another 404.
    auto refs = ws->copy_refs();
    if (!refs)
        return qmimg_not_found();
    if (method != "GET")
        return qmimg_not_found();
    auto raw = uri_path(uri);
    if (!raw.empty() && raw.front() == '/')
        raw.remove_prefix(1);
    auto decoded = strict_percent_decode(raw);
    if (!decoded)
        return qmimg_not_found();
    auto path = to_nfc(*decoded);
    // A decoded "%5C" or "%00" arrives here as a backslash or NUL and is refused.
    if (path.find('\\') != std::string::npos || path.find('\0') != std::string::npos)
        return qmimg_not_found();
    auto segments = split_segments(path);
    for (auto const& segment : segments) {
        if (segment.empty() || segment == "." || segment == "..")
            return qmimg_not_found();
    }
    segments = as_on_disk(refs->root, std::move(segments));
    auto file = resolve_inside(refs->root, segments, k_qmimg_limit);
    if (!file)
        return qmimg_not_found();
    // The type is judged from the file's bytes, not its name, so a picture extension on other
    // content is refused.
    auto type = picture_type(file->bytes);
    if (!type)
        return qmimg_not_found();
    SchemeResponse response;
    response.status = 200;
    add_common_headers(response);
    response.headers.emplace_back("Content-Type", std::string(*type));
    response.body = std::move(file->bytes);
    return response;
}

void qmimg_protocol(App& app, std::string method, std::string uri, std::unique_ptr<SchemeResponder> responder)
{
    // Shared so that both the queued task and the refusal below can hold it; the refusal answers
    // only when the pool did not take the task.
    std::shared_ptr<SchemeResponder> shared(std::move(responder));
    // The task keeps `app` by reference, so App must outlive every queued picture task.
    bool queued = app.spawn_picture([&app, method = std::move(method), uri = std::move(uri), responder = shared]() mutable {
        SchemeResponse response;
        // Any exception while serving becomes the 404, so a task that runs always answers its
        // responder.
        try {
            response = serve_qmimg(app.state().ws.get(), method, uri);
        } catch (...) {
            response = qmimg_not_found();
        }
        responder->respond(std::move(response));
    });
    if (!queued)
        shared->respond(qmimg_not_found());
}

}
