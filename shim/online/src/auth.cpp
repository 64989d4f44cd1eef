// Sign-in proofs, session keys and tickets on libsodium (Ed25519 signatures, crypto_kx key
// exchange, constant-time comparison), and the random sources they draw from.
#include "auth.h"

#include <sodium.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string_view>

namespace shim::online {
namespace {

// The header states these sizes as plain numbers and does not include libsodium, so each one is
// tied here to the library's own constant. Without the checks, a mismatch would let a libsodium
// call read or write past the end of an array.
static_assert(kPublicKeyBytes == crypto_sign_PUBLICKEYBYTES);
static_assert(kSecretKeyBytes == crypto_sign_SECRETKEYBYTES);
static_assert(kSignatureBytes == crypto_sign_BYTES);
static_assert(kKxPublicKeyBytes == crypto_kx_PUBLICKEYBYTES);
static_assert(kKxSecretKeyBytes == crypto_kx_SECRETKEYBYTES);
static_assert(kSessionKeyBytes == crypto_kx_SESSIONKEYBYTES);

// Opens every sign-in message, so that a signature made for sign-in cannot be taken for one over a
// ticket, which the same account key also signs. The view's 17 characters are signed without a
// terminating zero.
constexpr std::string_view kSignInLabel = "gravnor sign-in 1";

// The signed part of a ticket, and where its fields lie.
constexpr size_t kTicketSignedBytes = 32;
// Each field starts where the one before it ends: 0 + 2 = 2, 2 + 2 = 4, 4 + 4 = 8, then 16 and 24,
// and the signature at 32. With its 64 bytes the ticket comes to 96.
constexpr size_t kTicketVersionAt = 0;
constexpr size_t kTicketSizeAt = 2;
constexpr size_t kTicketZeroAt = 4;
constexpr size_t kTicketIdAt = 8;
constexpr size_t kTicketSubjectAt = 16;
constexpr size_t kTicketIssuedAt = 24;
constexpr size_t kTicketSignatureAt = kTicketSignedBytes;
static_assert(kTicketSignatureAt + kSignatureBytes == kTicketBytes);

// Writes `value` little-endian into `width` bytes at `out`.
void PutLittleEndian(uint8_t* out, uint64_t value, size_t width) {
    // The width must be at most 8, as a larger one would shift by 64 bits or more. Higher bytes
    // that do not fit are dropped; 96 in two bytes gives 0x60, 0x00.
    for (size_t i = 0; i < width; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Reads `width` little-endian bytes at `in`.
uint64_t GetLittleEndian(const uint8_t* in, size_t width) {
    uint64_t value = 0;
    // The cast comes before the shift because a plain uint8_t would be promoted to int, which is
    // too narrow for the upper bytes.
    for (size_t i = 0; i < width; ++i) value |= static_cast<uint64_t>(in[i]) << (8 * i);
    return value;
}

// "gravnor sign-in 1" ‖ service nonce ‖ client nonce ‖ user id u64 little-endian.
using SignInMessage = std::array<uint8_t, kSignInLabel.size() + 2 * kNonceBytes + sizeof(uint64_t)>;

// Both the signer and the checker build their bytes here, so the two cannot drift apart in order
// or length. The parts end at offsets 17, 49, 81 and 89.
SignInMessage MakeSignInMessage(const Nonce& service_nonce, const Nonce& client_nonce, OnlineId user) {
    SignInMessage message{};
    uint8_t* at = std::copy(kSignInLabel.begin(), kSignInLabel.end(), message.data());
    at = std::copy(service_nonce.begin(), service_nonce.end(), at);
    at = std::copy(client_nonce.begin(), client_nonce.end(), at);
    PutLittleEndian(at, user, sizeof(uint64_t));
    return message;
}

}  // namespace

// ---- Random sources ----

RandomSource system_random_source() {
    return [](std::span<uint8_t> out) { randombytes_buf(out.data(), out.size()); };
}

// The same seed gives the same bytes for the same sequence of requests. The generator is shared,
// so copies of the returned source continue one stream instead of each restarting it.
RandomSource seeded_random_source(uint64_t seed) {
    auto generator = std::make_shared<std::mt19937_64>(seed);
    return [generator](std::span<uint8_t> out) {
        for (size_t i = 0; i < out.size(); i += sizeof(uint64_t)) {
            // Each request starts on a new word and drops what it does not use: 12 bytes draw two
            // words and discard the last 4 bytes.
            const uint64_t word = (*generator)();
            for (size_t k = 0; k < sizeof(uint64_t) && i + k < out.size(); ++k)
                out[i + k] = static_cast<uint8_t>(word >> (8 * k));
        }
    };
}

// ---- Sign-in ----

Nonce make_nonce(const RandomSource& random) {
    Nonce nonce{};
    random(nonce);
    return nonce;
}

// An Ed25519 secret key in libsodium's form already contains its public key, so this is a copy and
// not a computation.
PublicKey public_key_of(const SecretKey& secret_key) {
    PublicKey public_key{};
    crypto_sign_ed25519_sk_to_pk(public_key.data(), secret_key.data());
    return public_key;
}

Signature sign_in_proof(const SecretKey& account_key, const Nonce& service_nonce, const Nonce& client_nonce,
                        OnlineId user) {
    const SignInMessage message = MakeSignInMessage(service_nonce, client_nonce, user);
    Signature proof{};
    crypto_sign_detached(proof.data(), nullptr, message.data(), message.size(), account_key.data());
    return proof;
}

bool check_sign_in_proof(const PublicKey& account_key, const Signature& proof, const Nonce& service_nonce,
                         const Nonce& client_nonce, OnlineId user) {
    const SignInMessage message = MakeSignInMessage(service_nonce, client_nonce, user);
    return crypto_sign_verify_detached(proof.data(), message.data(), message.size(), account_key.data()) == 0;
}

KxKeyPair make_kx_key_pair(const RandomSource& random) {
    // The pair is derived from a seed so that its randomness comes from the source handed in, not
    // from libsodium's own generator.
    std::array<uint8_t, crypto_kx_SEEDBYTES> seed{};
    random(seed);
    KxKeyPair pair;
    crypto_kx_seed_keypair(pair.public_key.data(), pair.secret_key.data(), seed.data());
    // The seed alone would recreate the secret key, so it is wiped with a call that the compiler
    // may not optimise away.
    sodium_memzero(seed.data(), seed.size());
    return pair;
}

std::optional<SessionKeys> client_session_keys(const KxKeyPair& client, const KxPublicKey& service) {
    SessionKeys keys;
    // libsodium reports an unacceptable peer key with a nonzero result, and the keys must not be
    // used then.
    if (crypto_kx_client_session_keys(keys.receive.data(), keys.send.data(), client.public_key.data(),
                                      client.secret_key.data(), service.data()) != 0)
        return std::nullopt;
    return keys;
}

std::optional<SessionKeys> service_session_keys(const KxKeyPair& service, const KxPublicKey& client) {
    SessionKeys keys;
    // The service uses the server variant, which swaps the directions, so its receive key equals
    // the client's send key.
    if (crypto_kx_server_session_keys(keys.receive.data(), keys.send.data(), service.public_key.data(),
                                      service.secret_key.data(), client.data()) != 0)
        return std::nullopt;
    return keys;
}

// ---- Tickets ----

Ticket new_ticket(OnlineId subject, uint64_t issued, const RandomSource& random) {
    std::array<uint8_t, sizeof(uint64_t)> id{};
    random(id);
    return {GetLittleEndian(id.data(), id.size()), subject, issued};
}

TicketBytes sign_ticket(const Ticket& ticket, const SecretKey& subject_key) {
    TicketBytes bytes{};
    PutLittleEndian(&bytes[kTicketVersionAt], kTicketVersion, sizeof(uint16_t));
    PutLittleEndian(&bytes[kTicketSizeAt], kTicketBytes, sizeof(uint16_t));
    PutLittleEndian(&bytes[kTicketZeroAt], 0, sizeof(uint32_t));
    PutLittleEndian(&bytes[kTicketIdAt], ticket.id, sizeof(uint64_t));
    PutLittleEndian(&bytes[kTicketSubjectAt], ticket.subject, sizeof(uint64_t));
    PutLittleEndian(&bytes[kTicketIssuedAt], ticket.issued, sizeof(uint64_t));
    // Signing comes last because it covers the 32 bytes written above, header included.
    crypto_sign_detached(&bytes[kTicketSignatureAt], nullptr, bytes.data(), kTicketSignedBytes, subject_key.data());
    return bytes;
}

std::optional<Ticket> read_ticket(std::span<const uint8_t> bytes) {
    // The length is settled first, since the field reads below index without checks of their own.
    if (bytes.size() != kTicketBytes) return std::nullopt;
    if (GetLittleEndian(&bytes[kTicketVersionAt], sizeof(uint16_t)) != kTicketVersion ||
        GetLittleEndian(&bytes[kTicketSizeAt], sizeof(uint16_t)) != kTicketBytes ||
        GetLittleEndian(&bytes[kTicketZeroAt], sizeof(uint32_t)) != 0)
        return std::nullopt;
    return Ticket{GetLittleEndian(&bytes[kTicketIdAt], sizeof(uint64_t)),
                  GetLittleEndian(&bytes[kTicketSubjectAt], sizeof(uint64_t)),
                  GetLittleEndian(&bytes[kTicketIssuedAt], sizeof(uint64_t))};
}

bool ticket_signed_by(std::span<const uint8_t> bytes, const PublicKey& subject_key) {
    // Only length and signature are judged here; the version, size and zero fields are left to
    // read_ticket.
    if (bytes.size() != kTicketBytes) return false;
    return crypto_sign_verify_detached(&bytes[kTicketSignatureAt], bytes.data(), kTicketSignedBytes,
                                       subject_key.data()) == 0;
}

bool ticket_in_date(uint64_t issued, uint64_t now) {
    // The times are unsigned, so the larger must come first in the subtraction. With now = 1000,
    // issued times from 400 to 1060 pass, while 399 and 1061 do not.
    if (issued > now) return issued - now <= kTicketMaxAheadSeconds;
    return now - issued <= kTicketMaxAgeSeconds;
}

// ---- Comparison ----

bool same_bytes(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    // The sizes are compared first because sodium_memcmp takes a single length for both. Two empty
    // spans are equal.
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace shim::online
