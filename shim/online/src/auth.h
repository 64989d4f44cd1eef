// Sign-in and ticket crypto, as pure functions over bytes. Sign-in: the client proves its account
// key by signing the service's nonce, and both sides derive session keys from ephemeral key-exchange
// pairs carried in the challenge and the proof. Tickets: 96 bytes that a user signs with its account
// key, so that a peer can have the service check who it is talking to.
//
// Ticket layout (little-endian): 0 u16 version 1; 2 u16 size 96; 4 u32 zero; 8 u64 ticket id;
// 16 u64 subject user; 24 u64 issued (server seconds); 32 Ed25519 signature over bytes 0..31.
//
// Every random value comes from the RandomSource handed in. The crypto library must have been
// started (sodium_init) before any of these runs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "random_source.h"
#include "shim/online/types.h"

namespace shim::online {

inline constexpr size_t kNonceBytes = 32;
inline constexpr size_t kPublicKeyBytes = 32;    // an account's Ed25519 public key
inline constexpr size_t kSecretKeyBytes = 64;    // an account's Ed25519 secret key (holds the public key)
inline constexpr size_t kSignatureBytes = 64;    // Ed25519
inline constexpr size_t kKxPublicKeyBytes = 32;  // key exchange
inline constexpr size_t kKxSecretKeyBytes = 32;
inline constexpr size_t kSessionKeyBytes = 32;
inline constexpr size_t kTicketBytes = 96;
inline constexpr uint16_t kTicketVersion = 1;
// A ticket is accepted from this old to this far ahead of the service's clock, in seconds.
inline constexpr uint64_t kTicketMaxAgeSeconds = 600;
inline constexpr uint64_t kTicketMaxAheadSeconds = 60;

using Nonce = std::array<uint8_t, kNonceBytes>;
using PublicKey = std::array<uint8_t, kPublicKeyBytes>;
using SecretKey = std::array<uint8_t, kSecretKeyBytes>;
using Signature = std::array<uint8_t, kSignatureBytes>;
using KxPublicKey = std::array<uint8_t, kKxPublicKeyBytes>;
using SessionKey = std::array<uint8_t, kSessionKeyBytes>;
using TicketBytes = std::array<uint8_t, kTicketBytes>;

// An ephemeral key-exchange pair, made for one sign-in.
struct KxKeyPair {
    KxPublicKey public_key{};
    std::array<uint8_t, kKxSecretKeyBytes> secret_key{};
};

// The keys of one session: what one side sends with is what the other receives with.
struct SessionKeys {
    SessionKey receive{};
    SessionKey send{};
};

// What a ticket says, without its signature.
struct Ticket {
    uint64_t id = 0;
    OnlineId subject = 0;
    uint64_t issued = 0;  // server seconds
};

// ---- Sign-in ----

Nonce make_nonce(const RandomSource& random);

// The public half of an account's secret key.
PublicKey public_key_of(const SecretKey& secret_key);

// The proof: a signature over "gravnor sign-in 1" ‖ service nonce ‖ client nonce ‖ user (u64 LE).
Signature sign_in_proof(const SecretKey& account_key, const Nonce& service_nonce, const Nonce& client_nonce,
                        OnlineId user);
bool check_sign_in_proof(const PublicKey& account_key, const Signature& proof, const Nonce& service_nonce,
                         const Nonce& client_nonce, OnlineId user);

KxKeyPair make_kx_key_pair(const RandomSource& random);
// Each side's keys from its own pair and the other's public key; empty when the other's public
// key is unusable.
std::optional<SessionKeys> client_session_keys(const KxKeyPair& client, const KxPublicKey& service);
std::optional<SessionKeys> service_session_keys(const KxKeyPair& service, const KxPublicKey& client);

// ---- Tickets ----

// A ticket with a fresh random id.
Ticket new_ticket(OnlineId subject, uint64_t issued, const RandomSource& random);
TicketBytes sign_ticket(const Ticket& ticket, const SecretKey& subject_key);
// What the bytes say when they have a ticket's size and header; the signature is not checked.
std::optional<Ticket> read_ticket(std::span<const uint8_t> bytes);
// Whether the bytes are a ticket signed with the secret half of `subject_key`.
bool ticket_signed_by(std::span<const uint8_t> bytes, const PublicKey& subject_key);
// Whether a ticket issued at `issued` is neither too old nor too far ahead at `now` (seconds).
bool ticket_in_date(uint64_t issued, uint64_t now);

// ---- Comparison ----

// Equal sizes and equal bytes, in a time that does not depend on where they differ.
bool same_bytes(std::span<const uint8_t> a, std::span<const uint8_t> b);

}  // namespace shim::online
