/*
 * Turns data-qm-src pictures in a note's HTML into data: URIs, and reads files that must lie
 * inside a base folder. embed_images finds each "<img " tag, parses its quoted attributes and
 * hands the entity-decoded source to embed_img_src, which folds it onto the note's folder and
 * calls resolve_inside. resolve_inside canonicalizes with realpath, checks containment by whole
 * components, opens through openat2 or open_by_path_inside, and reads at most a given limit. One
 * budget across a whole embed_images call caps the total of embedded bytes.
 */
#include "embed.hpp"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "paths.hpp"
#include "pictures.hpp"
#include "unicode.hpp"

namespace qm {

namespace {

// Closes its descriptor on scope exit, so every early return releases it. Copying is deleted, so
// one number is never closed twice. A negative value is held but never closed.
class Fd {
public:
    explicit Fd(int fd)
        : m_fd(fd)
    {
    }
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(Fd const&) = delete;
    Fd& operator=(Fd const&) = delete;

    [[nodiscard]] int get() const { return m_fd; }

private:
    int m_fd;
};

// realpath resolves every link, "." and "..", and fails for a missing file. A path containing NUL
// is refused, because c_str would end there and a shorter path would be resolved.
std::optional<std::string> canonical_path(std::string const& path)
{
    if (path.find('\0') != std::string::npos)
        return std::nullopt;
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return std::nullopt;
    std::string out = resolved;
    std::free(resolved);
    return out;
}

// Splits on "/" and drops empty pieces: "/a//b/" gives "a" and "b". Looping while start <= size
// also takes the piece after the last slash. The views point into `path`.
std::vector<std::string_view> components(std::string_view path)
{
    std::vector<std::string_view> out;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string_view::npos)
            slash = path.size();
        if (slash > start)
            out.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return out;
}

// Compares whole components, so "/w/ab" is not inside "/w/a". The base itself is not inside
// either, because at least one more component is needed.
bool strictly_inside(std::string_view base, std::string_view path)
{
    auto outer = components(base);
    auto inner = components(path);
    if (inner.size() <= outer.size())
        return false;
    for (size_t i = 0; i < outer.size(); ++i) {
        if (outer[i] != inner[i])
            return false;
    }
    return true;
}

// Cloud placeholders whose content is elsewhere have no counterpart on Linux:
// every regular file here holds its bytes.
bool content_is_local(struct stat const&)
{
    return true;
}

constexpr int k_open_flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

// Opens the canonical file below the canonical base. openat2 refuses any link
// on the way, so a folder swapped for a link after realpath cannot lead out;
// kernels without it open by path and check where the descriptor leads.
// O_NONBLOCK keeps a FIFO from blocking the open.
int open_below(std::string const& canonical_base, std::string const& canonical_file)
{
    constexpr int flags = k_open_flags;
    Fd base(::open(canonical_base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (base.get() >= 0) {
        // Leading slashes are stripped because RESOLVE_BENEATH refuses an absolute path: base "/w"
        // and file "/w/n/p.png" give "n/p.png".
        std::string relative = canonical_file.substr(canonical_base.size());
        while (!relative.empty() && relative.front() == '/')
            relative.erase(0, 1);
        open_how how {};
        how.flags = flags;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        for (;;) {
            long fd = ::syscall(SYS_openat2, base.get(), relative.c_str(), &how, sizeof how);
            if (fd >= 0)
                return static_cast<int>(fd);
            if (errno == EINTR || errno == EAGAIN)
                continue;
            // ENOSYS and EPERM fall through to opening by path. Any other error, such as a link on
            // the way (ELOOP) or a path leading out (EXDEV), answers -1.
            if (errno != ENOSYS && errno != EPERM)
                return -1;
            break;
        }
    }
    return open_by_path_inside(canonical_base, canonical_file);
}

// Makes one pass per entity with &amp; last, so a value is decoded only once: "&amp;lt;" becomes
// "&lt;", not "<". Any other entity stays as written.
std::string decode_entities(std::string value)
{
    static constexpr std::pair<std::string_view, std::string_view> k_entities[] = {
        { "&quot;", "\"" }, { "&#39;", "'" }, { "&lt;", "<" }, { "&gt;", ">" }, { "&amp;", "&" },
    };
    for (auto [entity, replacement] : k_entities) {
        std::string out;
        out.reserve(value.size());
        size_t from = 0;
        for (size_t at = value.find(entity); at != std::string::npos; at = value.find(entity, from)) {
            out.append(value, from, at - from);
            out.append(replacement);
            from = at + entity.size();
        }
        out.append(value, from, std::string::npos);
        value = std::move(out);
    }
    return value;
}

// Both views point into the text that parse_attributes was given, so they are valid only as long
// as that text lives.
struct Attribute {
    std::string_view name;
    std::string_view value; // as written, still escaped
};

// The length of the Unicode white-space character that starts at `at`, or 0.
// Works on bytes, so HTML that is not UTF-8 cannot mislead it.
size_t white_space_at(std::string_view text, size_t at)
{
    // The first prefix of one to three bytes that is valid UTF-8 decides. An ASCII byte answers at
    // length 1; a two-byte lead byte is invalid alone and is tried again at length 2. The offset
    // check demands that the white-space character cover the whole prefix.
    for (size_t length = 1; length <= 3 && at + length <= text.size(); ++length) {
        std::string_view candidate = text.substr(at, length);
        if (!is_valid_utf8(candidate))
            continue;
        size_t offset = 0;
        return is_white_space(next_code_point(candidate, offset)) && offset == length ? length : 0;
    }
    return 0;
}

std::string_view trim_white(std::string_view text)
{
    while (size_t length = white_space_at(text, 0))
        text.remove_prefix(length);
    for (;;) {
        size_t length = 0;
        // Looks for a character that ends exactly at the end, trying lengths 1 to 3. For a
        // two-byte white-space character, length 1 sees a lone continuation byte and answers 0,
        // and length 2 answers 2.
        for (size_t back = 1; back <= 3 && back <= text.size() && length == 0; ++back) {
            if (white_space_at(text, text.size() - back) == back)
                length = back;
        }
        if (length == 0)
            return text;
        text.remove_suffix(length);
    }
}

// name="value" pairs in order; a value not in double quotes ends the list.
std::vector<Attribute> parse_attributes(std::string_view text)
{
    std::vector<Attribute> out;
    size_t at = 0;
    for (;;) {
        while (size_t length = white_space_at(text, at))
            at += length;
        size_t equals = text.find('=', at);
        if (equals == std::string_view::npos)
            break;
        std::string_view name = trim_white(text.substr(at, equals - at));
        // The value must open right after the "=", so alt='x' or alt = "x" ends the list. It runs
        // to the next double quote and stays escaped.
        if (equals + 1 >= text.size() || text[equals + 1] != '"')
            break;
        size_t close = text.find('"', equals + 2);
        if (close == std::string_view::npos)
            break;
        out.push_back({ name, text.substr(equals + 2, close - equals - 2) });
        at = close + 1;
    }
    return out;
}

// When a name repeats, the first attribute with that name wins. Letter case counts.
Attribute const* find_attribute(std::vector<Attribute> const& attributes, std::string_view name)
{
    for (auto const& attribute : attributes) {
        if (attribute.name == name)
            return &attribute;
    }
    return nullptr;
}

}

int open_by_path_inside(std::string const& canonical_base, std::string const& canonical_file)
{
    int fd;
    do
        fd = ::open(canonical_file.c_str(), k_open_flags);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return fd;
    // The kernel's own name for the open file: a folder on the way swapped for a link
    // after realpath shows here as a path outside the base.
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    // readlink neither adds a NUL nor reports a cut, so a length that fills all 4096 bytes may be
    // cut and is refused.
    std::string target(4096, '\0');
    ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<size_t>(length) >= target.size()
        || !strictly_inside(canonical_base, std::string_view(target.data(), static_cast<size_t>(length)))) {
        ::close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

std::optional<InsideFile> resolve_inside(std::string const& base, std::span<std::string const> segments, uint64_t max)
{
    if (segments.empty())
        return std::nullopt;
    auto canonical_base = canonical_path(base);
    if (!canonical_base)
        return std::nullopt;
    // Only the realpath answer is checked and opened, so a link inside the base that leads out of
    // it fails strictly_inside.
    std::string joined = base;
    for (auto const& segment : segments)
        joined = join_fs(joined, segment);
    auto canonical_file = canonical_path(joined);
    if (!canonical_file || !strictly_inside(*canonical_base, *canonical_file))
        return std::nullopt;

    Fd file(open_below(*canonical_base, *canonical_file));
    if (file.get() < 0)
        return std::nullopt;
    struct stat st;
    // Type and size come from the open descriptor, so they describe the file about to be read. A
    // file over max is refused before any read.
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0
        || static_cast<uint64_t>(st.st_size) > max || !content_is_local(st))
        return std::nullopt;

    // The file may grow after fstat: read one byte past the limit to notice.
    std::string bytes;
    bytes.resize(static_cast<size_t>(st.st_size) + 1);
    size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (bytes.size() > max)
                return std::nullopt;
            // The buffer grows by doubling plus 4096, but never past max + 1. With st_size 100 and
            // max 1000 it holds 101 bytes, then 1001, so at most one byte past the limit is ever
            // read.
            bytes.resize(std::min<uint64_t>(max + 1, bytes.size() * 2 + 4096));
        }
        ssize_t got = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (got == 0)
            break;
        filled += static_cast<size_t>(got);
        if (filled > max)
            return std::nullopt;
    }
    bytes.resize(filled);
    return InsideFile { std::move(*canonical_file), std::move(bytes) };
}

bool has_url_scheme(std::string_view text)
{
    size_t colon = text.find(':');
    // "c:p.png" counts as a scheme; "img/a:b.png" does not, because "/" may not appear in one. A
    // leading colon is no scheme.
    if (colon == std::string_view::npos || colon == 0)
        return false;
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!letter(text[0]))
        return false;
    for (char c : text.substr(0, colon)) {
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return false;
    }
    return true;
}

std::optional<InsideFile> embed_img_src(std::string const& root, std::string_view base_dir, std::string_view src)
{
    // The query or fragment is cut off first: "p.png?v=2" becomes "p.png".
    src = src.substr(0, src.find_first_of("?#"));
    if (src.empty() || src.front() == '/')
        return std::nullopt;
    if (src.find('\\') != std::string_view::npos || src.find('\0') != std::string_view::npos)
        return std::nullopt;
    if (has_url_scheme(src))
        return std::nullopt;
    std::string decoded = to_nfc(percent_decode(src));
    // "%00" would otherwise cut the path short at the system call.
    if (decoded.find('\0') != std::string::npos)
        return std::nullopt;

    std::vector<std::string> segments;
    // The folder's segments come first, then the picture's; "." is dropped and ".." removes one.
    // Folder "notes/day" with "../img/a.png" gives notes, img, a.png, while "../../../a.png" is
    // refused at the third "..".
    for (std::string_view part : { base_dir, std::string_view(decoded) }) {
        for (auto segment : components(part)) {
            if (segment == ".")
                continue;
            if (segment == "..") {
                if (segments.empty())
                    return std::nullopt;
                segments.pop_back();
                continue;
            }
            segments.emplace_back(segment);
        }
    }
    return resolve_inside(root, segments, k_embed_picture_limit);
}

Result<std::string> embed_images(std::string_view html, std::string const& root, std::string_view base_dir)
{
    std::string const folder = TRY(folder_path(base_dir));
    std::string out;
    out.reserve(html.size());
    uint64_t budget = k_embed_total_limit;
    size_t at = 0;
    for (;;) {
        // Only the literal lowercase "<img " starts a tag, and the tag ends at the first ">".
        // Other spellings, and an unclosed tag together with what follows it, are copied
        // unchanged.
        size_t open = html.find("<img ", at);
        if (open == std::string_view::npos)
            break;
        size_t close = html.find('>', open);
        if (close == std::string_view::npos)
            break;
        out.append(html.substr(at, open - at));
        at = close + 1;
        std::string_view tag = html.substr(open, close + 1 - open);
        auto attributes = parse_attributes(html.substr(open + 5, close - open - 5));
        auto const* source = find_attribute(attributes, "data-qm-src");
        if (!source) {
            out.append(tag);
            continue;
        }

        std::optional<std::string_view> mime;
        auto picture = embed_img_src(root, folder, decode_entities(std::string(source->value)));
        if (picture) {
            mime = sniff_image_mime(picture->bytes);
            // A picture larger than what is left of the budget falls back to alt. With 33554432 in
            // all, three pictures of 9437184 bytes leave 5242880, so a fourth of that size is
            // dropped.
            if (mime && picture->bytes.size() > budget)
                mime.reset();
        }
        if (!mime) {
            // The alt value goes in still escaped. Without alt, the tag disappears entirely.
            if (auto const* alt = find_attribute(attributes, "alt"))
                out.append(alt->value);
            continue;
        }
        budget -= picture->bytes.size();
        // src comes first, then the other attributes in their order, with values still escaped.
        out.append("<img src=\"data:").append(*mime).append(";base64,").append(base64_encode(picture->bytes)).append("\"");
        for (auto const& attribute : attributes) {
            if (attribute.name == "data-qm-src")
                continue;
            out.append(" ").append(attribute.name).append("=\"").append(attribute.value).append("\"");
        }
        out.append(">");
    }
    out.append(html.substr(at));
    return out;
}

}
