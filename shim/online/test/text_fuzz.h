// Fuzzing steps over the readers of the online text files, shared by the seeded mutation test and
// the libFuzzer targets: each reads the bytes as its file and checks the promises its answer makes.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace text_fuzz {

struct Outcome {
    bool accepted = false;  // read without a problem
    std::string broken;     // the first broken promise; empty when none
};

// `account.txt` of the account "player": an accepted file has a user id and a whole key pair.
Outcome AccountFile(std::span<const uint8_t> bytes);
// `friends.txt`: only valid, distinct names, at most 64, every warning with its file and line.
Outcome FriendsFile(std::span<const uint8_t> bytes);
// The boards definition file: valid, distinct names, at most 256 boards, or a message.
Outcome BoardDefsFile(std::span<const uint8_t> bytes);
// `records.txt`: valid names, at most 256 of each kind, or a message; what is read is written back
// as a file that reads the same.
Outcome RecordsFile(std::span<const uint8_t> bytes);

}  // namespace text_fuzz
