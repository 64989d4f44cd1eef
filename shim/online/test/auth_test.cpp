// Sign-in proofs, session keys and tickets, checked against libsodium directly: the signed bytes
// are rebuilt here by hand, so a change of layout shows, and one flipped bit anywhere must fail.
#include <gtest/gtest.h>

#include <sodium.h>

#include <string>
#include <vector>

#include "auth.h"
#include "seeded_keys.h"

namespace shim::online {
namespace {

// The four low bytes all differ, so a field written in the wrong byte order cannot match the bytes
// the tests build by hand.
constexpr OnlineId kUser = make_user_id(0x01020304);

using test_keys::KeyPair;

class Crypto : public ::testing::Test {
protected:
    // `sodium_init` gives 0 the first time, 1 when the library is already set up and -1 on
    // failure, so both 0 and 1 pass. It has to run before any test here calls libsodium.
    static void SetUpTestSuite() { ASSERT_GE(sodium_init(), 0); }

    // Takes the low `width` bytes, lowest first: 96 in 2 bytes gives 0x60, 0x00. `width` must not
    // exceed 8, since shifting a 64-bit value by 64 or more is undefined.
    static std::vector<uint8_t> LittleEndian(uint64_t value, size_t width) {
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i < width; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
        return bytes;
    }

    // GoogleTest builds a new fixture for each test, so the draws restart from the same seed and a
    // failure repeats whatever tests ran before it.
    RandomSource random_ = seeded_random_source(59);
    KeyPair alice_ = test_keys::SeededKeys(1);
    KeyPair bob_ = test_keys::SeededKeys(2);
};

TEST_F(Crypto, SignInProofSignsTheLabelledMessageAndAnyFlippedBitFails) {
    const Nonce service = make_nonce(random_);
    const Nonce client = make_nonce(random_);
    const Signature proof = sign_in_proof(alice_.secret_key, service, client, kUser);
    EXPECT_TRUE(check_sign_in_proof(alice_.public_key, proof, service, client, kUser));

    // The signed bytes are the 17 label characters without a terminating zero, the service's
    // nonce, the client's nonce, then the user id in 8 bytes.
    std::vector<uint8_t> message;
    for (char c : std::string("gravnor sign-in 1")) message.push_back(static_cast<uint8_t>(c));
    message.insert(message.end(), service.begin(), service.end());
    message.insert(message.end(), client.begin(), client.end());
    for (uint8_t b : LittleEndian(kUser, 8)) message.push_back(b);
    // An assertion, because the loop below proves nothing unless the unflipped message verifies:
    // with a wrong layout every flipped copy would fail too.
    ASSERT_EQ(crypto_sign_verify_detached(proof.data(), message.data(), message.size(), alice_.public_key.data()), 0);
    for (size_t i = 0; i < message.size(); ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            std::vector<uint8_t> flipped = message;
            flipped[i] ^= static_cast<uint8_t>(1 << bit);
            EXPECT_NE(
                crypto_sign_verify_detached(proof.data(), flipped.data(), flipped.size(), alice_.public_key.data()), 0)
                << "message byte " << i << " bit " << bit;
        }
    }
    // The message flips above go straight to libsodium, as `check_sign_in_proof` takes the parts
    // and not the joined bytes. Signature flips can go through the function itself.
    for (size_t i = 0; i < proof.size(); ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            Signature flipped = proof;
            flipped[i] ^= static_cast<uint8_t>(1 << bit);
            EXPECT_FALSE(check_sign_in_proof(alice_.public_key, flipped, service, client, kUser))
                << "signature byte " << i << " bit " << bit;
        }
    }
}

TEST_F(Crypto, SignInProofFailsForAnotherKeyUserOrNonce) {
    const Nonce service = make_nonce(random_);
    const Nonce client = make_nonce(random_);
    const Signature proof = sign_in_proof(alice_.secret_key, service, client, kUser);
    EXPECT_TRUE(check_sign_in_proof(public_key_of(alice_.secret_key), proof, service, client, kUser));
    EXPECT_FALSE(check_sign_in_proof(bob_.public_key, proof, service, client, kUser));
    // This id differs from `kUser` in its lowest bit only.
    EXPECT_FALSE(check_sign_in_proof(alice_.public_key, proof, service, client, make_user_id(0x01020305)));
    // The same two values in the other order: each nonce is bound to its side.
    EXPECT_FALSE(check_sign_in_proof(alice_.public_key, proof, client, service, kUser)) << "nonces swapped";
}

TEST_F(Crypto, SessionKeysAgreeAcrossSidesAndDifferPerSession) {
    std::vector<SessionKey> seen;
    for (int session = 0; session < 2; ++session) {
        const KxKeyPair client = make_kx_key_pair(random_);
        const KxKeyPair service = make_kx_key_pair(random_);
        const auto client_keys = client_session_keys(client, service.public_key);
        const auto service_keys = service_session_keys(service, client.public_key);
        // Both results are optional and are dereferenced below, so the test stops here if either
        // side got no keys.
        ASSERT_TRUE(client_keys && service_keys);
        // Keys are named from each side's own view, so one side's send key is the other's receive
        // key, while the two directions never share one.
        EXPECT_EQ(client_keys->send, service_keys->receive);
        EXPECT_EQ(client_keys->receive, service_keys->send);
        EXPECT_NE(client_keys->send, client_keys->receive);
        seen.push_back(client_keys->send);
    }
    EXPECT_NE(seen[0], seen[1]);

    // A public key of a small-order point gives no keys rather than guessable ones.
    const KxKeyPair client = make_kx_key_pair(random_);
    EXPECT_FALSE(client_session_keys(client, KxPublicKey{}));
    EXPECT_FALSE(service_session_keys(client, KxPublicKey{}));
}

TEST_F(Crypto, TicketLayoutAndSignatureAndAnyFlippedBitFails) {
    const Ticket ticket = new_ticket(kUser, 1'700'000'000, random_);
    const TicketBytes bytes = sign_ticket(ticket, alice_.secret_key);

    // The header is version (2 bytes), total size (2), a zero word (4), ticket id, user id and
    // issue time (8 each): 32 bytes. The 64-byte signature follows, which makes the 96 in the size
    // field.
    std::vector<uint8_t> header = LittleEndian(1, 2);
    for (auto [value, width] :
         {std::pair<uint64_t, size_t>{96, 2}, {0, 4}, {ticket.id, 8}, {kUser, 8}, {1'700'000'000, 8}}) {
        for (uint8_t b : LittleEndian(value, width)) header.push_back(b);
    }
    ASSERT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 32), header);
    // The signature starts at byte 32 and covers just the 32 bytes before it.
    EXPECT_EQ(crypto_sign_verify_detached(&bytes[32], bytes.data(), 32, alice_.public_key.data()), 0);

    // `read_ticket` takes no key, so a successful read says nothing about who signed; that is the
    // separate question `ticket_signed_by` answers.
    const auto read = read_ticket(bytes);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->id, ticket.id);
    EXPECT_EQ(read->subject, kUser);
    EXPECT_EQ(read->issued, 1'700'000'000u);
    EXPECT_TRUE(ticket_signed_by(bytes, alice_.public_key));
    EXPECT_FALSE(ticket_signed_by(bytes, bob_.public_key));

    for (size_t i = 0; i < bytes.size(); ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            TicketBytes flipped = bytes;
            flipped[i] ^= static_cast<uint8_t>(1 << bit);
            EXPECT_FALSE(ticket_signed_by(flipped, alice_.public_key)) << "byte " << i << " bit " << bit;
        }
    }
}

TEST_F(Crypto, TicketsWithoutTheSizeOrHeaderAreNotRead) {
    const TicketBytes good = sign_ticket(new_ticket(kUser, 5, random_), alice_.secret_key);
    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
    };
    for (const Case& c : {Case{"version 2", 0, 2}, Case{"version high byte", 1, 1}, Case{"size 97", 2, 97},
                          Case{"zero word", 4, 1}, Case{"zero word top", 7, 0x80}}) {
        // Each case changes one byte of a fresh good copy, so a refusal can only come from that
        // byte. Setting byte 1 to 1, for example, turns version 1 into 257.
        TicketBytes bad = good;
        bad[c.at] = c.value;
        EXPECT_FALSE(read_ticket(bad)) << c.what;
    }
    std::vector<uint8_t> longer(good.begin(), good.end());
    longer.push_back(0);
    EXPECT_FALSE(read_ticket(longer));
    EXPECT_FALSE(ticket_signed_by(longer, alice_.public_key));
    // A view of the first 95 bytes, not a copy, so `good` must outlive it.
    const std::span<const uint8_t> shorter(good.data(), good.size() - 1);
    EXPECT_FALSE(read_ticket(shorter));
    EXPECT_FALSE(ticket_signed_by(shorter, alice_.public_key));
    EXPECT_FALSE(read_ticket({}));
}

// Both limits are inclusive. `ticket_in_date` works on two plain numbers, so this test needs
// neither the fixture nor libsodium.
TEST(TicketAge, AcceptedFromTenMinutesOldToOneMinuteAhead) {
    constexpr uint64_t kNow = 1'700'000'000;
    struct Case {
        const char* what;
        uint64_t issued, now;
        bool in_date;
    };
    // The last two cases guard against unsigned wraparound: 0 - UINT64_MAX is 1, so a bare
    // subtraction would take such a ticket for one second old, or one second ahead, and accept it.
    for (const Case& c : {Case{"now", kNow, kNow, true}, Case{"600 s old", kNow - 600, kNow, true},
                          Case{"601 s old", kNow - 601, kNow, false}, Case{"60 s ahead", kNow + 60, kNow, true},
                          Case{"61 s ahead", kNow + 61, kNow, false}, Case{"issued at 0", 0, kNow, false},
                          Case{"issued at the end of time", UINT64_MAX, 0, false},
                          Case{"checked at the end of time", 0, UINT64_MAX, false}}) {
        EXPECT_EQ(ticket_in_date(c.issued, c.now), c.in_date) << c.what;
    }
}

TEST_F(Crypto, SeededSourcesReplayAndSameBytesComparesWholeSpans) {
    // `first` and `second` must be drawn from in step, the same calls in the same order, or the
    // comparisons below stop matching.
    RandomSource first = seeded_random_source(7), second = seeded_random_source(7), other = seeded_random_source(8);
    const Nonce a = make_nonce(first);
    EXPECT_EQ(a, make_nonce(second));
    EXPECT_NE(a, make_nonce(other));
    EXPECT_EQ(new_ticket(kUser, 0, first).id, new_ticket(kUser, 0, second).id);
    EXPECT_EQ(make_kx_key_pair(first).public_key, make_kx_key_pair(second).public_key);
    // Comes after the paired draws because it advances `first` alone.
    EXPECT_NE(make_nonce(first), a) << "each draw moves on";

    // The arrays differ in their last byte only, so a comparison that stopped short would call
    // them equal.
    const uint8_t x[] = {1, 2, 3}, y[] = {1, 2, 4};
    EXPECT_TRUE(same_bytes(x, x));
    EXPECT_FALSE(same_bytes(x, y));
    // The shorter span matches as far as it goes; the lengths 3 and 2 alone make them differ.
    EXPECT_FALSE(same_bytes(x, std::span<const uint8_t>(x, 2)));
    EXPECT_TRUE(same_bytes({}, {}));
}

}  // namespace
}  // namespace shim::online
