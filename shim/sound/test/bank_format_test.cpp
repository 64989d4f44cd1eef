// The bank file: what the writer lays out reads back the same; every damage the reader must catch
// gives bad_data (or no_codec) with its one line and leaves nothing read; seeded mutations of a
// valid bank read or fail, never crash.
#include "snd/bank_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "mediagen/mediagen.h"

namespace {

namespace bank = snd::bank;
namespace mediagen = application::mediagen;

// Read opens each bank under this name, and the fixture takes its id from it, so name, id and the
// prefix of the error lines agree unless a test breaks one of them on purpose.
constexpr const char* kBankName = "test_bank";
constexpr uint32_t kRate = 48000;

// Synthesised media for the fixture: a short mono PCM tone and a short stereo Vorbis chime.
mediagen::Pcm Tone(uint8_t channels, double seconds) {
    // The channel count also picks the recipe: 1 gives tone:440, any other count chime:880. The
    // decode test calls Tone again and compares the result with what the bank holds, so the same
    // arguments must keep giving the same samples.
    mediagen::Recipe recipe;
    std::string why;
    EXPECT_TRUE(mediagen::ParseRecipe(channels == 1 ? "tone:440" : "chime:880", recipe, why)) << why;
    return mediagen::Synthesize(recipe, seconds, kRate, channels, 7);
}

// A failed encode is reported with EXPECT rather than ASSERT, because GoogleTest's fatal
// assertions return without a value and cannot stand in a function that returns one. The caller
// then gets whatever bytes were written.
std::vector<uint8_t> VorbisOf(const mediagen::Pcm& pcm) {
    std::vector<uint8_t> ogg;
    std::string why;
    EXPECT_TRUE(mediagen::EncodeVorbis(pcm, 0.2f, 1234, ogg, why)) << why;
    return ogg;
}

// A bank with a record in every section: a parameter on a curve, a switch and a state group,
// embedded PCM (looped) and Vorbis media, a streamed piece, media sounds, a random and a switch
// container, three kinds of binding and events over every action kind.
bank::Bank SampleBank() {
    // Synthesised and encoded once, on the first call, then kept. The damage test builds a fresh
    // bank twice for each case, and encoding Vorbis each time would be repeated work with the same
    // result.
    static const mediagen::Pcm pcm = Tone(1, 0.05);
    static const std::vector<uint8_t> pcm_bytes = mediagen::ToS16le(pcm);
    static const std::vector<uint8_t> ogg = VorbisOf(Tone(2, 0.05));

    bank::Bank b;
    b.name = kBankName;
    // The reader checks the id against the name it finds in the file and against the bank it was
    // asked for, so the two must be set together. Two damage cases break one of these pairs each.
    b.id = snd::id_of(kBankName);
    // Default 20 in the range 0 to 20, so the default sits exactly on the upper bound and must
    // still be accepted; the damage case moves it to 21, just outside.
    bank::add_param(b, "volume_parameter_se", 20.0f, 0.0f, 20.0f);
    const std::string_view characters[] = {"c00", "c01", "c02"};
    const std::string_view pause[] = {"off", "on"};
    // Groups share one list of values. The three characters take values 0 to 2 and the pause
    // states 3 and 4, so the second group starts at value 3. The round trip and the damage cases
    // count on these positions.
    bank::add_group(b, "character", bank::GroupKind::switch_group, characters);
    bank::add_group(b, "pause", bank::GroupKind::state_group, pause, 250);
    // Curves also share one list of points: volume fills points 0 to 3 and pitch 4 and 5. Within a
    // curve x must rise strictly, which is why setting point 2 to x 1, equal to point 1, is an
    // error.
    const bank::Point volume[] = {{0, -96}, {1, -40}, {10, -12}, {20, 0}};
    const bank::Point pitch[] = {{0, -1200}, {20, 0}};
    bank::add_curve(b, volume);
    bank::add_curve(b, pitch);

    // Codec, storage and channels are left at their defaults here; the decode test expects this
    // record to load as one channel of PCM.
    bank::Media tone;
    tone.id = snd::id_of("tone");
    tone.flags = bank::media_loop_points;
    tone.rate = kRate;
    tone.data_offset = bank::add_data(b, pcm_bytes);
    tone.data_bytes = static_cast<uint32_t>(pcm_bytes.size());
    tone.loop_start = 10;
    // The loop end may equal the frame count, meaning the loop runs to the end of the media. One
    // frame more is rejected.
    tone.loop_end = pcm.Frames();
    bank::Media chime;
    chime.id = snd::id_of("chime");
    chime.codec = bank::Codec::vorbis;
    chime.channels = 2;
    chime.rate = kRate;
    chime.data_offset = bank::add_data(b, ogg);
    chime.data_bytes = static_cast<uint32_t>(ogg.size());
    // A streamed piece has no range in the bank's data. It must be Vorbis, and loading the bank
    // leaves its decoded entry without samples.
    bank::Media music;
    music.id = snd::id_of("music");
    music.codec = bank::Codec::vorbis;
    music.storage = bank::Storage::streamed;
    music.flags = bank::media_language_specific;
    music.stream_bytes_per_second = 16000;
    // The order fixes the indices by which sounds refer to media: tone 0, chime 1, music 2. Moving
    // an entry changes what the targets below mean and which record the damage cases name.
    b.media = {tone, chime, music};

    // The first two bindings follow the parameter through a curve, given by index: 0 is volume, 1
    // is pitch. The third is keyed by the state "on" and carries its own level of -12 dB.
    b.bindings = {{snd::id_of("volume_parameter_se"), bank::BindingKind::param_volume, 0, 0, 0.0f},
                  {snd::id_of("volume_parameter_se"), bank::BindingKind::param_pitch, 1, 0, 0.0f},
                  {snd::id_of("pause"), bank::BindingKind::state_volume, 0, snd::id_of("on"), -12.0f}};
    bank::Sound s_tone;
    s_tone.id = snd::id_of("s_tone");
    s_tone.target = 0;
    // Bindings 0 to 2, the whole list, since the first index is left at its default.
    s_tone.binding_count = 3;
    bank::Sound s_chime;
    s_chime.id = snd::id_of("s_chime");
    s_chime.flags = bank::sound_positional;
    s_chime.target = 1;
    s_chime.pan_range = 2.0f;
    bank::Sound s_music;
    s_music.id = snd::id_of("s_music");
    s_music.flags = bank::sound_music;
    s_music.target = 2;
    s_music.loops = 0;
    // For a container the target is the index of its first child record, not of a medium. This one
    // owns children 0 and 1, and the switch container below starts at 2.
    bank::Sound s_random;
    s_random.id = snd::id_of("s_random");
    s_random.kind = bank::SoundKind::random;
    s_random.target = 0;
    s_random.child_count = 2;
    bank::Sound s_switch;
    s_switch.id = snd::id_of("s_switch");
    s_switch.kind = bank::SoundKind::switch_container;
    s_switch.target = 2;
    s_switch.child_count = 2;
    s_switch.switch_group = snd::id_of("character");
    // Containers come after the sounds they hold, since a child's index must be below its owner's.
    // That rule also keeps containers from forming a cycle. The random container is sound 3 and
    // the switch container sound 4, which may therefore hold sound 3.
    b.sounds = {s_tone, s_chime, s_music, s_random, s_switch};
    // Each record is a key, a sound index and a weight. Children 0 and 1 belong to the random
    // container and need no key; child 3 is chosen by the switch value "c01" and plays sound 1.
    b.children = {{0, 0, 1.0f}, {0, 1, 3.0f}, {0, 3, 1.0f}, {snd::id_of("c01"), 1, 1.0f}};

    using K = bank::ActionKind;
    // The fifth field is the target. For play, pause, resume and stop it is a sound index, or
    // all_sounds for every one; play here starts sound 3, the random container.
    const bank::Action coin[] = {{K::play, bank::Scope::posting_object, 0, 0, 3, 0, 0.0f},
                                 {K::set_volume, bank::Scope::posting_object, 10, 100, 0, 0, -6.0f},
                                 {K::stop, bank::Scope::every_object, 10, 500, bank::all_sounds, 0, 0.0f}};
    // Switch, state and parameter actions take an id as their target instead of a sound index, and
    // the group actions carry the id of the chosen value in the next field.
    const bank::Action sync[] = {
        {K::set_switch, bank::Scope::posting_object, 0, 0, snd::id_of("character"), snd::id_of("c02"), 0.0f},
        {K::set_state, bank::Scope::every_object, 0, 0, snd::id_of("pause"), snd::id_of("on"), 0.0f},
        {K::set_param, bank::Scope::posting_object, 0, 0, snd::id_of("volume_parameter_se"), 0, 10.0f},
        {K::reset_param, bank::Scope::posting_object, 0, 0, snd::id_of("volume_parameter_se"), 0, 0.0f},
        {K::pause, bank::Scope::posting_object, 0, 0, 4, 0, 0.0f},
        {K::resume, bank::Scope::posting_object, 0, 0, 4, 0, 0.0f},
        {K::reset_volume, bank::Scope::posting_object, 0, 0, 0, 0, 0.0f}};
    // Events share one list of actions too, in the order they are added: the coin event gets
    // actions 0 to 2 and the sync event 3 to 9. So actions[5] in the round trip is the set_param
    // with value 10.
    bank::add_event(b, "se_coin_in", coin);
    bank::add_event(b, "sync_all", sync);
    return b;
}

// Opens by name, as most tests do. With default options Vorbis media are decoded; only the codec
// test turns that off.
snd::Result Read(std::span<const uint8_t> bytes, bank::Bank& out, std::string& error,
                 const bank::ReadOptions& options = {}) {
    return bank::read_bank(kBankName, bytes, out, error, options);
}

// --- Round trip ------------------------------------------------------------------------------------

TEST(BankFormat, WrittenBankReadsBackRecordForRecord) {
    // The field checks below name the record that went wrong; the comparison of bytes at the end
    // covers the fields they don't look at.
    const bank::Bank written = SampleBank();
    const std::vector<uint8_t> bytes = bank::write_bank(written);
    bank::Bank read;
    std::string error;
    ASSERT_EQ(Read(bytes, read, error), snd::Result::ok) << error;

    EXPECT_EQ(read.id, written.id);
    EXPECT_EQ(read.name, kBankName);
    ASSERT_EQ(read.params.size(), 1u);
    EXPECT_EQ(read.params[0].name, "volume_parameter_se");
    EXPECT_EQ(read.params[0].default_value, 20.0f);
    ASSERT_EQ(read.groups.size(), 2u);
    EXPECT_EQ(read.groups[1].kind, bank::GroupKind::state_group);
    EXPECT_EQ(read.groups[1].transition_ms, 250u);
    // Group 1 starts at value 3, so this is values[4], the second pause state.
    EXPECT_EQ(read.values[read.groups[1].first_value + 1].name, "on");
    ASSERT_EQ(read.points.size(), 6u);
    EXPECT_EQ(read.points[2].y, -12.0f);
    EXPECT_EQ(read.media[1].codec, bank::Codec::vorbis);
    EXPECT_EQ(read.media[2].storage, bank::Storage::streamed);
    EXPECT_EQ(read.sounds[4].kind, bank::SoundKind::switch_container);
    EXPECT_EQ(read.sounds[4].switch_group, snd::id_of("character"));
    EXPECT_EQ(read.children[3].key, snd::id_of("c01"));
    EXPECT_EQ(read.bindings[2].db, -12.0f);
    ASSERT_EQ(read.events.size(), 2u);
    EXPECT_EQ(read.events[1].name, "sync_all");
    EXPECT_EQ(read.actions[2].target, bank::all_sounds);
    EXPECT_EQ(read.actions[5].value, 10.0f);

    // Writing what was read gives the same bytes: reader and writer agree on every field.
    EXPECT_EQ(bank::write_bank(read), bytes);
}

TEST(BankFormat, EmbeddedMediaDecodeAtLoad) {
    const std::vector<uint8_t> bytes = bank::write_bank(SampleBank());
    bank::Bank read;
    std::string error;
    ASSERT_EQ(Read(bytes, read, error), snd::Result::ok) << error;
    // One entry for each media record, in the same order, including the streamed one, so a media
    // index also finds its decoded samples.
    ASSERT_EQ(read.decoded.size(), 3u);

    // PCM: every sample as written, within one 16-bit step.
    const mediagen::Pcm tone = Tone(1, 0.05);
    const bank::DecodedMedia& pcm = read.decoded[0];
    EXPECT_EQ(pcm.rate, kRate);
    EXPECT_EQ(pcm.channels, 1);
    ASSERT_EQ(pcm.frames, tone.Frames());
    // Turning floats into 16-bit values rounds them, so exact equality would fail. The frame count
    // was asserted first, which keeps the index inside the decoded samples for this mono tone.
    for (size_t i = 0; i < tone.samples.size(); ++i) ASSERT_NEAR(pcm.samples[i], tone.samples[i], 1.0 / 32768) << i;

    // Vorbis: the whole stream, two channels, close to the synthesised chime.
    const mediagen::Pcm chime = Tone(2, 0.05);
    const bank::DecodedMedia& vorbis = read.decoded[1];
    EXPECT_EQ(vorbis.channels, 2);
    ASSERT_EQ(vorbis.frames, chime.Frames());
    ASSERT_EQ(vorbis.samples.size(), chime.samples.size());
    // Vorbis is lossy, so single samples may differ noticeably. The test compares the energy of
    // the whole difference with the energy of the chime instead.
    double error_energy = 0, energy = 0;
    for (size_t i = 0; i < chime.samples.size(); ++i) {
        error_energy += std::pow(vorbis.samples[i] - chime.samples[i], 2);
        energy += std::pow(chime.samples[i], 2);
    }
    // At most a tenth of the signal's energy may be error, a signal-to-noise ratio above 10 dB.
    // Swapped channels or a shift in time would usually push the error well past that.
    EXPECT_LT(error_energy, 0.1 * energy);

    // Streamed media are not decoded here.
    EXPECT_TRUE(read.decoded[2].samples.empty());
}

// A bank opened by id has no name to give: its lines name it by the id.
TEST(BankFormat, ByIdReadNamesTheBankByItsId) {
    std::vector<uint8_t> bytes = bank::write_bank(SampleBank());
    // Byte 4 is the low byte of the version, so this reads as version 2. Any failure would do:
    // only the start of the line is checked here.
    bytes[4] = 2;
    bank::Bank read;
    std::string error;
    const snd::Id id = snd::id_of(kBankName);
    EXPECT_EQ(bank::read_bank("", id, bytes, read, error), snd::Result::bad_data);
    const std::string prefix = "bank " + std::to_string(id) + " (sound/" + std::to_string(id) + ".bnk): ";
    // rfind with position 0 can match only at the very start, so this tests for a prefix without
    // searching the rest of the line.
    EXPECT_EQ(error.rfind(prefix, 0), 0u) << error;
}

// --- Damage --------------------------------------------------------------------------------------

// The section table entry of a kind: its byte offset in the file.
size_t TableEntry(const std::vector<uint8_t>& file, bank::SectionKind kind) {
    // The section count is the word at byte 20 and the table follows the 32-byte header. Each
    // entry is three words: kind at +0, offset at +4, size at +8. The third entry, i = 2,
    // therefore starts at byte 56.
    uint32_t count;
    std::memcpy(&count, file.data() + 20, 4);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t k;
        std::memcpy(&k, file.data() + 32 + i * 12, 4);
        if (k == static_cast<uint32_t>(kind)) return 32 + i * 12;
    }
    // The failure is recorded and the first entry's offset returned, so a caller still patches a
    // place inside the table.
    ADD_FAILURE() << "no section " << bank::section_name(kind);
    return 32;
}

// Copied with memcpy because a word may start at any byte, and a cast pointer would need
// alignment. The value is taken in the host's byte order, so it matches the file's low-byte-first
// words on a little-endian host.
uint32_t Word(const std::vector<uint8_t>& file, size_t at) {
    uint32_t v;
    std::memcpy(&v, file.data() + at, 4);
    return v;
}

void SetWord(std::vector<uint8_t>& file, size_t at, uint32_t v) { std::memcpy(file.data() + at, &v, 4); }

// One way to break a bank and the answer it must give. Either hook may be null. An edit goes
// through the writer, so sizes and CRC come out consistent around a bad record; a patch reaches
// what the writer would not produce, such as a wrong section table.
struct Damage {
    const char* what;
    std::function<void(bank::Bank&)> edit;             // on the description, before writing
    std::function<void(std::vector<uint8_t>&)> patch;  // on the bytes, after writing
    bool keep_crc;                                     // leave the header's CRC as it was
    snd::Result result;
    // Looked for anywhere in the line, so it can stop before values that depend on the layout or
    // the encoded size.
    const char* fragment;
};

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(BankFormat, EachDamageFailsWithItsLine) {
    using R = snd::Result;
    using Bytes = std::vector<uint8_t>;
    // Each case breaks one rule, mostly by the smallest step over its limit: target 3 with three
    // media, curve 2 with two curves, loop end one past the frames. The fragment names section,
    // record and field, so a case fails if another check answers first. The magic case reads
    // 0x42535658 because byte 0, 'X' or 0x58, is the lowest byte of the word.
    const Damage cases[] = {
        {"truncated header", nullptr, [](Bytes& f) { f.resize(20); }, true, R::bad_data,
         "header record 0: file bytes 20: shorter than the 32-byte header"},
        {"magic", nullptr, [](Bytes& f) { f[0] = 'X'; }, true, R::bad_data, "header record 0: magic 0x42535658: not"},
        {"version 2", nullptr, [](Bytes& f) { f[4] = 2; }, true, R::bad_data,
         "header record 0: version 2: only version 1"},
        {"file size", nullptr, [](Bytes& f) { f.push_back(0); }, false, R::bad_data, "header record 0: file bytes"},
        {"crc", nullptr, [](Bytes& f) { f.back() ^= 1; }, true, R::bad_data, "header record 0: crc"},
        {"flags", nullptr, [](Bytes& f) { f[28] = 1; }, false, R::bad_data, "header record 0: flags 0x00000001"},
        {"bank id of another file", nullptr, [](Bytes& f) { SetWord(f, 8, snd::id_of("other")); }, false, R::bad_data,
         "header record 0: bank id"},
        {"bank name not the id's", [](bank::Bank& b) { b.name = "other_bank"; }, nullptr, false, R::bad_data,
         "header record 0: id"},
        {"no sections", nullptr, [](Bytes& f) { SetWord(f, 20, 0); }, false, R::bad_data,
         "header record 0: section count 0"},
        {"unknown section kind", nullptr, [](Bytes& f) { SetWord(f, 32, 14); }, false, R::bad_data,
         "sections record 0: kind 14: not a known section kind"},
        {"section twice", nullptr, [](Bytes& f) { SetWord(f, 44, Word(f, 32)); }, false, R::bad_data,
         "sections record 1: kind 1: a second strings section"},
        {"section past the end", nullptr,
         [](Bytes& f) { SetWord(f, TableEntry(f, bank::SectionKind::data) + 8, static_cast<uint32_t>(f.size())); },
         false, R::bad_data, "runs past the file's end"},
        {"overlapping sections", nullptr, [](Bytes& f) { SetWord(f, 48, Word(f, 36)); }, false, R::bad_data,
         "sections record 1: offset"},
        {"count x size", nullptr,
         [](Bytes& f) {
             // Five sounds of 40 bytes make 200; one byte less, 199, is no longer a whole number
             // of records.
             const size_t e = TableEntry(f, bank::SectionKind::sounds);
             SetWord(f, e + 8, Word(f, e + 8) - 1);
         },
         false, R::bad_data, "not a whole number of 40-byte sounds records"},
        {"string without NUL", nullptr,
         [](Bytes& f) {
             // Offset plus size, less one, is the section's last byte, the NUL that ends the last
             // string. Without it a name could run on past the section.
             const size_t e = TableEntry(f, bank::SectionKind::strings);
             f[Word(f, e + 4) + Word(f, e + 8) - 1] = 'x';
         },
         false, R::bad_data, "no NUL before the end of the strings"},
        {"empty name", [](bank::Bank& b) { b.values[0].name = ""; }, nullptr, false, R::bad_data,
         "values record 0: name"},
        {"name and id differ", [](bank::Bank& b) { b.params[0].id ^= 1; }, nullptr, false, R::bad_data,
         "params record 0: id"},
        {"name with a line break", [](bank::Bank& b) { b.params[0].name = "volume\nparameter"; }, nullptr, false,
         R::bad_data, "params record 0: id 896646457: the id of \"volume\\x0aparameter\" is"},
        {"id twice", [](bank::Bank& b) { b.sounds[1].id = b.sounds[0].id; }, nullptr, false, R::bad_data,
         "sounds record 1: id"},
        {"default outside the range", [](bank::Bank& b) { b.params[0].default_value = 21; }, nullptr, false,
         R::bad_data, "params record 0: default 21: not in 0..20"},
        {"group values past the end", [](bank::Bank& b) { b.groups[1].value_count = 3; }, nullptr, false, R::bad_data,
         "groups record 1: first value 3"},
        {"curve x not increasing", [](bank::Bank& b) { b.points[2].x = 1; }, nullptr, false, R::bad_data,
         "points record 2: x 1: not above"},
        {"curve of one point", [](bank::Bank& b) { b.curves[1].point_count = 1; }, nullptr, false, R::bad_data,
         "curves record 1: point count 1"},
        {"media outside the data", [](bank::Bank& b) { b.media[1].data_bytes += 4; }, nullptr, false, R::bad_data,
         "media record 1: data offset"},
        {"streamed PCM", [](bank::Bank& b) { b.media[2].codec = bank::Codec::pcm_s16le; }, nullptr, false, R::bad_data,
         "media record 2: codec 1: streamed media are Vorbis"},
        {"rate out of range", [](bank::Bank& b) { b.media[0].rate = 7999; }, nullptr, false, R::bad_data,
         "media record 0: rate 7999"},
        {"PCM not whole frames", [](bank::Bank& b) { b.media[0].data_bytes -= 1; }, nullptr, false, R::bad_data,
         "media record 0: data bytes"},
        {"loop end past the frames", [](bank::Bank& b) { b.media[0].loop_end += 1; }, nullptr, false, R::bad_data,
         "media record 0: loop end"},
        {"loop start after its end", [](bank::Bank& b) { b.media[0].loop_start = b.media[0].loop_end; }, nullptr, false,
         R::bad_data, "media record 0: loop start"},
        {"bad Vorbis", [](bank::Bank& b) { b.data[b.media[1].data_offset] = 'X'; }, nullptr, false, R::bad_data,
         "media record 1: data offset"},
        {"Vorbis rate not the record's", [](bank::Bank& b) { b.media[1].rate = 44100; }, nullptr, false, R::bad_data,
         "media record 1: rate 44100: the Vorbis stream's rate is 48000"},
        {"Vorbis channels not the record's", [](bank::Bank& b) { b.media[1].channels = 1; }, nullptr, false,
         R::bad_data, "media record 1: channels 1"},
        {"NaN volume", [](bank::Bank& b) { b.sounds[0].volume_db = kNaN; }, nullptr, false, R::bad_data,
         "sounds record 0: volume nan: not finite"},
        {"volume too loud", [](bank::Bank& b) { b.sounds[0].volume_db = 13; }, nullptr, false, R::bad_data,
         "sounds record 0: volume 13"},
        {"positional without a pan range", [](bank::Bank& b) { b.sounds[1].pan_range = 0; }, nullptr, false,
         R::bad_data, "sounds record 1: pan range 0"},
        {"media sound target", [](bank::Bank& b) { b.sounds[0].target = 3; }, nullptr, false, R::bad_data,
         "sounds record 0: target 3"},
        {"child index not below its owner", [](bank::Bank& b) { b.children[2].sound = 4; }, nullptr, false, R::bad_data,
         "children record 2: sound 4: not below its owner"},
        {"child weight 0", [](bank::Bank& b) { b.children[0].weight = 0; }, nullptr, false, R::bad_data,
         "children record 0: weight 0"},
        {"binding curve", [](bank::Bank& b) { b.bindings[0].curve = 2; }, nullptr, false, R::bad_data,
         "bindings record 0: curve 2"},
        {"too many bindings", [](bank::Bank& b) { b.sounds[0].binding_count = 9; }, nullptr, false, R::bad_data,
         "sounds record 0: binding count 9"},
        {"event without actions", [](bank::Bank& b) { b.events[0].action_count = 0; }, nullptr, false, R::bad_data,
         "events record 0: action count 0"},
        {"action target out of range", [](bank::Bank& b) { b.actions[0].target = 5; }, nullptr, false, R::bad_data,
         "actions record 0: target 5: not one of the 5 sounds"},
        {"action kind", [](bank::Bank& b) { b.actions[1].kind = static_cast<bank::ActionKind>(11); }, nullptr, false,
         R::bad_data, "actions record 1: kind 11"},
        {"action delay", [](bank::Bank& b) { b.actions[1].delay_ms = 600001; }, nullptr, false, R::bad_data,
         "actions record 1: delay ms 600001"},
    };
    // Every case starts from a fresh description, so no damage carries over to the next. The order
    // matters: edit, write, patch, then refresh the CRC over the final bytes.
    for (const Damage& damage : cases) {
        SCOPED_TRACE(damage.what);
        bank::Bank description = SampleBank();
        if (damage.edit) damage.edit(description);
        std::vector<uint8_t> bytes = bank::write_bank(description);
        if (damage.patch) damage.patch(bytes);
        // Without a new CRC a patched file could be turned down for its checksum before the check
        // under test is reached. Cases that keep the old one either test the CRC itself or expect
        // to fail on the header's earlier fields.
        if (!damage.keep_crc) bank::refresh_crc(bytes);

        // Filled beforehand on purpose: with an empty bank the last check of the loop would pass
        // even if the reader never cleared its output.
        bank::Bank read = SampleBank();
        std::string error;
        EXPECT_EQ(Read(bytes, read, error), damage.result);
        const std::string prefix = "bank test_bank (sound/" + std::to_string(snd::id_of(kBankName)) + ".bnk): ";
        EXPECT_EQ(error.rfind(prefix, 0), 0u) << error;
        EXPECT_NE(error.find(damage.fragment), std::string::npos) << error;
        // A report is one line even when a name in the file holds a line break; the reader writes
        // it as \x0a, as the line break case expects.
        EXPECT_EQ(error.find('\n'), std::string::npos);
        // Nothing of a failed bank is left behind.
        EXPECT_TRUE(read.name.empty() && read.sounds.empty() && read.data.empty() && read.decoded.empty());
    }
}

// The chime is record 1 and the music record 2, both Vorbis; the line names the first of them. The
// answer is no_codec and not bad_data, since the bank itself is valid.
TEST(BankFormat, VorbisWithoutItsCodecAnswersNoCodec) {
    const std::vector<uint8_t> bytes = bank::write_bank(SampleBank());
    bank::Bank read;
    std::string error;
    bank::ReadOptions options;
    options.vorbis = false;
    EXPECT_EQ(Read(bytes, read, error, options), snd::Result::no_codec);
    EXPECT_NE(error.find("media record 1: codec 4: the Vorbis codec is not registered"), std::string::npos) << error;
    EXPECT_TRUE(read.media.empty());

    // A bank of PCM alone needs no codec.
    bank::Bank pcm_only = SampleBank();
    // Only the tone and the sound that plays it stay. Children, events and actions go too, because
    // they refer to sounds by index and some of those no longer exist. The curves and bindings can
    // stay, as sound 0 still uses them.
    pcm_only.media.resize(1);
    pcm_only.sounds.resize(1);
    pcm_only.children.clear();
    pcm_only.events.clear();
    pcm_only.actions.clear();
    EXPECT_EQ(Read(bank::write_bank(pcm_only), read, error, options), snd::Result::ok) << error;
}

// Optional sections (kinds from 0x8000) are skipped, whatever they hold.
TEST(BankFormat, OptionalSectionsAreSkipped) {
    bank::Bank description = SampleBank();
    description.events.clear();  // nothing refers to the actions now
    std::vector<uint8_t> bytes = bank::write_bank(description);
    const size_t entry = TableEntry(bytes, bank::SectionKind::actions);
    // Only the kind in the table changes; offset and size stay, so the section still has its place
    // in the file and passes the checks on layout.
    SetWord(bytes, entry, bank::first_optional_kind + 5);
    // Filled with 0xFF so that reading it as actions would fail: no kind or target in it would be
    // valid. A good result shows the contents were not parsed.
    std::memset(bytes.data() + Word(bytes, entry + 4), 0xFF, Word(bytes, entry + 8));
    bank::refresh_crc(bytes);
    bank::Bank read;
    std::string error;
    ASSERT_EQ(Read(bytes, read, error), snd::Result::ok) << error;
    // The actions are gone because their section was skipped, while the sections around it were
    // read as usual.
    EXPECT_TRUE(read.actions.empty());
    EXPECT_EQ(read.sounds.size(), description.sounds.size());
}

// --- Seeded mutations ------------------------------------------------------------------------------

// Damages the bytes in one of several ways chosen by the generator.
void Mutate(std::vector<uint8_t>& bytes, std::mt19937& random) {
    static constexpr uint32_t kWords[] = {0,   1,   2,     3,     4,          12,         31,        32,
                                          255, 256, 65535, 65536, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    // An earlier step may have cut the file to nothing, and the remainder by a size of zero below
    // would be undefined.
    if (bytes.empty()) return;
    const size_t at = random() % bytes.size();
    switch (random() % 5) {
        case 0:  // flip one bit
            bytes[at] = static_cast<uint8_t>(bytes[at] ^ (1 << (random() % 8)));
            break;
        case 1:  // a byte at an edge value
            // Half the time 0xFF, otherwise 0x80 or 0 with equal chance, a quarter each.
            bytes[at] = (random() % 2) ? 0xFF : (random() % 2) ? 0x80 : 0;
            break;
        case 2: {  // a count, offset or index word at an edge value, or nudged by one
            uint32_t word = kWords[random() % std::size(kWords)];
            // Every third time, when four bytes are left, the word already there is moved by one
            // instead. The sum is unsigned and wraps, so 0 less one becomes 0xFFFFFFFF.
            if (random() % 3 == 0 && at + 4 <= bytes.size()) word = Word(bytes, at) + ((random() % 2) ? 1 : -1);
            // Written low byte first, as the file keeps its words, and stopped at the file's end:
            // two bytes before it only the lower half is stored. The position need not be aligned,
            // so one write can touch two neighbouring fields.
            for (size_t i = 0; i < 4 && at + i < bytes.size(); ++i)
                bytes[at + i] = static_cast<uint8_t>(word >> (8 * i));
            break;
        }
        case 3:  // cut the tail
            // Keeps the bytes before the chosen one; a position of 0 leaves an empty file.
            bytes.resize(at);
            break;
        default:  // drop or repeat a run of bytes
            if (random() % 2)
                bytes.erase(bytes.begin() + at, bytes.begin() + std::min(bytes.size(), at + 1 + random() % 16));
            else
                bytes.insert(bytes.begin() + at, bytes.begin() + at,
                             bytes.begin() + std::min(bytes.size(), at + 1 + random() % 16));
            break;
    }
}

// Most rounds mend the size and CRC fields after the damage, so the mutations reach the records.
void MendHeader(std::vector<uint8_t>& bytes) {
    // A file cut below the header has no complete fields to mend, and writing them would run past
    // its end. It goes to the reader as it is.
    if (bytes.size() < bank::header_bytes) return;
    // The size goes in before the CRC, so that the checksum is taken after the last change to the
    // bytes.
    SetWord(bytes, 16, static_cast<uint32_t>(bytes.size()));
    bank::refresh_crc(bytes);
}

// The sample bank with 64 bytes of PCM for all its embedded media, so that most of the file is
// records and mutations land in them.
bank::Bank RecordsBank() {
    bank::Bank b = SampleBank();
    b.data.resize(64);
    // The records are replaced whole, which also drops the loop flag and points that would lie
    // past the shortened data. 64 bytes of mono 16-bit PCM are 32 frames.
    b.media[0] = bank::Media{b.media[0].id, bank::Codec::pcm_s16le, bank::Storage::embedded, 1, 0, kRate, 0, 64};
    // Two channels of 16 bits take 4 bytes a frame, so 32 bytes are 8 frames. The range is the
    // second half of the first record's; media may share data.
    b.media[1] = bank::Media{b.media[1].id, bank::Codec::pcm_s16le, bank::Storage::embedded, 2, 0, kRate, 32, 32};
    return b;
}

TEST(BankFormat, SeededMutationsReadOrFailNeverCrash) {
    // A fixed seed, and a generator whose sequence the C++ standard defines, so a round number in
    // a failure message leads back to the same bytes on a later run.
    std::mt19937 random(20261214);
    const std::vector<uint8_t> seeds[] = {bank::write_bank(SampleBank()), bank::write_bank(RecordsBank())};
    int loaded = 0, failed = 0;
    for (int round = 0; round < 10000; ++round) {
        // Even rounds start from the full sample, where much of the file is media, and odd rounds
        // from the bank that is mostly records.
        std::vector<uint8_t> bytes = seeds[round % 2];
        for (uint32_t steps = 1 + random() % 3; steps > 0; --steps) Mutate(bytes, random);
        // Nine rounds in ten are mended; the tenth keeps its stale size and CRC, so the checks on
        // those fields are exercised as well.
        if (random() % 10) MendHeader(bytes);
        bank::Bank read;
        std::string error;
        const snd::Result result = Read(bytes, read, error);
        // no_codec would be a failure here: Vorbis is on by default, so damage may only lead to
        // bad_data.
        ASSERT_TRUE(result == snd::Result::ok || result == snd::Result::bad_data)
            << "round " << round << ": " << snd::result_name(result);
        if (result == snd::Result::ok) {
            // What passed the checks is whole: written again, it reads again.
            bank::Bank again;
            // A bank that loads must hold nothing the writer would turn into a file the reader
            // refuses. The bytes need not equal the mutated input, only read again.
            ASSERT_EQ(Read(bank::write_bank(read), again, error), snd::Result::ok)
                << "round " << round << ": " << error;
            ++loaded;
        } else {
            ASSERT_EQ(error.rfind("bank test_bank (sound/", 0), 0u) << "round " << round << ": " << error;
            ++failed;
        }
    }
    // Both outcomes are exercised, so the mutations reach past the first checks.
    EXPECT_GT(loaded, 300);
    // Of 10000 rounds. If a change to the reader or to Mutate made nearly all rounds end the same
    // way, these floors would show that the test had stopped covering one side.
    EXPECT_GT(failed, 3000);
}

}  // namespace
