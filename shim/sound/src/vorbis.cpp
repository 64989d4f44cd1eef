// Vorbis decoding with libvorbisfile: whole in-memory Ogg files decoded at bank load into float
// samples, and the codec tokens the program registers.
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "snd/bank_format.h"
#include "snd/snd.h"

namespace snd {

struct CodecPart {
    const char* name;
};

namespace {

constexpr CodecPart kFileSource{"vorbis file source"};
constexpr CodecPart kBankSource{"vorbis bank source"};

// Reads from a span of bytes, as libvorbisfile's callbacks ask.
struct MemoryReader {
    std::span<const uint8_t> bytes;
    size_t position = 0;
};

size_t ReadBytes(void* out, size_t size, size_t count, void* source) {
    auto* reader = static_cast<MemoryReader*>(source);
    const size_t wanted = size * count;
    const size_t left = reader->bytes.size() - reader->position;
    const size_t got = std::min(wanted, left);
    if (got > 0) std::memcpy(out, reader->bytes.data() + reader->position, got);
    reader->position += got;
    return size == 0 ? 0 : got / size;
}

// Frames decoded per call into libvorbisfile.
constexpr int kChunkFrames = 4096;

}  // namespace

CodecSource vorbis_file_source() { return &kFileSource; }
CodecSource vorbis_bank_source() { return &kBankSource; }

namespace bank {

// Decodes the whole file; any damage, a change of rate or channels, or more than max_frames
// answers false with the reason.
bool decode_vorbis(std::span<const uint8_t> ogg, uint32_t max_frames, DecodedMedia& out, std::string& why) {
    out = {};
    MemoryReader reader{ogg, 0};
    // Read as a stream, without seeking: a damaged file that fails to open while the library
    // seeks through it leaks the library's memory, and a stream needs no seeking to decode.
    const ov_callbacks callbacks{ReadBytes, nullptr, nullptr, nullptr};
    OggVorbis_File file;
    if (ov_open_callbacks(&reader, &file, nullptr, 0, callbacks) != 0) {
        why = "not an Ogg Vorbis stream";
        return false;
    }
    const vorbis_info* info = ov_info(&file, -1);
    const int channels = info ? info->channels : 0;
    const long rate = info ? info->rate : 0;
    bool ok = channels >= 1 && channels <= 2 && rate > 0;
    if (!ok) why = "unsupported channel count";
    out.rate = static_cast<uint32_t>(rate);
    out.channels = static_cast<uint8_t>(channels);
    int section = 0;
    while (ok) {
        float** pcm = nullptr;
        const long frames = ov_read_float(&file, &pcm, kChunkFrames, &section);
        if (frames == 0) break;
        if (frames < 0) {
            why = "damaged Vorbis data";
            ok = false;
            break;
        }
        const vorbis_info* now = ov_info(&file, section);
        if (!now || now->channels != channels || now->rate != rate) {
            why = "rate or channels change inside the stream";
            ok = false;
            break;
        }
        if (static_cast<uint64_t>(out.frames) + static_cast<uint64_t>(frames) > max_frames) {
            why = "longer than the limit";
            ok = false;
            break;
        }
        for (long f = 0; f < frames; ++f) {
            for (int c = 0; c < channels; ++c) out.samples.push_back(pcm[c][f]);
        }
        out.frames += static_cast<uint32_t>(frames);
    }
    ov_clear(&file);
    if (!ok) out = {};
    return ok;
}

}  // namespace bank
}  // namespace snd
