// The updater's pure rules: version order, the manifest, minisign keys and
// signatures (keys made here with libsodium), and when download progress is
// reported.

#include <gmock/gmock.h>

#include <sstream>

#include <nlohmann/json.hpp>
#include <sodium.h>

#include "app/update/manifest.hpp"
#include "app/update/minisign.hpp"
#include "app/update/progress.hpp"
#include "app/update/semver.hpp"

namespace qm::app::test {
namespace {

using Json = nlohmann::json;
using ::testing::HasSubstr;

TEST(Semver, OrdersAsSemanticVersioningSays)
{
    // Each line is strictly above the one before it.
    char const* ascending[] = {
        "0.7.0", "0.7.1", "0.8.0-alpha", "0.8.0-alpha.1", "0.8.0-alpha.beta", "0.8.0-beta", "0.8.0-beta.2",
        "0.8.0-beta.11", "0.8.0-rc.1", "0.8.0", "0.10.0", "1.0.0", "18446744073709551615.0.0",
    };
    // Each neighbouring pair is compared both ways, which checks a strict order. Pre-releases sit
    // below their release, numeric identifiers compare as numbers (2 < 11) and below alphanumeric
    // ones, and a longer identifier list wins over its prefix. The largest 64-bit value is still a
    // valid major number.
    for (size_t i = 1; i < std::size(ascending); ++i) {
        auto lower = parse_version(ascending[i - 1]);
        auto higher = parse_version(ascending[i]);
        ASSERT_TRUE(lower && higher) << ascending[i - 1] << " / " << ascending[i];
        EXPECT_TRUE(compare_versions(*lower, *higher) < 0) << ascending[i - 1] << " < " << ascending[i];
        EXPECT_TRUE(compare_versions(*higher, *lower) > 0) << ascending[i] << " > " << ascending[i - 1];
    }
    // The build part takes no part in the order.
    EXPECT_TRUE(compare_versions(*parse_version("1.2.3+a.1"), *parse_version("1.2.3+b")) == 0);

    // Refused here: too few or too many parts, a v prefix, leading zeros in numbers or in numeric
    // pre-release identifiers, and empty identifiers. Characters other than letters, digits and
    // hyphens are refused too, as are a leading blank and a major number beyond 64 bits.
    for (char const* refused : { "", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.02.3", "1.2.3-", "1.2.3-01",
             "1.2.3-a..b", "1.2.3+", "1.2.3-a_b", " 1.2.3", "1.2.-3", "18446744073709551616.0.0" })
        EXPECT_FALSE(parse_version(refused)) << '"' << refused << '"';
}

// Builds a manifest with a single entry under linux-x86_64, the platform key every call here asks
// for.
Json manifest(Json entry, std::string version = "0.8.0")
{
    return Json { { "version", version }, { "platforms", { { "linux-x86_64", std::move(entry) } } } };
}

// A platform entry with a URL and a signature but no size.
Json entry(std::string url = "https://updates.quillmere.test/quillmere-0.8.0-linux-x86_64.tar.gz")
{
    return Json { { "url", std::move(url) }, { "signature", "SIG" } };
}

TEST(Manifest, ReadsOurEntryAndRefusesMalformedOnes)
{
    auto read = parse_manifest(manifest(entry()).dump(), "linux-x86_64");
    // The result is an expected holding an optional: here it succeeds and holds our platform's
    // release.
    ASSERT_TRUE(read && *read);
    EXPECT_EQ((*read)->version, "0.8.0");
    EXPECT_EQ((*read)->signature, "SIG");
    // size is optional and stays empty unless the entry gives one.
    EXPECT_FALSE((*read)->size);
    auto sized = entry();
    sized["size"] = 1234;
    EXPECT_EQ((*parse_manifest(manifest(sized).dump(), "linux-x86_64"))->size, 1234u);
    // Another platform's entry is nothing for us, whatever it holds.
    auto other = Json { { "version", "0.8.0" }, { "platforms", { { "linux-aarch64", 5 } } } };
    // A manifest without our platform is valid and yields no release, even when another platform's
    // entry is not an object.
    auto none = parse_manifest(other.dump(), "linux-x86_64");
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);

    struct Case {
        std::string body;
        char const* detail;
    };
    // Builds a manifest whose entry has the named field replaced by the given value.
    auto with = [](char const* key, Json value) {
        auto e = entry();
        e[key] = std::move(value);
        return manifest(e).dump();
    };
    // Each body breaks one rule, and its detail must appear in the error text. The last body is
    // one byte over k_manifest_limit.
    Case const malformed[] = {
        { "{", "not JSON" },
        { "[]", "not an object" },
        { Json { { "platforms", Json::object() } }.dump(), "`version` is not a string" },
        { manifest(entry(), "0.8").dump(), "is not a semantic version" },
        { Json { { "version", "0.8.0" }, { "platforms", Json::array() } }.dump(), "`platforms` is not an object" },
        { manifest("x").dump(), "`platforms.linux-x86_64` is not an object" },
        { manifest(entry("http://updates.quillmere.test/a.tar.gz")).dump(), "not an https URL" },
        { manifest(entry("https://user@updates.quillmere.test/a.tar.gz")).dump(), "not an https URL" },
        { manifest(entry("https:///a.tar.gz")).dump(), "not an https URL" },
        { manifest(entry("https://updates.quillmere.test/")).dump(), "names no file" },
        { with("signature", 5), "`platforms.linux-x86_64.signature` is not a string" },
        { with("size", -1), "not a positive whole number" },
        { with("size", 0), "not a positive whole number" },
        { with("size", 1.5), "not a positive whole number" },
        { std::string(k_manifest_limit + 1, ' '), "larger than 1 MiB" },
    };
    // Every refusal carries the code io and the common prefix, followed by the case's detail.
    for (auto const& c : malformed) {
        auto refused = parse_manifest(c.body, "linux-x86_64");
        ASSERT_FALSE(refused) << c.detail;
        EXPECT_EQ(refused.error().code, "io");
        EXPECT_THAT(refused.error().message, HasSubstr("the update manifest is not valid: "));
        EXPECT_THAT(refused.error().message, HasSubstr(c.detail));
    }
}

TEST(Manifest, OffersOnlyAVersionAboveOurs)
{
    // A release is offered only when its version is strictly above the running one. A pre-release
    // of the same version counts as lower, so 0.8.0 is offered to 0.8.0-rc.1.
    Release release { "0.8.0", "https://h/a.tar.gz", "SIG", std::nullopt };
    EXPECT_TRUE(newer_release(release, "0.7.0"));
    EXPECT_TRUE(newer_release(release, "0.8.0-rc.1"));
    EXPECT_FALSE(newer_release(release, "0.8.0"));
    EXPECT_FALSE(newer_release(release, "0.9.0"));
    EXPECT_FALSE(newer_release(std::nullopt, "0.7.0"));
    // The name is the last path segment once the query and fragment are gone, so the slash inside
    // the query does not count.
    EXPECT_EQ(url_file_name("https://h/dl/quillmere-0.8.0.tar.gz?token=a/b#x"), "quillmere-0.8.0.tar.gz");
}

// A minisign key pair and signer made with libsodium, as the tool makes them.
struct Signer {
    // sodium_init must succeed before any other libsodium call. Each Signer gets its own Ed25519
    // key pair and a random key id.
    Signer()
    {
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(public_key.data(), secret_key.data());
        randombytes_buf(key_id.data(), key_id.size());
    }

    // libsodium's encoded length counts the terminating NUL, so the text is shortened by one after
    // encoding.
    static std::string base64(std::vector<uint8_t> const& bytes)
    {
        std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
        sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
        text.resize(text.size() - 1);
        return text;
    }

    // The public key line is the base64 of the Ed tag, the key id and the public key, in that
    // order.
    [[nodiscard]] std::string public_line() const
    {
        std::vector<uint8_t> bytes { 'E', 'd' };
        bytes.insert(bytes.end(), key_id.begin(), key_id.end());
        bytes.insert(bytes.end(), public_key.begin(), public_key.end());
        return base64(bytes);
    }

    [[nodiscard]] std::array<uint8_t, 64> sign(std::vector<uint8_t> const& message) const
    {
        std::array<uint8_t, 64> signature {};
        crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), secret_key.data());
        return signature;
    }

    // Builds the four lines of a minisign signature file. In prehashed form the content is first
    // hashed with BLAKE2b at its largest digest size and tagged ED, and in raw form the bytes are
    // signed as they are and tagged Ed. The comment signature covers the signature followed by the
    // trusted comment, which ties the comment to this signature.
    [[nodiscard]] std::string minisig(std::string const& content, std::string const& comment, bool prehashed = true) const
    {
        std::vector<uint8_t> message(content.begin(), content.end());
        if (prehashed) {
            std::vector<uint8_t> digest(crypto_generichash_BYTES_MAX);
            crypto_generichash(digest.data(), digest.size(), message.data(), message.size(), nullptr, 0);
            message = digest;
        }
        auto signature = sign(message);
        std::vector<uint8_t> line { 'E', uint8_t(prehashed ? 'D' : 'd') };
        line.insert(line.end(), key_id.begin(), key_id.end());
        line.insert(line.end(), signature.begin(), signature.end());
        std::vector<uint8_t> framed(signature.begin(), signature.end());
        framed.insert(framed.end(), comment.begin(), comment.end());
        auto comment_signature = sign(framed);
        return "untrusted comment: signature from minisign secret key\n" + base64(line) + "\ntrusted comment: " + comment
            + "\n" + base64({ comment_signature.begin(), comment_signature.end() }) + "\n";
    }

    std::array<uint8_t, 32> public_key {};
    std::array<uint8_t, 64> secret_key {};
    KeyId key_id {};
};

TEST(Minisign, ParsesKeysAndSignaturesStrictly)
{
    Signer signer;
    // Leading blanks and a trailing newline around the key line are tolerated.
    auto key = parse_public_key("  " + signer.public_line() + "\n");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->key_id, signer.key_id);
    EXPECT_EQ(key->key, signer.public_key);

    auto line = signer.public_line();
    auto other_tag = line;
    other_tag[1] = 'X'; // "RW…" decodes to "Ed", "RX…" to another tag
    // Refused here: empty text, text that is not base64, another tag, a shortened or lengthened
    // line, the untrusted-comment header in front, and a trailing stray character. All of them
    // give the same message.
    for (std::string const& refused : { std::string(), std::string("KEY"), other_tag, line.substr(0, line.size() - 4),
             line + "AAAA", "untrusted comment: minisign public key\n" + line, line + "!" }) {
        auto parsed = parse_public_key(refused);
        ASSERT_FALSE(parsed) << refused;
        EXPECT_EQ(parsed.error(), (CommandError { "io", "the update key is not valid" }));
    }

    auto text = signer.minisig("bytes", "file:a.tar.gz version:0.8.0");
    auto signature = parse_signature(text);
    ASSERT_TRUE(signature);
    EXPECT_EQ(signature->form, SignedForm::Prehashed);
    EXPECT_EQ(signature->key_id, signer.key_id);
    EXPECT_EQ(signature->trusted_comment, "file:a.tar.gz version:0.8.0");
    auto crlf = text;
    // After the newline at at becomes CRLF, that newline sits at at + 1, so the search resumes at
    // at + 2 and never converts it twice.
    for (size_t at = crlf.find('\n'); at != std::string::npos; at = crlf.find('\n', at + 2))
        crlf.replace(at, 1, "\r\n");
    EXPECT_TRUE(parse_signature(crlf));
    // Signing without prehashing yields the Raw form.
    EXPECT_EQ(parse_signature(signer.minisig("bytes", "c", false))->form, SignedForm::Raw);

    auto lines_of = [&](std::string const& t) {
        std::vector<std::string> lines;
        std::istringstream in(t);
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        return lines;
    };
    auto lines = lines_of(text);
    auto join = [](std::vector<std::string> const& parts) {
        std::string joined;
        for (auto const& part : parts)
            joined += part + "\n";
        return joined;
    };
    // Decodes the signature line, replaces its second byte, the algorithm tag, and re-encodes it,
    // leaving the other three lines unchanged.
    auto tagged = [&](char tag) {
        std::vector<uint8_t> bytes(74);
        size_t length = 0;
        sodium_base642bin(bytes.data(), bytes.size(), lines[1].data(), lines[1].size(), nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL);
        bytes[1] = uint8_t(tag);
        auto copy = lines;
        copy[1] = Signer::base64(bytes);
        return join(copy);
    };
    struct Case {
        std::string text;
        char const* why;
    };
    // Each case breaks either the four-line layout or one line's content, and all of them give the
    // same error.
    Case const refused[] = {
        { "", "empty" },
        { join({ lines[0], lines[1], lines[2] }), "three lines" },
        { join({ lines[1], lines[0], lines[2], lines[3] }), "lines out of order" },
        { join({ lines[0], lines[1], "comment: x", lines[3] }), "no trusted comment" },
        { join({ lines[0], lines[1].substr(4), lines[2], lines[3] }), "a short signature" },
        { join({ lines[0], lines[1], lines[2], lines[3] + "=" }), "a broken comment signature" },
        { tagged('X'), "another algorithm" },
        { text + "extra\n", "a fifth line" },
    };
    for (auto const& c : refused) {
        auto parsed = parse_signature(c.text);
        ASSERT_FALSE(parsed) << c.why;
        EXPECT_EQ(parsed.error(), (CommandError { "io", "the update's signature is not valid" })) << c.why;
    }
}

TEST(Minisign, VerifiesTheBytesTheKeyAndTheTrustedComment)
{
    Signer signer;
    Signer stranger;
    auto key = *parse_public_key(signer.public_line());
    std::string const content = "the archive's bytes";
    std::string const good_comment = "timestamp:1 file:quillmere-0.8.0-linux-x86_64.tar.gz version:0.8.0";
    SignedRelease const release { "quillmere-0.8.0-linux-x86_64.tar.gz", "0.8.0" };

    // The signature is parsed first and its error passed on. The content is then fed five bytes at
    // a time into a SignedContent of the signature's form, and verify_signature checks the key,
    // the signature and the trusted comment against release.
    auto verify = [&](std::string const& minisig, std::string const& bytes, PublicKey const& with) {
        auto signature = parse_signature(minisig);
        if (!signature)
            return Result<void>(tl::unexpected(signature.error()));
        SignedContent streamed(signature->form);
        // Fed in pieces, as a download arrives.
        for (size_t at = 0; at < bytes.size(); at += 5)
            streamed.update({ reinterpret_cast<uint8_t const*>(bytes.data()) + at, std::min<size_t>(5, bytes.size() - at) });
        return verify_signature(with, *signature, streamed.finish(), release);
    };
    // Both forms verify. The trusted comment's fields may come in any order and be separated by a
    // tab.
    EXPECT_TRUE(verify(signer.minisig(content, good_comment), content, key));
    EXPECT_TRUE(verify(signer.minisig(content, good_comment, false), content, key));
    EXPECT_TRUE(verify(signer.minisig(content, "version:0.8.0\tfile:quillmere-0.8.0-linux-x86_64.tar.gz"), content, key));

    // The same key id with another secret key: a forged signature, not another key.
    Signer impostor;
    impostor.key_id = signer.key_id;
    auto flipped = content;
    flipped[3] ^= 1;
    auto swapped = signer.minisig(content, good_comment);
    // "version:0.8.0" first appears on the trusted comment line, since the base64 lines hold no
    // colon. This edits the comment after signing, and its comment signature then fails.
    swapped.replace(swapped.find("version:0.8.0"), 13, "version:0.9.0");

    struct Case {
        std::string minisig;
        std::string bytes;
        char const* message;
        char const* why;
    };
    char const* const invalid = "the update's signature is not valid";
    // Only a key id that differs from the key's gets its own message; every other failure shares
    // invalid. The file name and version must match exactly, so longer values fail, as do missing
    // fields.
    Case const refused[] = {
        { stranger.minisig(content, good_comment), content, "the update was signed with another key", "another key" },
        { impostor.minisig(content, good_comment), content, invalid, "a forged key id" },
        { signer.minisig(content, good_comment), flipped, invalid, "a flipped byte" },
        { signer.minisig(content, good_comment, false), flipped, invalid, "a flipped byte, raw form" },
        { swapped, content, invalid, "a comment changed after signing" },
        { signer.minisig(content, "file:quillmere-0.8.0-linux-x86_64.tar.gz version:0.7.5"), content, invalid, "another version" },
        { signer.minisig(content, "file:quillmere-0.8.0-linux-x86_64.tar.gz"), content, invalid, "no version" },
        { signer.minisig(content, "version:0.8.0"), content, invalid, "no file" },
        { signer.minisig(content, "file:quillmere-0.8.0-linux-x86_64.tar.gz.old version:0.8.0"), content, invalid, "a longer file name" },
        { signer.minisig(content, "file:quillmere-0.8.0-linux-x86_64.tar.gz version:0.8.0-rc.1"), content, invalid, "a longer version" },
    };
    for (auto const& c : refused) {
        auto verified = verify(c.minisig, c.bytes, key);
        ASSERT_FALSE(verified) << c.why;
        EXPECT_EQ(verified.error(), (CommandError { "io", c.message })) << c.why;
    }
}

TEST(Progress, ReportsFirstChunkEachKeyChangeAndTheFinalChunk)
{
    struct Case {
        std::optional<uint64_t> total;
        std::vector<uint64_t> chunks;
        std::vector<uint64_t> reported; // `done` of each event, in order
        char const* why;
    };
    // The first chunk is always reported. With a positive total, a chunk is reported when the
    // whole percent changes; with no total or a zero one, when the count crosses a 256 KiB
    // boundary.
    constexpr uint64_t KiB = 1024;
    std::vector<uint64_t> sixteen_64k(16, 64 * KiB);
    // In the third case, 3, 6 and 9 of 1000 are all 0 %, so only the first is reported. Then 10
    // reaches 1 % and 1000 reaches 100 %. In the fourth case, 262143 is one byte short of 256 KiB,
    // the next byte crosses the boundary, and the last ten bytes cross nothing.
    Case const cases[] = {
        { 1000, { 1000 }, { 1000 }, "one chunk is the first and the final" },
        { std::nullopt, sixteen_64k, { 64 * KiB, 256 * KiB, 512 * KiB, 768 * KiB, 1024 * KiB }, "every 256 KiB without a size" },
        { 1000, { 3, 3, 3, 1, 990 }, { 3, 10, 1000 }, "under a percent each: only when the percent changes" },
        { 0, { 262143, 1, 10 }, { 262143, 262144 }, "a total of zero counts units" },
        { 1000, { 600, 600 }, { 600, 1200 }, "past the announced total" },
    };
    for (auto const& c : cases) {
        ProgressRule rule(c.total);
        std::vector<uint64_t> reported;
        for (auto length : c.chunks) {
            if (auto event = rule.chunk(length)) {
                EXPECT_EQ(event->total, c.total) << c.why;
                reported.push_back(event->done);
            }
        }
        EXPECT_EQ(reported, c.reported) << c.why;
    }
    // Near the 64-bit limit the percentage saturates rather than wrapping
    // back to a small key, and the running count stops at the limit.
    uint64_t const max = std::numeric_limits<uint64_t>::max();
    ProgressRule huge(max);
    EXPECT_TRUE(huge.chunk(max / 2));
    EXPECT_FALSE(huge.chunk(max / 100));
    // This chunk would carry the sum past the limit, so done stops at max and the chunk is still
    // reported.
    auto last = huge.chunk(max);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->done, max);
}

}
}
