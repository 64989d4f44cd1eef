// The fuzzing step over the checks of a downloaded shared replay, its seeded mutations, and the
// valid upload files they start from.
#include "replay_download_fuzz.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <random>

#include "online/steam_replay_download.h"
#include "replay_sample.h"
#include "save/contents_storage.h"
#include "save/replay_manager.h"

namespace replay_download_fuzz {

using application::ReplayBody;

namespace {

// What the store's replay file holds after a body in an upload file with a full header.
constexpr size_t kAfterBody =
    application::ContentsStorage::kReplayBytes - application::kReplayUploadHeaderBytes - application::kReplayBodyBytes;

// Copies rather than casts, so `at` may be unaligned. There is no bounds check: callers make sure
// four bytes exist there.
uint32_t Word(std::span<const uint8_t> bytes, size_t at) {
    uint32_t word = 0;
    std::memcpy(&word, bytes.data() + at, sizeof word);
    return word;
}

}  // namespace

std::vector<uint8_t> MakeUploadFile(uint32_t headerSize, uint64_t saveTime) {
    std::vector<uint8_t> file(headerSize + application::kReplayBodyBytes + kAfterBody, 0);
    const uint32_t words[] = {headerSize, 0, static_cast<uint32_t>(application::kReplayBodyBytes)};
    // The copy stops at the header's end, so a header under 12 bytes gets only the part of the
    // words that fits.
    std::memcpy(file.data(), words, std::min<size_t>(sizeof words, headerSize));
    if (headerSize >= application::kReplayUploadSaveTimeOffset + sizeof saveTime)
        std::memcpy(file.data() + application::kReplayUploadSaveTimeOffset, &saveTime, sizeof saveTime);
    auto body = std::make_unique<ReplayBody>();
    gravnor_test::MakeValidReplayBody(*body);
    std::memcpy(file.data() + headerSize, body.get(), sizeof(ReplayBody));
    // The pattern runs 1, 8, 15 and so on, repeating only after 256 bytes, so a shifted tail shows
    // up in a comparison.
    for (size_t i = 0; i < kAfterBody; ++i)
        file[headerSize + application::kReplayBodyBytes + i] = static_cast<uint8_t>(i * 7 + 1);
    return file;
}

std::string CheckOnce(std::span<const uint8_t> bytes) {
    const std::optional<std::vector<uint8_t>> data = application::CheckDownloadedReplay(bytes);
    // A refusal breaks no promise here, even for a valid file; the table of cases in
    // replay_share_test.cpp covers what must be taken.
    if (!data) return {};
    const size_t size = bytes.size();
    // Has to come before the word reads below, which rely on the file being long enough.
    if (size < application::kReplayUploadMinimumBytes) return "a file shorter than a header was taken";
    const uint32_t header = Word(bytes, 0);
    // Keeping the header within the file also keeps `size - header` below from wrapping.
    if (header < application::kReplayUploadMinimumBytes || header > size) return "a header size outside the file";
    if (Word(bytes, 4) != 0 || Word(bytes, 8) != static_cast<uint32_t>(application::kReplayBodyBytes))
        return "a wrong header word was taken";
    if (size < header + static_cast<size_t>(application::kReplayBodyBytes)) return "a body cut short was taken";
    // Equal sizes here make the reads of `data` below safe to bound by the file: eight bytes of
    // save time, then `size - header` bytes.
    if (data->size() != sizeof(uint64_t) + size - header) return "the data is not the save time and the rest";
    // Stays 0 for a header shorter than the full one, whatever bytes lie at the save time's
    // offset.
    uint64_t saveTime = 0;
    if (header >= application::kReplayUploadHeaderBytes)
        std::memcpy(&saveTime, bytes.data() + application::kReplayUploadSaveTimeOffset, sizeof saveTime);
    if (std::memcmp(data->data(), &saveTime, sizeof saveTime) != 0) return "the wrong save time";
    if (!std::equal(data->begin() + sizeof saveTime, data->end(), bytes.begin() + header))
        return "the body and what follows differ from the file's";
    // The body may start at an odd offset, such as after a 47-byte header, so it is copied into an
    // aligned object before its members are read.
    auto body = std::make_unique<ReplayBody>();
    std::memcpy(body.get(), bytes.data() + header, sizeof(ReplayBody));
    if (application::ReplayManager::FindInvalidity(*body)) return "an invalid body was taken";
    return {};
}

// Damages a copy of one of the valid files in one of several ways.
std::string RunSeeded(uint32_t seed, int rounds) {
    static constexpr uint32_t kEdgeWords[] = {0,  1,       31,      32,      47,         48,
                                              49, 730'491, 730'492, 733'184, 0x7FFFFFFF, 0xFFFFFFFF};
    // The 40-byte header has room for the save time 99 but is shorter than the full 48, so a taken
    // copy must still come out with 0.
    const std::vector<uint8_t> seeds[] = {MakeUploadFile(48, 0x0102030405060708ull), MakeUploadFile(32, 0),
                                          MakeUploadFile(40, 99)};
    // The generator's sequence is fixed by the standard and used through plain remainders, so a
    // seed gives the same mutations everywhere.
    std::mt19937 random(seed);
    for (int round = 0; round < rounds; ++round) {
        std::vector<uint8_t> bytes = seeds[random() % std::size(seeds)];
        // Read before the damage, so the later cases still know where the body really starts.
        const uint32_t header = Word(bytes, 0);
        switch (random() % 4) {
            case 0: {  // a header word at an edge value
                const uint32_t word = kEdgeWords[random() % std::size(kEdgeWords)];
                std::memcpy(bytes.data() + 4 * (random() % 3), &word, sizeof word);
                break;
            }
            case 1:  // a flipped bit in the header
                // The range passes the header's end: with a 32-byte header, offsets 32 to 63 hit
                // the body.
                bytes[random() % 64] ^= static_cast<uint8_t>(1u << (random() % 8));
                break;
            case 2: {  // a flipped bit in the body's members and first rounds
                const size_t at = header + random() % 2048;
                bytes[at] ^= static_cast<uint8_t>(1u << (random() % 8));
                break;
            }
            default:  // cut around the body's end, or anywhere
                // The first choice gives lengths from two bytes short of the body's end to one
                // past it; the second always shortens the file, possibly to nothing.
                bytes.resize(random() % 2 ? header + application::kReplayBodyBytes - 2 + random() % 4
                                          : random() % bytes.size());
                break;
        }
        // The round number with the seed is enough to repeat a failure.
        if (std::string broken = CheckOnce(bytes); !broken.empty())
            return broken + " (round " + std::to_string(round) + ")";
    }
    return {};
}

}  // namespace replay_download_fuzz
