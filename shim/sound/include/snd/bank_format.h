// The bank file `<id>.bnk`, version 1: its in-memory description, the reader that checks a whole
// file before anything of it is used (and decodes its embedded media), and the writer that turns
// a description into bytes. Reader and writer share one layout, so what the tools write is what
// the engine reads.
//
// The description keeps the file's records and indices as they are; names are carried as text
// (the writer builds the strings section, the reader resolves its references). The writer checks
// nothing: tests build damaged banks with it. Run a written bank through read_bank to check it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "snd/snd.h"

namespace snd::bank {

// --- Layout constants ------------------------------------------------------------------------

inline constexpr char file_magic[4] = {'G', 'V', 'S', 'B'};
inline constexpr uint16_t format_version = 1;
inline constexpr uint16_t header_bytes = 32;
inline constexpr uint32_t section_entry_bytes = 12;
inline constexpr uint32_t max_file_bytes = 64u << 20;
inline constexpr uint32_t max_sections = 32;
inline constexpr uint32_t max_records = 65535;
// Section kinds from here up are optional: a reader skips them.
inline constexpr uint32_t first_optional_kind = 0x8000;

// Section kinds 1..13, each at most once.
enum class SectionKind : uint32_t {
    strings = 1,
    params = 2,
    groups = 3,
    values = 4,
    curves = 5,
    points = 6,
    media = 7,
    sounds = 8,
    children = 9,
    bindings = 10,
    events = 11,
    actions = 12,
    data = 13,
};
// The section's name as error lines give it ("params", "sounds", ...).
const char* section_name(SectionKind kind);

// --- Records ---------------------------------------------------------------------------------

// A game parameter; id = id_of(name), min <= default <= max.
struct Param {
    Id id = 0;
    std::string name;
    float default_value = 0.0f;
    float min = 0.0f;
    float max = 0.0f;
};

enum class GroupKind : uint8_t { switch_group = 1, state_group = 2 };

// A switch or state group; its values are values[first_value .. first_value + value_count),
// the first being the default.
struct Group {
    Id id = 0;
    std::string name;
    GroupKind kind = GroupKind::switch_group;
    uint32_t first_value = 0;
    uint32_t value_count = 0;    // 1..1024
    uint32_t transition_ms = 0;  // <= 60000
};

struct Value {
    Id id = 0;
    std::string name;
};

// A piecewise-linear curve over points[first_point .. first_point + point_count).
struct Curve {
    uint32_t first_point = 0;
    uint32_t point_count = 0;  // 2..64
};

struct Point {
    float x = 0.0f;  // strictly increasing within a curve
    float y = 0.0f;
};

enum class Codec : uint8_t { pcm_s16le = 1, vorbis = 4 };
enum class Storage : uint8_t { embedded = 0, streamed = 1 };
inline constexpr uint8_t media_language_specific = 1 << 0;
inline constexpr uint8_t media_loop_points = 1 << 1;

// A piece of media: embedded bytes inside the data section, or a streamed `<id>.ogg`.
struct Media {
    Id id = 0;
    Codec codec = Codec::pcm_s16le;
    Storage storage = Storage::embedded;
    uint8_t channels = 1;      // 1..2
    uint8_t flags = 0;         // media_language_specific | media_loop_points
    uint32_t rate = 48000;     // 8000..192000
    uint32_t data_offset = 0;  // embedded: inside the data section; streamed: 0
    uint32_t data_bytes = 0;
    uint32_t loop_start = 0;  // frames, start < end
    uint32_t loop_end = 0;
    uint32_t stream_bytes_per_second = 0;  // streamed: 1..10^6
};

enum class SoundKind : uint8_t { media = 1, random = 2, switch_container = 3 };
inline constexpr uint8_t sound_positional = 1 << 0;
inline constexpr uint8_t sound_music = 1 << 1;

struct Sound {
    Id id = 0;
    SoundKind kind = SoundKind::media;
    uint8_t flags = 0;          // sound_positional | sound_music
    uint8_t priority = 50;      // 0..100
    uint8_t max_instances = 0;  // per object; 0 = no limit
    uint32_t target = 0;        // media: media index; random and switch: first child
    uint16_t child_count = 0;   // random and switch: 1..256
    uint16_t fade_in_ms = 0;
    Id switch_group = 0;       // switch containers
    float volume_db = 0.0f;    // -96..12
    float pitch_cents = 0.0f;  // -2400..2400
    uint32_t loops = 1;        // 0 = forever
    float pan_range = 1.0f;    // > 0 when positional
    uint16_t first_binding = 0;
    uint16_t binding_count = 0;  // <= 8
};

// A container's child; `sound` is less than the owner's own index.
struct Child {
    Id key = 0;  // switch value id; 0 = the default child
    uint32_t sound = 0;
    float weight = 1.0f;  // > 0
};

enum class BindingKind : uint8_t { param_volume = 1, param_pitch = 2, state_volume = 3 };

struct Binding {
    Id source = 0;  // param id, or state group id
    BindingKind kind = BindingKind::param_volume;
    uint16_t curve = 0;  // param kinds
    Id state_value = 0;  // state_volume
    float db = 0.0f;     // state_volume
};

struct Event {
    Id id = 0;
    std::string name;
    uint32_t first_action = 0;
    uint32_t action_count = 0;  // 1..64
};

enum class ActionKind : uint8_t {
    play = 1,
    stop = 2,
    pause = 3,
    resume = 4,
    set_volume = 5,
    reset_volume = 6,
    set_switch = 7,
    set_state = 8,
    set_param = 9,
    reset_param = 10,
};
enum class Scope : uint8_t { posting_object = 0, every_object = 1 };
// The target of stop, pause and resume that means every sound.
inline constexpr uint32_t all_sounds = 0xFFFFFFFF;

struct Action {
    ActionKind kind = ActionKind::play;
    Scope scope = Scope::posting_object;
    uint16_t fade_ms = 0;
    uint32_t delay_ms = 0;  // <= 600000
    uint32_t target = 0;    // sound index, group id or param id (see ActionKind)
    Id value_id = 0;        // set_switch, set_state
    float value = 0.0f;     // set_volume (dB), set_param
};

// Media decoded at load: interleaved float samples, `channels` per frame.
struct DecodedMedia {
    uint32_t rate = 0;
    uint8_t channels = 0;
    uint32_t frames = 0;
    std::vector<float> samples;
};

// --- The bank --------------------------------------------------------------------------------

// One bank as the file describes it. The reader fills `decoded` (one entry per media record;
// empty for streamed media); the writer ignores it.
struct Bank {
    Id id = 0;
    std::string name;
    std::vector<Param> params;
    std::vector<Group> groups;
    std::vector<Value> values;
    std::vector<Curve> curves;
    std::vector<Point> points;
    std::vector<Media> media;
    std::vector<Sound> sounds;
    std::vector<Child> children;
    std::vector<Binding> bindings;
    std::vector<Event> events;
    std::vector<Action> actions;
    std::vector<uint8_t> data;
    std::vector<DecodedMedia> decoded;
};

// Building helpers: each fills the named record's id from its name (id_of) and appends it,
// answering the new record's index.
uint32_t add_param(Bank& bank, std::string_view name, float default_value, float min, float max);
// Appends the group and its values; the first value is the default.
uint32_t add_group(Bank& bank, std::string_view name, GroupKind kind, std::span<const std::string_view> values,
                   uint32_t transition_ms = 0);
uint32_t add_curve(Bank& bank, std::span<const Point> points);
// Appends the bytes to the data section (at a 4-aligned offset) and answers that offset.
uint32_t add_data(Bank& bank, std::span<const uint8_t> bytes);
// Appends an event with its actions.
uint32_t add_event(Bank& bank, std::string_view name, std::span<const Action> actions);

// --- Reading and writing ---------------------------------------------------------------------

struct ReadOptions {
    // False until the Vorbis codec is registered: a bank with embedded Vorbis then answers
    // no_codec.
    bool vorbis = true;
    // False skips decoding embedded media: the PCM layout is still checked, embedded Vorbis is
    // not, and `decoded` carries no samples.
    bool decode = true;
};

// Reads and checks a whole bank file. `name` is the bank's name as the program asked for it
// (empty when it asked by id); `file_id` is the id in the file name. Answers ok with `out`
// filled, or bad_data / no_codec with `out` cleared and one line in `error`:
//   bank <name> (sound/<id>.bnk): <section> record <i>: <field> <value>: <reason>
Result read_bank(std::string_view name, Id file_id, std::span<const uint8_t> bytes, Bank& out, std::string& error,
                 const ReadOptions& options = {});
// The same with file_id = id_of(name).
Result read_bank(std::string_view name, std::span<const uint8_t> bytes, Bank& out, std::string& error,
                 const ReadOptions& options = {});

// The file's bytes for a description: header, section table, then the sections in kind order
// (empty sections are left out), with the file size and CRC filled in. Ids and indices are
// written as given.
std::vector<uint8_t> write_bank(const Bank& bank);

// Decodes a whole in-memory Ogg Vorbis file into float samples. False with a reason when the
// stream is damaged, longer than max_frames, or changes its rate or channels.
bool decode_vorbis(std::span<const uint8_t> ogg, uint32_t max_frames, DecodedMedia& out, std::string& why);

// Recomputes the CRC-32 in a file's header over bytes 32..end (for tests that damage a bank
// and want only their own damage found).
void refresh_crc(std::span<uint8_t> file);

}  // namespace snd::bank
