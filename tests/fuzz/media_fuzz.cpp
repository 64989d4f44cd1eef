// The media readers' fuzzing steps.
#include "media_fuzz.h"

#include <jpeglib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "assets/data_files.h"
#include "base/png_codec.h"
#include "snd/bank_format.h"
#include "uikit/codecs.h"
#include "voice.h"

namespace media_fuzz {
namespace {

// The largest picture the texture reader's step reads the pixels of (the header alone is read of
// larger ones): the game reads bigger, but a fuzzer's input must stay quick.
constexpr uint64_t kMaxReadPixels = uint64_t{1024} * 1024;
// The longest sound decoded: a minute at the sound kit's rate.
constexpr uint32_t kMaxVorbisFrames = 48000 * 60;

// A refusal must give a reason of one line.
Outcome Refused(const std::string& why, const char* reader) {
    Outcome outcome;
    if (why.empty() || why.find('\n') != std::string::npos)
        outcome.broken = std::string(reader) + " refused without a one-line reason: \"" + why + "\"";
    return outcome;
}

// A decoded picture must hold its sides' worth of pixels, within the kit's limits.
Outcome Decoded(const uikit::DecodedImage& image, int bytesPerPixel, const char* reader) {
    Outcome outcome{.loaded = true, .broken = {}};
    if (image.w < 1 || image.h < 1 || image.w > uikit::kMaxImageSide || image.h > uikit::kMaxImageSide)
        outcome.broken = std::string(reader) + " answered sides out of range";
    else if (image.pixels.size() != size_t(image.w) * size_t(image.h) * size_t(bytesPerPixel))
        outcome.broken = std::string(reader) + " answered pixels that do not fill its sides";
    return outcome;
}

int BytesPerPixel(uikit::ImageFormat format) { return format == uikit::ImageFormat::rgba32 ? 4 : 3; }

}  // namespace

Outcome PngImage(std::span<const uint8_t> bytes) {
    uikit::DecodedImage image;
    std::string error;
    Outcome kit = uikit::make_png_decoder()->decode(bytes.data(), bytes.size(), image, error)
                      ? Decoded(image, BytesPerPixel(image.format), "the kit's PNG decoder")
                      : Refused(error, "the kit's PNG decoder");
    if (!kit.broken.empty()) return kit;

    vorlin::VrPngReader reader;
    if (!reader.OpenMemory(bytes)) return Refused(reader.Error(), "the texture PNG reader");
    const vorlin::PngHeader& header = reader.Header();
    if (uint64_t{header.width} * header.height > kMaxReadPixels) return kit;
    std::vector<uint8_t> pixels(size_t{header.width} * header.height * 4);
    if (!reader.ReadPixels(vorlin::PngPixelFormat::kRgba, pixels.data()))
        return Refused(reader.Error(), "the texture PNG reader");
    return {.loaded = true, .broken = {}};
}

Outcome JpegImage(std::span<const uint8_t> bytes) {
    uikit::DecodedImage image;
    std::string error;
    if (!uikit::make_jpeg_decoder()->decode(bytes.data(), bytes.size(), image, error))
        return Refused(error, "the kit's JPEG decoder");
    return Decoded(image, 3, "the kit's JPEG decoder");
}

Outcome OggVorbis(std::span<const uint8_t> bytes) {
    snd::bank::DecodedMedia media;
    std::string why;
    if (!snd::bank::decode_vorbis(bytes, kMaxVorbisFrames, media, why)) return Refused(why, "the Vorbis decoder");
    Outcome outcome{.loaded = true, .broken = {}};
    if (media.channels == 0 || media.frames > kMaxVorbisFrames ||
        media.samples.size() != size_t{media.frames} * media.channels)
        outcome.broken = "the Vorbis decoder answered samples that do not match its frames";
    return outcome;
}

// The reader takes a path: the bytes go to a file of this process's own first.
Outcome VoiceWav(std::span<const uint8_t> bytes) {
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("gravnor-voice-fuzz-" + std::to_string(::getpid()) + ".wav");
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::vector<int16_t> samples;
    std::string why;
    const bool read = shim::online::read_voice_file(path, &samples, &why);
    std::filesystem::remove(path);
    if (!read) return Refused(why, "the voice reader");
    Outcome outcome{.loaded = true, .broken = {}};
    if (samples.size() * sizeof(int16_t) > bytes.size()) outcome.broken = "the voice reader made up samples";
    return outcome;
}

namespace {

// A well-formed JPEG picture of a few blocks.
std::string MadeJpeg() {
    constexpr int kSide = 24;
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = kSide;
    info.image_height = kSide;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(kSide * 3);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide * 3; ++x) row[size_t(x)] = static_cast<uint8_t>(x * 7 + y * 13);
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string bytes(reinterpret_cast<const char*>(out), size);
    std::free(out);
    return bytes;
}

// A well-formed voice source: 10 ms of 16-bit mono PCM at the voice's rate.
std::string MadeVoiceWav() {
    constexpr uint32_t kSamples = 441;
    std::string bytes;
    const auto word = [&](uint32_t value, int size) {
        for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
    };
    const auto id = [&](const char* text) { bytes.append(text, 4); };
    id("RIFF");
    word(36 + kSamples * 2, 4);
    id("WAVE");
    id("fmt ");
    word(16, 4);
    word(1, 2);  // PCM
    word(1, 2);  // mono
    word(shim::online::kVoiceSampleRate, 4);
    word(shim::online::kVoiceSampleRate * 2, 4);
    word(2, 2);
    word(16, 2);
    id("data");
    word(kSamples * 2, 4);
    for (uint32_t i = 0; i < kSamples; ++i) word(static_cast<uint16_t>(static_cast<int16_t>((i % 50) * 600 - 15000)), 2);
    return bytes;
}

// The built data folder's files with that extension, their masks removed.
std::vector<reader_fuzz::Seed> DataFiles(const char* extension) {
    namespace fs = std::filesystem;
    std::vector<reader_fuzz::Seed> seeds;
    for (const auto& entry : fs::recursive_directory_iterator(GRAVNOR_DATA_DIR)) {
        if (!entry.is_regular_file() || entry.path().extension() != extension) continue;
        const std::string name = fs::relative(entry.path(), GRAVNOR_DATA_DIR).generic_string();
        std::ifstream file(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        application::UnmaskDataFile(name, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
        std::string seedName = name;
        std::replace(seedName.begin(), seedName.end(), '/', '_');
        seeds.push_back({seedName, std::move(bytes)});
    }
    std::sort(seeds.begin(), seeds.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return seeds;
}

}  // namespace

std::vector<reader_fuzz::Seed> MediaSeeds(std::string_view step) {
    if (step == "png_image") return DataFiles(".png");
    if (step == "ogg_vorbis") return DataFiles(".ogg");
    if (step == "jpeg_image") return {{"made.jpg", MadeJpeg()}};
    if (step == "voice_wav") return {{"made.wav", MadeVoiceWav()}};
    return {};
}

}  // namespace media_fuzz
