/*
 * Parses minisign keys and signatures into fixed-size arrays and checks a file against them with
 * libsodium. verify_file() leads: it starts the library, parses the signature text, compares key
 * ids and only then opens the file. The file's signature is checked over a digest or over the
 * mapped bytes, as the algorithm mark says. A second signature then covers the first one and the
 * trusted comment, which is answered only when both match.
 */
#include "thelib/net/minisign.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "thelib/base/base64.hpp"
#include "thelib/base/debug_text.hpp"
#include "thelib/base/unique_fd.hpp"

namespace qm::minisign {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

Status init_sodium() {
    static std::once_flag once;
    static int result = -1;
    // sodium_init answers 1 when the library was already started, so only a negative result is a
    // failure. The result is kept: a failed start is not tried again.
    std::call_once(once, [] { result = sodium_init(); });
    if (result < 0) return fail("Failed to start libsodium");
    return {};
}

// The lines of a key or signature file, without their line ends.
std::vector<std::string_view> lines_of(std::string_view text) {
    // The views point into `text`, which must outlive them. "a\nb\n" gives two lines, as a final
    // line end adds no empty one; an empty line in the middle is kept.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

Result<std::string> decode_exact(std::string_view line, size_t size, const char* what) {
    auto bytes = base64::decode(line);
    // The exact size is what keeps the callers' fixed copy offsets inside the decoded bytes.
    if (!bytes || bytes->size() != size) return fail(std::string("The ") + what + " is not in the minisign format");
    return std::move(*bytes);
}

struct Signature {
    bool prehashed = false;
    std::array<uint8_t, 8> key_id{};
    std::array<uint8_t, 64> sig{};
    std::string trusted_comment;
    std::array<uint8_t, 64> global_sig{};
};

Result<Signature> parse_signature(std::string_view text) {
    auto lines = lines_of(text);
    // Four lines are needed, and lines after the fourth are ignored.
    if (lines.size() < 4 || !starts_with(lines[0], kUntrusted) || !starts_with(lines[2], kTrusted))
        return fail("The signature is not in the minisign format");
    // 74 bytes: the algorithm in 0 to 1, the key id in 2 to 9, the signature in 10 to 73.
    QM_TRY(std::string main, decode_exact(lines[1], 2 + 8 + 64, "signature"));
    QM_TRY(std::string global, decode_exact(lines[3], 64, "signature"));
    Signature s;
    // The two marks differ only in the case of the second letter, so the comparison must be exact.
    if (main.compare(0, 2, "ED") == 0) s.prehashed = true;
    else if (main.compare(0, 2, "Ed") != 0) return fail("The signature's algorithm is not Ed25519");
    std::memcpy(s.key_id.data(), main.data() + 2, 8);
    std::memcpy(s.sig.data(), main.data() + 10, 64);
    s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
    std::memcpy(s.global_sig.data(), global.data(), 64);
    return s;
}

// BLAKE2b-512 of the file, read in pieces.
Result<std::array<uint8_t, 64>> digest_of(int fd) {
    crypto_generichash_state state;
    // No key and 64 output bytes; the final call must ask for the same length.
    crypto_generichash_init(&state, nullptr, 0, 64);
    std::vector<uint8_t> buffer(1 << 16);
    for (;;) {
        // Reads from the descriptor's current position, so it must be freshly opened for the
        // digest to cover the whole file. A short read is fine, since only n bytes are hashed.
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(os_error_text(errno));
        if (n == 0) break;
        crypto_generichash_update(&state, buffer.data(), static_cast<size_t>(n));
    }
    std::array<uint8_t, 64> digest{};
    crypto_generichash_final(&state, digest.data(), digest.size());
    return digest;
}

// The legacy form signs the file itself: it is mapped, not read into memory.
Result<bool> verify_whole(int fd, const PublicKey& key, const Signature& s) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(os_error_text(errno));
    size_t size = static_cast<size_t>(st.st_size);
    // mmap refuses a length of zero, so an empty file is checked as an empty message.
    if (size == 0) return crypto_sign_verify_detached(s.sig.data(), nullptr, 0, key.key.data()) == 0;
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) return fail(os_error_text(errno));
    // The outcome is kept in a variable so that the mapping is released on a mismatch too.
    bool ok = crypto_sign_verify_detached(s.sig.data(), static_cast<const unsigned char*>(map), size,
                                          key.key.data()) == 0;
    ::munmap(map, size);
    return ok;
}

}  // namespace

Result<PublicKey> parse_public_key(std::string_view text) {
    std::string file(text);
    if (!starts_with(text, kUntrusted)) {
        auto decoded = base64::decode(text);
        if (!decoded) return fail("The public key is neither a minisign public key nor its Base64");
        // The decoded text replaces the input in `file`, which owns the bytes that the line views
        // below point into.
        file = std::move(*decoded);
    }
    auto lines = lines_of(file);
    if (lines.size() < 2 || !starts_with(lines[0], kUntrusted))
        return fail("The public key is not a minisign public key");
    auto bytes = base64::decode(lines[1]);
    // 42 bytes are the 2 of the mark, 8 of the key id and 32 of the key. This check must precede
    // the copies.
    if (!bytes || bytes->size() != 42 || bytes->compare(0, 2, "Ed") != 0)
        return fail("The public key is not a minisign Ed25519 public key");
    PublicKey key;
    std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
    std::memcpy(key.key.data(), bytes->data() + 10, 32);
    return key;
}

std::string key_id_text(const std::array<uint8_t, 8>& key_id) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    // minisign prints the id as a little-endian number
    for (size_t i = key_id.size(); i-- > 0;) {
        // Starting from the last byte, stored bytes FF A6 64 E7 1F B5 C5 DF print as
        // DFC5B51FE764A6FF: DF gives 13, "D", then 15, "F".
        out += kHex[key_id[i] >> 4];
        out += kHex[key_id[i] & 15];
    }
    return out;
}

Result<std::string> verify_file(const PublicKey& key, std::string_view signature, const fs::path& path) {
    QM_CHECK(init_sodium());
    QM_TRY(Signature s, parse_signature(signature));
    // The id only gives a clearer error for the wrong key; the proof is in the signature checks
    // below.
    if (s.key_id != key.key_id)
        return fail("The signature was made with another key (" + key_id_text(s.key_id) + ", expected " +
                    key_id_text(key.key_id) + ")");
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return fail(os_error_text(errno));
    bool ok = false;
    if (s.prehashed) {
        QM_TRY(auto digest, digest_of(file.get()));
        ok = crypto_sign_verify_detached(s.sig.data(), digest.data(), digest.size(), key.key.data()) == 0;
    } else {
        QM_TRY(ok, verify_whole(file.get(), key, s));
    }
    if (!ok) return fail("The signature does not match the file");
    // The raw 64 bytes, zero bytes included, come first and the comment without its prefix
    // follows. This ties the comment to this one signature: moved to another, it would not match.
    std::string signed_comment(reinterpret_cast<const char*>(s.sig.data()), s.sig.size());
    signed_comment += s.trusted_comment;
    if (crypto_sign_verify_detached(s.global_sig.data(), reinterpret_cast<const unsigned char*>(signed_comment.data()),
                                    signed_comment.size(), key.key.data()) != 0)
        return fail("The signature's trusted comment has been altered");
    return s.trusted_comment;
}

}  // namespace qm::minisign
