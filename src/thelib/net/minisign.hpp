// Signatures in the minisign format (Ed25519), checked with libsodium. A
// public key file is "untrusted comment: ..." and a line with the Base64 of
// "Ed", an 8-byte key id and the 32-byte key. A signature file is an
// untrusted comment, the Base64 of the algorithm ("ED": the signature covers
// the file's BLAKE2b-512 digest; "Ed", the legacy form: the file itself), the
// key id and the 64-byte signature, then "trusted comment: ..." and the
// Base64 of a second signature over the first one followed by that comment.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "thelib/base/result.hpp"

namespace qm::minisign {

struct PublicKey {
    std::array<uint8_t, 8> key_id{};
    std::array<uint8_t, 32> key{};
};

// From the text of a public key file, or from its Base64 (the form the
// program's settings hold).
Result<PublicKey> parse_public_key(std::string_view text);

// "DFC5B51FE764A6FF": the key id as minisign prints it.
std::string key_id_text(const std::array<uint8_t, 8>& key_id);

// Checks the signature file text `signature` for the file at `path` against
// `key`. The file is read in pieces (prehashed) or mapped (legacy), never
// copied whole into memory. Answers the trusted comment.
Result<std::string> verify_file(const PublicKey& key, std::string_view signature, const std::filesystem::path& path);

}  // namespace qm::minisign
