// libFuzzer entry over the sound kit's bank reader (built with clang and -DGRAVNOR_FUZZ=ON). The
// input's size and CRC fields are mended first, so the fuzzer reaches past the header into the
// records; the bank is read under the id its header names. Any input must read or fail with one
// line; a bank that reads must write and read again. A crash, hang or runaway allocation is what
// the fuzzer looks for.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "snd/bank_format.h"

namespace bank = snd::bank;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > bank::max_file_bytes) return 0;
    std::vector<uint8_t> bytes(data, data + size);
    snd::Id file_id = 0;
    if (bytes.size() >= bank::header_bytes) {
        const uint32_t file_bytes = static_cast<uint32_t>(bytes.size());
        std::memcpy(bytes.data() + 16, &file_bytes, sizeof file_bytes);
        bank::refresh_crc(bytes);
        std::memcpy(&file_id, bytes.data() + 8, sizeof file_id);
    }
    bank::Bank read;
    std::string error;
    const snd::Result result = bank::read_bank("", file_id, bytes, read, error);
    if (result == snd::Result::ok) {
        bank::Bank again;
        if (bank::read_bank("", file_id, bank::write_bank(read), again, error) != snd::Result::ok) std::abort();
    } else if (result != snd::Result::bad_data || error.empty() || error.find('\n') != std::string::npos) {
        std::abort();
    }
    return 0;
}
