// The media generator: synthesised sounds for the demo's sound banks and for test fixtures. A
// recipe ("tone:440", "square:220", "noise", "sweep:800-200", "kick", "chime", "melody:C4,E4*2@120")
// with an envelope becomes float PCM, which is then written as 16-bit PCM, as an Ogg Vorbis file
// (libvorbisenc, with a fixed stream serial) or as a WAV file. Every step is deterministic: the
// same recipe, length, rate, channels, seed and quality give the same bytes on every run.
#pragma once

#include <cstdint>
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

}  // namespace application::mediagen
