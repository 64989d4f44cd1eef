// The media generator: synthesised sounds for the demo's sound banks and videos, and for test
// fixtures. A
// recipe ("tone:440", "square:220", "noise", "sweep:800-200", "kick", "chime", "melody:C4,E4*2@120")
// with an envelope becomes float PCM, which is then written as 16-bit PCM, as an Ogg Vorbis file
// (libvorbisenc, with a fixed stream serial) or as a WAV file. Pictures drawn frame by frame and
// sound become a Windows Media file (ASF with wmv2 video and wmav2 sound, FFmpeg's encoders).
// Every step is deterministic: the same recipe, length, rate, channels, seed and quality (and the
// same pictures) give the same bytes on every run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace application::mediagen {

// Attack, decay and release in seconds; sustain is a level 0..1. Over a whole sound the release
// ends at its last frame; a melody applies it to each note.
struct Envelope {
    float attack = 0.005f;
    float decay = 0.0f;
    float sustain = 1.0f;
    float release = 0.02f;
};

enum class Wave { tone, square, noise, sweep, kick, chime, melody };

// One note of a melody: a frequency (0 is a rest) held for a number of beats.
struct Note {
    float hz = 0.0f;
    float beats = 1.0f;
};

struct Recipe {
    Wave wave = Wave::tone;
    std::vector<float> hz;  // tone: its partials; square, chime: one; sweep: from and to
    std::vector<Note> notes;
    float bpm = 120.0f;
    Envelope envelope;
};

// Parses "<wave>[:<arguments>]". False with a reason on a bad recipe.
bool ParseRecipe(std::string_view text, Recipe& recipe, std::string& why);
// Parses "a,d,s,r" (seconds, level, seconds, seconds). False with a reason.
bool ParseEnvelope(std::string_view text, Envelope& envelope, std::string& why);
// The frequency of a note name ("A4" = 440, "C#5", "Bb3"); false for anything else.
bool NoteFrequency(std::string_view name, float& hz);

// Interleaved float samples in -1..1.
struct Pcm {
    uint32_t rate = 48000;
    uint8_t channels = 1;
    std::vector<float> samples;

    uint32_t Frames() const { return channels ? static_cast<uint32_t>(samples.size() / channels) : 0; }
};

// The peak level the generators write at (-6 dBFS), leaving room for the mix.
inline constexpr float kPeak = 0.5f;

// round(seconds x rate) frames of the recipe; every channel carries the same signal. `seed`
// drives the noise. A recipe built by hand without frequencies plays A4; a melody without notes
// is silence.
Pcm Synthesize(const Recipe& recipe, double seconds, uint32_t rate, uint8_t channels, uint32_t seed);

// Little-endian signed 16-bit samples, clamped (a non-finite sample is 0).
std::vector<uint8_t> ToS16le(const Pcm& pcm);
std::vector<uint8_t> ToS16le(std::span<const float> samples);

// An Ogg Vorbis file of the PCM at a VBR quality in -0.1..1, its stream serial fixed. False with
// a reason when the encoder refuses the settings.
bool EncodeVorbis(const Pcm& pcm, float quality, uint32_t serial, std::vector<uint8_t>& ogg, std::string& why);

// A RIFF WAV file of 16-bit PCM.
std::vector<uint8_t> WavS16(const Pcm& pcm);

// --- Windows Media files ----------------------------------------------------------------------

// One picture in planar YUV 4:2:0: width x height luma bytes, and U and V of (width + 1) / 2 x
// (height + 1) / 2 each, rows unpadded.
struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> y, u, v;

    uint32_t ChromaWidth() const { return (width + 1) / 2; }
    uint32_t ChromaHeight() const { return (height + 1) / 2; }
};

// The video track of a Windows Media file: `frames` pictures at `fps`, a keyframe every second.
// `draw` paints frame `index` into a picture already sized (its planes hold the previous frame).
struct WmvVideo {
    uint32_t width = 0;  // 2..4096 (odd sides are allowed)
    uint32_t height = 0;
    uint32_t fps = 30;  // 1..120
    uint32_t frames = 0;
    std::function<void(uint32_t index, Picture& picture)> draw;
};

// The rate and channels of a Windows Media file's sound.
inline constexpr uint32_t kWmvAudioRate = 44100;
inline constexpr uint8_t kWmvAudioChannels = 2;

// An ASF file with wmv2 video (yuv420p) and wmav2 sound (kWmvAudioRate, kWmvAudioChannels),
// bit-exact. Either track may be null, not both. False with a reason when a track is out of range
// or an encoder refuses it.
bool EncodeWmv(const WmvVideo* video, const Pcm* audio, std::vector<uint8_t>& file, std::string& why);

// --- Files the generators read and write ----------------------------------------------------

// A generator's source file: its name as error lines give it, and its text.
struct Source {
    std::string name;
    std::string text;
};

// A file a generator writes, by its path relative to the data folder ("video/opening.wmv").
struct OutputFile {
    std::string path;
    std::vector<uint8_t> bytes;
};

// Reads the named source files in order; false, after the line "<name>: cannot read the file" on
// standard error, when one cannot be read.
bool ReadSources(std::span<char* const> names, std::vector<Source>& sources);

// The whole file's bytes; false when it cannot be read.
bool ReadWholeFile(const std::filesystem::path& path, std::string& text);

// Writes the bytes through a temporary name renamed into place, unless they are there already;
// `written` counts the files written. False when the file cannot be written.
bool WriteFileIfChanged(const std::filesystem::path& path, const std::vector<uint8_t>& bytes, int& written);

}  // namespace application::mediagen
