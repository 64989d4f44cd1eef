// The media generator's recipes, envelopes and synthesis, and its PCM and WAV writers.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <numbers>

#include "mediagen/mediagen.h"

namespace application::mediagen {

namespace {

// Recipe text becomes samples here, and samples become 16-bit or WAV bytes. ParseRecipe and
// ParseEnvelope fill a Recipe, and Synthesize completes a copy of it and has Signal compute one
// mono wave in doubles. Synthesize then applies the envelope and peak level and copies the result
// to the channels, interleaved. ToS16le and WavS16 work on that finished Pcm. Calls share no
// mutable state: even the noise generator lives inside one Signal call, so equal inputs repeat
// equal samples.
constexpr double kTwoPi = 2.0 * std::numbers::pi;
// Band-limited square: odd harmonics below the Nyquist frequency, at most this many.
constexpr int kSquareHarmonics = 40;
// The kick: a sine falling from kKickTop + kKickBottom to kKickBottom Hz.
constexpr double kKickBottom = 45.0, kKickTop = 110.0, kKickDrop = 30.0, kKickDecay = 8.0;
// The chime's inharmonic partials: frequency ratio, level and decay per second.
struct Partial {
    double ratio, level, decay;
};
// Higher partials start quieter and fade sooner. At 880 Hz they sound at 880, 2428.8, 4752 and
// 7858.4 Hz.
constexpr Partial kChimePartials[] = {{1.0, 1.0, 3.0}, {2.76, 0.5, 5.0}, {5.40, 0.25, 8.0}, {8.93, 0.12, 12.0}};
constexpr float kChimeHz = 880.0f;
// A melody note carries its second harmonic at this level.
constexpr double kMelodyHarmonic = 0.3;
// Serves both as the tuning reference of NoteFrequency and as the pitch Synthesize falls back to.
constexpr float kA4 = 440.0f;

// The number must fill the whole text, so "440Hz" and "" both fail. from_chars accepts "inf" and
// "nan", which is why finiteness is tested too.
bool ParseFloat(std::string_view text, float& value) {
    const char* end = text.data() + text.size();
    const auto [at, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && at == end && std::isfinite(value);
}

// The result has at least one part: empty text gives one empty part, and "a,,b" gives three. The
// parts are views into the text, which must outlive them.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (size_t start = 0;;) {
        const size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

// A positive frequency below 24 kHz.
bool ParseHz(std::string_view text, float& hz, std::string& why) {
    // The value is stored before its range is tested, so a refused frequency such as 30000 stays
    // in hz; callers must rely on the result.
    if (ParseFloat(text, hz) && hz > 0 && hz < 24000) return true;
    why = "bad frequency '" + std::string(text) + "'";
    return false;
}

// Reads text such as "C4*2,-,E4@120": two beats of C4, a rest, then E4, at 120 beats a minute.
// Notes are appended as they parse, so a failure leaves the earlier ones in the recipe.
bool ParseMelody(std::string_view text, Recipe& recipe, std::string& why) {
    const size_t at = text.find('@');
    if (at == std::string_view::npos || !ParseFloat(text.substr(at + 1), recipe.bpm) || recipe.bpm <= 0) {
        why = "a melody is <notes>@<bpm>";
        return false;
    }
    for (std::string_view token : Split(text.substr(0, at), ',')) {
        Note note;
        // The length is optional; without '*' the note keeps the beats Note starts with. The
        // length is cut off the token so that NoteFrequency sees a bare name.
        if (const size_t star = token.find('*'); star != std::string_view::npos) {
            if (!ParseFloat(token.substr(star + 1), note.beats) || note.beats <= 0) {
                why = "bad note length '" + std::string(token) + "'";
                return false;
            }
            token = token.substr(0, star);
        }
        // A rest skips the lookup and leaves hz as Note initialises it; Signal mutes a note whose
        // hz is not above zero.
        if (token != "-" && !NoteFrequency(token, note.hz)) {
            why = "bad note '" + std::string(token) + "'";
            return false;
        }
        recipe.notes.push_back(note);
    }
    return true;
}

// The envelope's level at time t of a span `length` seconds long.
double EnvelopeLevel(const Envelope& e, double t, double length) {
    // Attack climbs from 0 to 1, decay falls to the sustain level, which then holds. With attack
    // 0.1, decay 0.2 and sustain 0.5, t = 0.2 gives 1 - 0.5 * 0.1 / 0.2 = 0.75. A zero attack or
    // decay fails its comparison, so neither divides by zero.
    double level = e.sustain;
    if (t < e.attack) {
        level = t / e.attack;
    } else if (t < e.attack + e.decay) {
        level = 1.0 + (e.sustain - 1.0) * (t - e.attack) / e.decay;
    }
    const double left = length - t;
    // The release multiplies whatever stage is running, so a span too short to reach sustain still
    // fades out. With release 0.2 and 0.05 s left, the level is quartered.
    if (e.release > 0 && left < e.release) level *= std::max(0.0, left / e.release);
    return level;
}

// xorshift32: the noise generator, seeded per sound.
struct Noise {
    uint32_t state;
    // Xorshift cannot leave a zero state, so a zero seed is swapped for a fixed nonzero one.
    explicit Noise(uint32_t seed) : state(seed ? seed : 0x9E3779B9u) {}
    double Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // The nonzero 32-bit state maps to just above -1 up to just below 1; 0x80000000 gives 0.
        return static_cast<double>(state) / 2147483648.0 - 1.0;
    }
};

// One mono signal of the recipe, before its envelope.
std::vector<double> Signal(const Recipe& r, size_t frames, uint32_t rate, uint32_t seed) {
    std::vector<double> out(frames);
    const double dt = 1.0 / rate;
    const double nyquist = rate / 2.0;
    switch (r.wave) {
        case Wave::tone:
            for (size_t i = 0; i < frames; ++i) {
                double sum = 0;
                for (float hz : r.hz) sum += std::sin(kTwoPi * hz * i * dt);
                // Dividing by the number of tones keeps a chord within -1..1. The list must not be
                // empty, which Synthesize ensures.
                out[i] = sum / static_cast<double>(r.hz.size());
            }
            break;
        case Wave::square:
            for (size_t i = 0; i < frames; ++i) {
                double sum = 0;
                // Stopping below Nyquist avoids aliasing. For 440 Hz at a rate of 44100, k runs
                // over the odd numbers 1 to 49, which is 25 harmonics.
                for (int k = 1; k < 2 * kSquareHarmonics && k * r.hz[0] < nyquist; k += 2)
                    sum += std::sin(kTwoPi * k * r.hz[0] * i * dt) / k;
                // 4/pi scales the series to a unit square wave. A truncated series overshoots at
                // its edges, to about 1.18 with many harmonics, and 0.8 brings that to about 0.94.
                out[i] = sum * 4.0 / std::numbers::pi * 0.8;
            }
            break;
        case Wave::noise: {
            Noise noise(seed);
            for (double& s : out) s = noise.Next();
            break;
        }
        case Wave::sweep: {
            // Exponential: the pitch moves evenly in octaves.
            double phase = 0;
            const double length = frames * dt;
            for (size_t i = 0; i < frames; ++i) {
                out[i] = std::sin(phase);
                // Phase is summed step by step, so the changing pitch causes no jumps in the wave.
                // A sweep from 220 to 880 Hz passes 440 Hz at its midpoint, since 220 * 4^0.5 =
                // 440.
                phase += kTwoPi * r.hz[0] * std::pow(r.hz[1] / r.hz[0], i * dt / length) * dt;
            }
            break;
        }
        case Wave::kick: {
            double phase = 0;
            for (size_t i = 0; i < frames; ++i) {
                const double t = i * dt;
                // This decay belongs to the kick itself; Synthesize multiplies the recipe's
                // envelope on top.
                out[i] = std::sin(phase) * std::exp(-t * kKickDecay);
                // The pitch starts at 155 Hz and is near 85.5 Hz after 1/30 s.
                phase += kTwoPi * (kKickBottom + kKickTop * std::exp(-t * kKickDrop)) * dt;
            }
            break;
        }
        case Wave::chime:
            for (size_t i = 0; i < frames; ++i) {
                const double t = i * dt;
                double sum = 0;
                // Partials at or above Nyquist are dropped, as they would fold back to wrong
                // pitches. At a rate of 8000, an 880 Hz chime keeps just its first two.
                for (const Partial& p : kChimePartials)
                    if (p.ratio * r.hz[0] < nyquist)
                        sum += p.level * std::exp(-t * p.decay) * std::sin(kTwoPi * p.ratio * r.hz[0] * t);
                out[i] = sum / 1.5;
            }
            break;
        case Wave::melody: {
            // The notes repeat to fill the sound; each note takes the envelope.
            const double beat = 60.0 / r.bpm;
            size_t i = 0;
            // The modulo needs at least one note; Synthesize puts a rest into an empty melody
            // before calling.
            for (size_t n = 0; i < frames; n = (n + 1) % r.notes.size()) {
                const Note& note = r.notes[n];
                const double length = note.beats * beat;
                // One beat at 120 bpm and a rate of 44100 is 22050 frames. The minimum of one
                // frame makes i advance even for tiny lengths, so the outer loop ends.
                const size_t count = std::max<size_t>(1, static_cast<size_t>(std::llround(length * rate)));
                for (size_t k = 0; k < count && i < frames; ++k, ++i) {
                    const double t = k * dt;
                    const double wave =
                        std::sin(kTwoPi * note.hz * t) + kMelodyHarmonic * std::sin(kTwoPi * 2 * note.hz * t);
                    // Dividing by 1.3 keeps the fundamental and its harmonic within -1..1. The
                    // envelope runs over the note's full length, even if the sound ends during the
                    // note.
                    out[i] = note.hz > 0 ? wave / (1 + kMelodyHarmonic) * EnvelopeLevel(r.envelope, t, length) : 0;
                }
            }
            break;
        }
    }
    return out;
}

// Low byte first; bits above the sixteenth are dropped.
void PutU16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
// Low half first, so 0x11223344 is written as 44 33 22 11.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    PutU16(out, v & 0xFFFF);
    PutU16(out, v >> 16);
}
// A four-character chunk tag.
void PutTag(std::vector<uint8_t>& out, std::string_view tag) {
    for (char c : tag) out.push_back(static_cast<uint8_t>(c));
}

}  // namespace

// Counts semitones from A4 in equal temperament. "Bb3" is 11 - 1 = 10 above C, so 10 - 9 - 12 =
// -11 semitones, about 233.08 Hz. On failure hz is left alone.
bool NoteFrequency(std::string_view name, float& hz) {
    // Semitones above C of each letter.
    static constexpr int kLetters[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    if (name.size() < 2 || name[0] < 'A' || name[0] > 'G') return false;
    int semitone = kLetters[name[0] - 'A'];
    size_t at = 1;
    // The accidental does not change the octave digit: "Cb4" goes one below C4 and gives the pitch
    // of B3.
    if (name[at] == '#' || name[at] == 'b') semitone += name[at++] == '#' ? 1 : -1;
    // Exactly one character, the octave, must remain. The size is tested first, so "C#" is refused
    // before reading past its end.
    if (at + 1 != name.size() || name[at] < '0' || name[at] > '8') return false;
    const int octave = name[at] - '0';
    const int fromA4 = semitone - 9 + (octave - 4) * 12;
    hz = kA4 * static_cast<float>(std::pow(2.0, fromA4 / 12.0));
    return true;
}

// The text is split at its first colon into wave name and arguments. An unknown name leaves the
// recipe untouched, but a later failure leaves it reset and perhaps partly filled.
bool ParseRecipe(std::string_view text, Recipe& recipe, std::string& why) {
    const size_t colon = text.find(':');
    const std::string_view wave = text.substr(0, colon);
    const std::string_view args = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
    struct Kind {
        const char* name;
        Wave wave;
        bool needsArguments;
    };
    static constexpr Kind kKinds[] = {{"tone", Wave::tone, true},    {"square", Wave::square, true},
                                      {"noise", Wave::noise, false}, {"sweep", Wave::sweep, true},
                                      {"kick", Wave::kick, false},   {"chime", Wave::chime, false},
                                      {"melody", Wave::melody, true}};
    const Kind* kind =
        std::find_if(std::begin(kKinds), std::end(kKinds), [&](const Kind& k) { return wave == k.name; });
    if (kind == std::end(kKinds)) {
        why = "unknown recipe '" + std::string(wave) + "'";
        return false;
    }
    // The envelope survives the reset, so it may be parsed before or after the recipe.
    const Envelope envelope = recipe.envelope;
    recipe = Recipe();
    recipe.wave = kind->wave;
    recipe.envelope = envelope;
    if (kind->needsArguments && args.empty()) {
        why = "recipe '" + std::string(wave) + "' needs arguments";
        return false;
    }
    switch (kind->wave) {
        case Wave::tone:
            // Several frequencies form a chord. A trailing comma adds an empty part, which ParseHz
            // refuses.
            for (std::string_view part : Split(args, ','))
                if (!ParseHz(part, recipe.hz.emplace_back(), why)) return false;
            return true;
        case Wave::square:
            // The arguments are one number here, so "440,550" is refused at the comma.
            return ParseHz(args, recipe.hz.emplace_back(), why);
        case Wave::sweep: {
            // Splitting on '-' also breaks a signed number or an exponent such as "1e-3" into
            // extra parts, which the count then refuses.
            const std::vector<std::string_view> ends = Split(args, '-');
            if (ends.size() != 2) {
                why = "a sweep is <hz>-<hz>";
                return false;
            }
            return ParseHz(ends[0], recipe.hz.emplace_back(), why) && ParseHz(ends[1], recipe.hz.emplace_back(), why);
        }
        case Wave::chime:
            // The default goes in first and a given frequency overwrites it.
            recipe.hz.push_back(kChimeHz);
            return args.empty() || ParseHz(args, recipe.hz[0], why);
        case Wave::melody:
            return ParseMelody(args, recipe, why);
        case Wave::noise:
        case Wave::kick:
            if (args.empty()) return true;
            why = "recipe '" + std::string(wave) + "' takes no arguments";
            return false;
    }
    return false;
}

bool ParseEnvelope(std::string_view text, Envelope& envelope, std::string& why) {
    const std::vector<std::string_view> parts = Split(text, ',');
    float v[4];
    bool good = parts.size() == 4;
    // Parsing stops at the first bad part. The level test below reads v[2] only when all four
    // parts have been stored.
    for (size_t i = 0; good && i < 4; ++i) good = ParseFloat(parts[i], v[i]) && v[i] >= 0;
    if (!good || v[2] > 1) {
        why = "an envelope is a,d,s,r: seconds, seconds, a level 0..1, seconds";
        return false;
    }
    envelope = {v[0], v[1], v[2], v[3]};
    return true;
}

Pcm Synthesize(const Recipe& given, double seconds, uint32_t rate, uint8_t channels, uint32_t seed) {
    // A recipe built by hand may leave out its frequencies (A4) or its melody (silence).
    Recipe recipe = given;
    if (recipe.hz.empty()) recipe.hz.push_back(kA4);
    // A sweep with one frequency becomes a steady tone instead of reading a missing end.
    if (recipe.wave == Wave::sweep && recipe.hz.size() < 2) recipe.hz.push_back(recipe.hz[0]);
    if (recipe.wave == Wave::melody && (recipe.notes.empty() || !(recipe.bpm > 0))) recipe.notes = {Note{0.0f, 1.0f}};
    // Must follow the melody test above: with the tempo filled in first, a melody lacking one
    // would play at 120 instead of staying silent.
    if (!(recipe.bpm > 0)) recipe.bpm = 120.0f;
    // Negative lengths give no frames; 0.5 s at 44100 gives 22050.
    const size_t frames = static_cast<size_t>(std::llround(std::max(0.0, seconds) * rate));
    const std::vector<double> signal = Signal(recipe, frames, rate, seed);
    Pcm pcm{rate, channels, {}};
    pcm.samples.reserve(frames * channels);
    const double length = static_cast<double>(frames) / rate;
    for (size_t i = 0; i < frames; ++i) {
        // Melody notes were already shaped one by one in Signal, so a second envelope would fade
        // them twice.
        const double level =
            recipe.wave == Wave::melody ? 1.0 : EnvelopeLevel(recipe.envelope, static_cast<double>(i) / rate, length);
        const float sample = static_cast<float>(signal[i] * level * kPeak);
        for (uint8_t c = 0; c < channels; ++c) pcm.samples.push_back(sample);
    }
    return pcm;
}

std::vector<uint8_t> ToS16le(std::span<const float> samples) {
    std::vector<uint8_t> out;
    out.reserve(samples.size() * 2);
    for (float s : samples) {
        // Non-finite samples become silence, since clamping would pass a NaN on. Scaling by 32767
        // keeps both signs symmetric: -1 gives -32767, and 0.5 gives 16383.5, rounded to 16384.
        const long v = std::isfinite(s) ? std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f) : 0;
        // Going through int16_t and uint16_t keeps the two's complement bits, so -1 is written as
        // FF FF.
        PutU16(out, static_cast<uint16_t>(static_cast<int16_t>(v)));
    }
    return out;
}

std::vector<uint8_t> ToS16le(const Pcm& pcm) { return ToS16le(pcm.samples); }

// A WAV file's header: "RIFF", its size, "WAVE", the 24-byte format chunk, "data" and its size.
constexpr size_t kWavHeaderBytes = 44;
// What the RIFF size counts of the header: everything after the RIFF size field.
constexpr size_t kRiffSizeHeaderBytes = kWavHeaderBytes - 8;
// The format chunk's size, and its format tag for integer PCM.
constexpr uint32_t kFormatChunkBytes = 16;
constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kBitsPerSample = 16;

std::vector<uint8_t> WavS16(const Pcm& pcm) {
    const std::vector<uint8_t> data = ToS16le(pcm);
    // Bytes per frame over all channels: stereo gives 4, and so 176400 bytes a second at 44100 Hz.
    const uint32_t blockAlign = pcm.channels * 2u;
    std::vector<uint8_t> out;
    out.reserve(kWavHeaderBytes + data.size());
    PutTag(out, "RIFF");
    // One second of 44100 Hz stereo has 176400 data bytes, so this field holds 176436.
    PutU32(out, static_cast<uint32_t>(kRiffSizeHeaderBytes + data.size()));
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    PutU32(out, kFormatChunkBytes);
    PutU16(out, kFormatPcm);
    PutU16(out, pcm.channels);
    PutU32(out, pcm.rate);
    PutU32(out, pcm.rate * blockAlign);
    PutU16(out, blockAlign);
    PutU16(out, kBitsPerSample);
    PutTag(out, "data");
    // Samples take two bytes each, so the data size is even and the chunk needs no RIFF padding
    // byte.
    PutU32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

}  // namespace application::mediagen
