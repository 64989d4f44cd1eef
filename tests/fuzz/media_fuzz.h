// One fuzzing step per media reader of outside files, shared by the seeded replay of the suite and
// the libFuzzer targets: the UI kit's and the texture loader's PNG readers, the UI kit's JPEG
// reader, the sound kit's Ogg Vorbis decoder, the online voice's WAV reader and the key bindings'
// reader. Each reads the bytes through the entry the game uses and checks what it promises of a
// read that succeeded; a refusal must give its reason.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "reader_fuzz.h"
#include "reader_seeds.h"

namespace media_fuzz {

using reader_fuzz::Outcome;
using Step = Outcome (*)(std::span<const uint8_t> bytes);

// A PNG file through the UI kit's decoder and the texture loader's reader.
Outcome PngImage(std::span<const uint8_t> bytes);
// A JPEG file through the UI kit's decoder.
Outcome JpegImage(std::span<const uint8_t> bytes);
// An Ogg Vorbis file decoded whole, as a bank's media.
Outcome OggVorbis(std::span<const uint8_t> bytes);
// A voice source file (RIFF WAVE) read as the online voice reads it.
Outcome VoiceWav(std::span<const uint8_t> bytes);
// The key bindings' file (its records unscrambled) loaded by the bindings' store, with the
// keyboard and a pad connected, on an account of this process's own; a second store loading what
// the first left must come to the same tables.
Outcome KeyBindings(std::span<const uint8_t> bytes);
// A video's subtitle chunk read by the subtitles' record from the file cache and, when it gives
// captions, drawn at a few play positions.
Outcome Subtitles(std::span<const uint8_t> bytes);

// A font file opened as the UI kit opens a face, its glyphs measured and drawn at two sizes.
Outcome FontFile(std::span<const uint8_t> bytes);
// A video file opened by the video player on a manual clock and played for a few frames, each
// copied out.
Outcome VideoFile(std::span<const uint8_t> bytes);
// A `.gfx` movie beside the demo's UI movies, loaded, then played for half a second: its timeline
// advanced and its script run frame by frame, each frame displayed.
Outcome GfxRuntime(std::span<const uint8_t> bytes);
// Records of what signed-in clients send the service core (a head byte: the client and the
// channel, or a tick of the service clock; then the bytes with a 16-bit length): whatever the
// codec lets through, the core must answer only with messages a client decodes, and only to
// connections it has not dropped.
Outcome ServiceMessages(std::span<const uint8_t> bytes);
// Rows of every table written into a records file as an edited file would hold them (any value of
// any type), then every read and write of the records over them: boards answered whole, downloads
// a client can decode, each error one line.
Outcome ServiceRows(std::span<const uint8_t> bytes);

// The steps' corpus folder names.
inline constexpr const char* kMediaNames[] = {"png_image",   "jpeg_image", "ogg_vorbis",      "voice_wav",
                                               "key_bindings", "subtitles",  "font_file",       "video_file",
                                               "gfx_runtime",  "service_messages", "service_rows"};

// The seeds of the step of that corpus folder: the demo's pictures and music from the built data
// folder (their masks removed; the subtitle chunks among the videos), and well-formed files made here of the formats the demo has none
// of (a JPEG picture, a voice WAV, the key bindings' file the game writes for its defaults).
std::vector<reader_fuzz::Seed> MediaSeeds(std::string_view step);
// The built data folder's files under a folder (with that extension when one is given), their
// masks removed, named by their path in the data folder.
std::vector<reader_fuzz::Seed> DemoFiles(std::string_view under, const char* extension = nullptr);
// The seeds of the playback steps: the fonts fontconfig picks for the game's fallback family and
// small videos made by the video generator.
std::vector<reader_fuzz::Seed> PlaybackSeeds(std::string_view step);
// The seeds of the service steps: a session of every client message type, rows of every table.
std::vector<reader_fuzz::Seed> ServiceSeeds(std::string_view step);

}  // namespace media_fuzz
