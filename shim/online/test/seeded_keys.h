// Account keys for tests, each made from one seed byte so that the test knows every account's key.
#pragma once

#include <sodium.h>

#include <cstdint>
#include <cstring>

#include "auth.h"

namespace shim::online::test_keys {

struct KeyPair {
    PublicKey public_key{};
    SecretKey secret_key{};
};

// The Ed25519 key pair whose seed is the byte repeated.
inline KeyPair SeededKeys(uint8_t seed_byte) {
    unsigned char seed[crypto_sign_SEEDBYTES];
    std::memset(seed, seed_byte, sizeof seed);
    KeyPair keys;
    crypto_sign_seed_keypair(keys.public_key.data(), keys.secret_key.data(), seed);
    return keys;
}

}  // namespace shim::online::test_keys
