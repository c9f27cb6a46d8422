/*
 * Parses minisign keys and signature files, gathers the signed message and verifies it with
 * libsodium. The parsed Signature's form decides how SignedContent treats the file's bytes, hashed
 * as they arrive or kept whole; finish then yields the message that verify_signature checks
 * against the key, the trusted comment and the release it must name. Both parsers and the
 * SignedContent constructor call sodium_ready before using libsodium.
 */
#include "app/update/minisign.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

namespace qm::app {

namespace {

constexpr std::string_view k_trusted_prefix = "trusted comment: ";
// Decoded sizes: two algorithm bytes and the eight-byte key id, then a 32-byte key or a 64-byte
// signature.
constexpr size_t k_key_bytes = 2 + 8 + 32;
constexpr size_t k_signature_bytes = 2 + 8 + 64;

// sodium_init is safe to call again and from several threads.
bool sodium_ready()
{
    static bool const ready = sodium_init() >= 0;
    return ready;
}

std::string_view trim(std::string_view text)
{
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Exactly `size` bytes of strict base64, or none.
std::optional<std::vector<uint8_t>> decode(std::string_view text, size_t size)
{
    // One spare byte lets a text that decodes one byte too long come back with a length the check
    // below rejects; end must reach the text's end, so trailing characters that are not base64
    // also fail.
    std::vector<uint8_t> bytes(size + 1);
    size_t length = 0;
    char const* end = nullptr;
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    if (end != text.data() + text.size() || length != size)
        return std::nullopt;
    bytes.resize(size);
    return bytes;
}

// Splits on \n and drops one \r before it; a final newline adds no empty line, so "a\nb\n" gives
// "a" and "b" while "a\n\n" gives "a" and "".
std::vector<std::string_view> lines(std::string_view text)
{
    std::vector<std::string_view> result;
    while (!text.empty()) {
        auto at = text.find('\n');
        auto line = text.substr(0, at);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        result.push_back(line);
        if (at == std::string_view::npos)
            break;
        text.remove_prefix(at + 1);
    }
    return result;
}

// Matches a whole blank-separated word only: for the token "file:x.tar", the comment
// "file:x.tar.gz" does not match, "v file:x.tar" does.
bool has_token(std::string_view comment, std::string_view token)
{
    while (!comment.empty()) {
        auto start = comment.find_first_not_of(" \t");
        if (start == std::string_view::npos)
            return false;
        comment.remove_prefix(start);
        auto end = comment.find_first_of(" \t");
        if (comment.substr(0, end) == token)
            return true;
        if (end == std::string_view::npos)
            return false;
        comment.remove_prefix(end);
    }
    return false;
}

auto invalid_key()
{
    return fail("io", "the update key is not valid");
}

auto invalid_signature()
{
    return fail("io", "the update's signature is not valid");
}

}

Result<PublicKey> parse_public_key(std::string_view line)
{
    if (!sodium_ready())
        return invalid_key();
    auto bytes = decode(trim(line), k_key_bytes);
    // After decoding, bytes 0 and 1 must be "Ed", bytes 2 to 9 are the key id and bytes 10 to 41
    // the Ed25519 key.
    if (!bytes || (*bytes)[0] != 'E' || (*bytes)[1] != 'd')
        return invalid_key();
    PublicKey key;
    std::copy_n(bytes->begin() + 2, key.key_id.size(), key.key_id.begin());
    std::copy_n(bytes->begin() + 10, key.key.size(), key.key.begin());
    return key;
}

Result<Signature> parse_signature(std::string_view text)
{
    if (!sodium_ready())
        return invalid_signature();
    auto all = lines(text);
    // A trailing blank line is how files end; anything more is not ours.
    while (!all.empty() && trim(all.back()).empty())
        all.pop_back();
    // Exactly four lines must remain, the first and third with their expected prefixes; the second
    // and fourth are decoded strictly below.
    if (all.size() != 4 || !all[0].starts_with("untrusted comment:") || !all[2].starts_with(k_trusted_prefix))
        return invalid_signature();
    auto first = decode(trim(all[1]), k_signature_bytes);
    auto second = decode(trim(all[3]), 64);
    if (!first || !second || (*first)[0] != 'E')
        return invalid_signature();
    Signature signature;
    if ((*first)[1] == 'D')
        signature.form = SignedForm::Prehashed;
    else if ((*first)[1] == 'd')
        signature.form = SignedForm::Raw;
    else
        return invalid_signature();
    std::copy_n(first->begin() + 2, signature.key_id.size(), signature.key_id.begin());
    std::copy_n(first->begin() + 10, signature.signature.size(), signature.signature.begin());
    // The comment is kept as written after the prefix, untrimmed, because the comment signature
    // covers these exact bytes.
    signature.trusted_comment = std::string(all[2].substr(k_trusted_prefix.size()));
    std::copy(second->begin(), second->end(), signature.comment_signature.begin());
    return signature;
}

SignedContent::SignedContent(SignedForm form)
    : m_form(form)
{
    (void)sodium_ready();
    // Unkeyed BLAKE2b with a 64-byte digest; the raw form never touches the hash state.
    if (m_form == SignedForm::Prehashed)
        crypto_generichash_init(&m_hash, nullptr, 0, crypto_generichash_BYTES_MAX);
}

void SignedContent::update(std::span<uint8_t const> bytes)
{
    if (m_form == SignedForm::Prehashed)
        crypto_generichash_update(&m_hash, bytes.data(), bytes.size());
    else
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
}

std::vector<uint8_t> SignedContent::finish()
{
    if (m_form == SignedForm::Raw)
        return std::move(m_bytes);
    std::vector<uint8_t> digest(crypto_generichash_BYTES_MAX);
    crypto_generichash_final(&m_hash, digest.data(), digest.size());
    return digest;
}

Result<void> verify_signature(PublicKey const& key, Signature const& signature, std::span<uint8_t const> message, SignedRelease const& release)
{
    if (signature.key_id != key.key_id)
        return fail("io", "the update was signed with another key");
    // The comment signature covers the file signature followed by the comment text, so a changed
    // comment fails here before the file's own signature is checked.
    std::vector<uint8_t> framed(signature.signature.begin(), signature.signature.end());
    framed.insert(framed.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.comment_signature.data(), framed.data(), framed.size(), key.key.data()) != 0)
        return invalid_signature();
    if (crypto_sign_verify_detached(signature.signature.data(), message.data(), message.size(), key.key.data()) != 0)
        return invalid_signature();
    // The manifest is not signed: only the comment ties these bytes to this
    // release, so an older signed build cannot be offered as a newer one.
    if (!has_token(signature.trusted_comment, "file:" + release.file_name)
        || !has_token(signature.trusted_comment, "version:" + release.version))
        return invalid_signature();
    return {};
}

}
