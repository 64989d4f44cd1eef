// One fuzzing step over the checks of a downloaded shared replay, shared by the seeded test and
// the libFuzzer target, and the valid files the seeds start from.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace replay_download_fuzz {

// An upload file: a header of `headerSize` bytes (the save time at its place when the header
// reaches past it), a valid body, then the bytes the store's replay file has after the body,
// patterned so that they can be told apart.
std::vector<uint8_t> MakeUploadFile(uint32_t headerSize, uint64_t saveTime);

// Checks the bytes and answers the first broken promise: a file taken must have had a sound
// header, a whole body that passes the validity test, and must come out as its save time (0 for a
// short header) followed by everything from the body on. Empty when none is broken.
std::string CheckOnce(std::span<const uint8_t> bytes);

// `rounds` seeded mutations of valid files (damaged header words, flipped bits, cut lengths),
// each checked; the first broken promise, or empty.
std::string RunSeeded(uint32_t seed, int rounds);

}  // namespace replay_download_fuzz
