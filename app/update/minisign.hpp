#pragma once

// minisign keys and signatures, checked with libsodium. A signature file is
// four lines: an untrusted comment; the algorithm, key id and Ed25519
// signature; "trusted comment: " and its text; and a signature over the
// first signature followed by that text, so the comment cannot be changed
// without the key. "ED" signs the BLAKE2b-512 digest of the file, "Ed" the
// file itself.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <sodium.h>

#include "result.hpp"

namespace qm::app {

using KeyId = std::array<uint8_t, 8>;

struct PublicKey {
    KeyId key_id {};
    std::array<uint8_t, 32> key {};
};

enum class SignedForm {
    Prehashed, // "ED"
    Raw,       // "Ed"
};

struct Signature {
    SignedForm form = SignedForm::Prehashed;
    KeyId key_id {};
    std::array<uint8_t, 64> signature {};
    std::string trusted_comment;
    std::array<uint8_t, 64> comment_signature {};
};

// The key's base64 line ("Ed", key id, Ed25519 key); surrounding blanks are
// ignored. Fails "io" "the update key is not valid".
[[nodiscard]] Result<PublicKey> parse_public_key(std::string_view line);

// The .minisig text. Fails "io" "the update's signature is not valid".
[[nodiscard]] Result<Signature> parse_signature(std::string_view text);

// What the signed file must be: the trusted comment names both.
struct SignedRelease {
    std::string file_name;
    std::string version;
};

// Feeds the file's bytes as they come; BLAKE2b is streamed, the raw form
// keeps the bytes, as Ed25519 over a whole message needs them at once.
class SignedContent {
public:
    explicit SignedContent(SignedForm form);

    void update(std::span<uint8_t const> bytes);
    // The message the signature covers. Once.
    [[nodiscard]] std::vector<uint8_t> finish();

private:
    SignedForm m_form;
    crypto_generichash_state m_hash {};
    std::vector<uint8_t> m_bytes;
};

// Another key id: "the update was signed with another key"; a bad signature
// on the file or the comment, or a comment without `file:<name>` and
// `version:<version>`: "the update's signature is not valid". Both "io".
[[nodiscard]] Result<void> verify_signature(PublicKey const& key, Signature const& signature,
    std::span<uint8_t const> message, SignedRelease const& release);

}
