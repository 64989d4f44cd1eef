// The bank file `<id>.bnk`, version 1: the writer that lays a description out as bytes and the
// reader that checks every byte of a file before any of it is used. Each record's fields are
// listed once, in a schedule that the writer, the reader and the record sizes all walk. The reader
// works in three passes: the header and section table, the records of every section (raw fields
// and string references), then each record's rules in section order, and last the embedded
// media's decoding (Vorbis through decode_vorbis, in vorbis.cpp). The first broken rule ends the
// read with one line naming the section, the record, the field and its value.
#include "snd/bank_format.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <type_traits>

namespace snd::bank {
namespace {

// --- Layout ------------------------------------------------------------------------------------

constexpr uint32_t kSectionKinds = 13;
// Indexed by a section's kind number, so the order here has to follow SectionKind: slot 1 is the
// strings, slot 13 the data. Slot 0 is blank because kinds start at 1; CheckSectionEntry and
// section_name test the range before they index.
constexpr const char* kSectionNames[kSectionKinds + 1] = {
    "",      "strings", "params",   "groups",   "values", "curves",  "points",
    "media", "sounds",  "children", "bindings", "events", "actions", "data",
};

// Limits of the records' fields.
constexpr uint32_t kMaxGroupValues = 1024;
constexpr uint32_t kMaxTransitionMs = 60000;
constexpr uint32_t kMinCurvePoints = 2;
constexpr uint32_t kMaxCurvePoints = 64;
constexpr uint32_t kMinRate = 8000;
constexpr uint32_t kMaxRate = 192000;
constexpr uint32_t kMaxChannels = 2;
constexpr uint32_t kMaxStreamBytesPerSecond = 1000000;
constexpr uint32_t kMaxPriority = 100;
constexpr uint32_t kMaxChildren = 256;
constexpr uint32_t kMaxBindings = 8;
// CheckSounds accepts both ends. As amplitude factors, 12 dB is about 4 and -96 dB about 0.000016.
constexpr float kMinVolumeDb = -96.0f;
constexpr float kMaxVolumeDb = 12.0f;
// 2400 cents are 24 semitones, so a sound can be shifted by up to two octaves either way, a
// quarter to four times its frequency.
constexpr float kMaxPitchCents = 2400.0f;
constexpr uint32_t kMaxActions = 64;
constexpr uint32_t kMaxDelayMs = 600000;
constexpr uint32_t kMaxStringBytes = 255;
// DecodeVorbis multiplies this by a media's rate in 32 bits. The largest product today is 192000 *
// 600 = 115200000, which fits; raising either limit means working it out again.
constexpr uint32_t kMaxEmbeddedSeconds = 600;
// The bits that CheckMedia accepts; a record with another bit set is refused. A new media flag has
// to be added here before files that carry it can be read, and the same goes for kSoundFlags and
// CheckSounds.
constexpr uint8_t kMediaFlags = media_language_specific | media_loop_points;
constexpr uint8_t kSoundFlags = sound_positional | sound_music;
constexpr uint32_t kPcmSampleBytes = 2;

// Feeds zlib in steps of at most 1 GiB and carries the running value from step to step, so the
// result is the same as for one call over all the bytes. An empty span gives zlib's start value,
// 0.
uint32_t Crc32(std::span<const uint8_t> bytes) {
    uLong crc = crc32(0L, Z_NULL, 0);
    size_t done = 0;
    while (done < bytes.size()) {  // zlib takes the length as a 32-bit count
        const size_t step = std::min<size_t>(bytes.size() - done, 1u << 30);
        crc = crc32(crc, bytes.data() + done, static_cast<uInt>(step));
        done += step;
    }
    return static_cast<uint32_t>(crc);
}

// --- Records: one field schedule for both directions ------------------------------------------

// The writer walks a record it lays out, the reader one it fills: `Like<Io, T>` is T or const T
// accordingly. Each Io takes u8, u16 and u32 (integers and the enums), f32, name (a reference into
// the strings section) and pad (bytes written as 0 and skipped when read).
template <class Io, class T>
using Like = std::conditional_t<Io::kReading, T, const T>;

// Each record's fields in file order.
template <class Io>
void Fields(Io& io, Like<Io, Param>& p) {
    // The sequence of these calls is the file layout. Moving, adding or removing one changes the
    // record's size and how existing files are read. Here five 4-byte fields make 20 bytes.
    io.u32(p.id);
    io.name(p.name);
    io.f32(p.default_value);
    io.f32(p.min);
    io.f32(p.max);
}
template <class Io>
void Fields(Io& io, Like<Io, Group>& g) {
    io.u32(g.id);
    io.name(g.name);
    io.u8(g.kind);
    // Fills the 1-byte kind up to 4 bytes, so the 32-bit fields behind it start at multiples of 4
    // within the record. The whole group is 4 + 4 + 1 + 3 + 4 + 4 + 4 = 24 bytes.
    io.pad(3);
    io.u32(g.first_value);
    io.u32(g.value_count);
    io.u32(g.transition_ms);
}
template <class Io>
void Fields(Io& io, Like<Io, Value>& v) {
    io.u32(v.id);
    io.name(v.name);
}
template <class Io>
void Fields(Io& io, Like<Io, Curve>& c) {
    io.u32(c.first_point);
    io.u32(c.point_count);
}
template <class Io>
void Fields(Io& io, Like<Io, Point>& p) {
    io.f32(p.x);
    io.f32(p.y);
}
// Four single bytes fill one 32-bit slot, which gives a record of 32 bytes. data_offset counts
// from the start of the data section, not of the file, and the loop points count frames.
template <class Io>
void Fields(Io& io, Like<Io, Media>& m) {
    io.u32(m.id);
    io.u8(m.codec);
    io.u8(m.storage);
    io.u8(m.channels);
    io.u8(m.flags);
    io.u32(m.rate);
    io.u32(m.data_offset);
    io.u32(m.data_bytes);
    io.u32(m.loop_start);
    io.u32(m.loop_end);
    io.u32(m.stream_bytes_per_second);
}
// A record of 40 bytes. What target indexes depends on the kind: the media list for a media sound,
// the first of child_count entries in the children list for the two container kinds. first_binding
// has 16 bits, so a sound's bindings must start at index 65535 or below.
template <class Io>
void Fields(Io& io, Like<Io, Sound>& s) {
    io.u32(s.id);
    io.u8(s.kind);
    io.u8(s.flags);
    io.u8(s.priority);
    io.u8(s.max_instances);
    io.u32(s.target);
    io.u16(s.child_count);
    io.u16(s.fade_in_ms);
    io.u32(s.switch_group);
    io.f32(s.volume_db);
    io.f32(s.pitch_cents);
    io.u32(s.loops);
    io.f32(s.pan_range);
    io.u16(s.first_binding);
    io.u16(s.binding_count);
}
// The sound field is an index into this bank's sounds, not an id, so reordering the sounds means
// rewriting the children as well.
template <class Io>
void Fields(Io& io, Like<Io, Child>& c) {
    io.u32(c.key);
    io.u32(c.sound);
    io.f32(c.weight);
}
// A state_volume binding is checked for its db, the other kinds for their curve. The curve is a
// 16-bit index, so a binding cannot reach a curve past 65535.
template <class Io>
void Fields(Io& io, Like<Io, Binding>& b) {
    io.u32(b.source);
    io.u8(b.kind);
    io.pad(1);
    io.u16(b.curve);
    io.u32(b.state_value);
    io.f32(b.db);
}
template <class Io>
void Fields(Io& io, Like<Io, Event>& e) {
    io.u32(e.id);
    io.name(e.name);
    io.u32(e.first_action);
    io.u32(e.action_count);
}
// The target is a sound's index for the play, stop, pause, resume and volume kinds, but the id of
// a group or parameter for the switch, state and parameter kinds; CheckActionTarget tests it
// accordingly.
template <class Io>
void Fields(Io& io, Like<Io, Action>& a) {
    io.u8(a.kind);
    io.u8(a.scope);
    io.u16(a.fade_ms);
    io.u32(a.delay_ms);
    io.u32(a.target);
    io.u32(a.value_id);
    io.f32(a.value);
}

// Calls visit(kind, records) for each section of records, in kind order, with the bank's list of
// that section's records (strings and data are plain bytes).
template <class AnyBank, class Visit>
void EachRecordSection(AnyBank& bank, Visit visit) {
    // The size table, the writer and the reader all go through this one list. A new section of
    // records needs a line here, a Fields overload, a name in kSectionNames and a higher
    // kSectionKinds.
    visit(SectionKind::params, bank.params);
    visit(SectionKind::groups, bank.groups);
    visit(SectionKind::values, bank.values);
    visit(SectionKind::curves, bank.curves);
    visit(SectionKind::points, bank.points);
    visit(SectionKind::media, bank.media);
    visit(SectionKind::sounds, bank.sounds);
    visit(SectionKind::children, bank.children);
    visit(SectionKind::bindings, bank.bindings);
    visit(SectionKind::events, bank.events);
    visit(SectionKind::actions, bank.actions);
}

// Counts a record's bytes by walking its schedule.
class RecordSize {
public:
    // Not reading makes Like hand the record over as const, which lets RecordBytes walk a
    // temporary record. Its values are ignored and just the field widths add up.
    static constexpr bool kReading = false;
    template <class T>
    void u8(T) {
        bytes += 1;
    }
    template <class T>
    void u16(T) {
        bytes += 2;
    }
    template <class T>
    void u32(T) {
        bytes += 4;
    }
    void f32(float) { bytes += 4; }
    void name(const std::string&) { bytes += 4; }
    void pad(uint32_t count) { bytes += count; }

    uint32_t bytes = 0;
};

// Record bytes by section kind (index = kind); strings and data are plain bytes.
const std::array<uint32_t, kSectionKinds + 1>& RecordBytes() {
    // Built on the first call and kept; the language makes that first initialisation happen once
    // even when several threads arrive together.
    static const std::array<uint32_t, kSectionKinds + 1> table = [] {
        std::array<uint32_t, kSectionKinds + 1> bytes{};
        bytes[static_cast<uint32_t>(SectionKind::strings)] = 1;
        bytes[static_cast<uint32_t>(SectionKind::data)] = 1;
        // An empty bank is enough: the lambda needs the lists for their element types, not for any
        // records in them.
        const Bank none;
        EachRecordSection(none, [&bytes](SectionKind kind, const auto& records) {
            RecordSize size;
            Fields(size, typename std::decay_t<decltype(records)>::value_type{});
            bytes[static_cast<uint32_t>(kind)] = size.bytes;
        });
        return bytes;
    }();
    return table;
}

// --- Writing -----------------------------------------------------------------------------------

// Appends little-endian fields to a byte vector.
class ByteWriter {
public:
    explicit ByteWriter(std::vector<uint8_t>& out) : out_(out) {}
    void u8(uint32_t v) { out_.push_back(static_cast<uint8_t>(v)); }
    void u16(uint32_t v) {
        // The low byte goes first and u8 cuts off the rest, so 0x1234 becomes 34 12. u32 builds on
        // this in the same way, low half first.
        u8(v);
        u8(v >> 8);
    }
    void u32(uint32_t v) {
        u16(v);
        u16(v >> 16);
    }
    void f32(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        u32(bits);
    }
    // The alignment is measured from the start of the vector. In write_bank the vector is the
    // whole file, so this aligns file offsets.
    void pad_to(size_t alignment) {
        while (out_.size() % alignment) u8(0);
    }

private:
    std::vector<uint8_t>& out_;
};

// Each distinct name once, NUL-terminated, in the order first asked for.
class StringTable {
public:
    // Answers where the text starts in the strings section, adding it if it is new. With "on"
    // first and "off" second the offsets are 0 and 3, since "on" takes three bytes with its NUL;
    // asking for "on" again answers 0 and adds nothing.
    uint32_t offset_of(const std::string& text) {
        auto [it, added] = offsets_.try_emplace(text, static_cast<uint32_t>(bytes_.size()));
        if (added) bytes_.insert(bytes_.end(), text.c_str(), text.c_str() + text.size() + 1);
        return it->second;
    }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::map<std::string, uint32_t> offsets_;
    std::vector<uint8_t> bytes_;
};

// Lays one section's records out by their schedule, names as offsets into the strings.
class RecordWriter {
public:
    static constexpr bool kReading = false;

    // Keeps references to both arguments, so they must outlive the writer. The string table is
    // shared by the writers of the different sections, so a name used in two of them is stored
    // once.
    RecordWriter(std::vector<uint8_t>& out, StringTable& strings) : out_(out), strings_(strings) {}
    template <class T>
    void u8(T v) {
        out_.u8(static_cast<uint32_t>(v));
    }
    template <class T>
    void u16(T v) {
        out_.u16(static_cast<uint32_t>(v));
    }
    template <class T>
    void u32(T v) {
        out_.u32(static_cast<uint32_t>(v));
    }
    void f32(float v) { out_.f32(v); }
    void name(const std::string& text) { out_.u32(strings_.offset_of(text)); }
    void pad(uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) out_.u8(0);
    }

private:
    ByteWriter out_;
    StringTable& strings_;
};

// Lays out every section's records (all but strings, which the names fill as they go).
std::vector<std::vector<uint8_t>> SectionBodies(const Bank& bank, StringTable& strings) {
    // Indexed by kind like the name and size tables. Slot 0 stays empty, and so does the strings
    // slot until write_bank fills it.
    std::vector<std::vector<uint8_t>> body(kSectionKinds + 1);
    EachRecordSection(bank, [&](SectionKind kind, const auto& records) {
        RecordWriter writer(body[static_cast<uint32_t>(kind)], strings);
        for (const auto& record : records) Fields(writer, record);
    });
    body[static_cast<uint32_t>(SectionKind::data)] = bank.data;
    return body;
}

// --- Reading: little-endian fields ---------------------------------------------------------------

uint32_t LoadU8(const uint8_t* p) { return p[0]; }
uint32_t LoadU16(const uint8_t* p) { return static_cast<uint32_t>(p[0] | (p[1] << 8)); }
// Puts the value together byte by byte, so neither the host's byte order nor the pointer's
// alignment matters: 78 56 34 12 gives 0x12345678.
uint32_t LoadU32(const uint8_t* p) { return LoadU16(p) | (LoadU16(p + 2) << 16); }
float LoadF32(const uint8_t* p) {
    const uint32_t bits = LoadU32(p);
    float v;
    // Copies the bit pattern as it is, so NaN and infinities in a file arrive here unchanged. That
    // is why the record rules test floats with Finite before they compare them.
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// Reads one record's fields in order; its name references go to `names` until the strings are
// checked.
class RecordReader {
public:
    static constexpr bool kReading = true;

    // Does no bounds checks of its own. The caller has to make sure that a whole record lies at p,
    // as the loop in ReadRecords does.
    RecordReader(const uint8_t* p, std::vector<uint32_t>& names) : p_(p), names_(names) {}
    template <class T>
    void u8(T& v) {
        v = Field<T, 1>(LoadU8);
    }
    template <class T>
    void u16(T& v) {
        v = Field<T, 2>(LoadU16);
    }
    template <class T>
    void u32(T& v) {
        v = Field<T, 4>(LoadU32);
    }
    void f32(float& v) { v = LoadF32(take(4)); }
    // Leaves the string itself empty and adds exactly one reference. Since a named record has one
    // name field, the n-th reference of a section belongs to its n-th record, and NameRef relies
    // on that.
    void name(std::string&) { names_.push_back(LoadU32(take(4))); }
    void pad(uint32_t count) { take(count); }

private:
    // A field of `Bytes` bytes into a value of exactly that width.
    template <class T, size_t Bytes>
    T Field(uint32_t (*load)(const uint8_t*)) {
        // Changing the width of a member in the bank's structs without changing its schedule stops
        // the build here, instead of silently cutting or widening the value.
        static_assert(sizeof(T) == Bytes, "a field's value has the field's width");
        // For an enum the cast takes whatever number the file holds, known or not. The Check
        // methods refuse unknown kinds later, so nothing should switch on these fields before
        // CheckRecords has passed.
        return static_cast<T>(load(take(Bytes)));
    }
    const uint8_t* take(size_t n) {
        const uint8_t* at = p_;
        p_ += n;
        return at;
    }
    const uint8_t* p_;
    std::vector<uint32_t>& names_;
};

// How a field's value is printed in an error line.
std::string Unsigned(uint64_t v) { return std::to_string(v); }
std::string Real(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
    return text;
}
std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", v);
    return text;
}

// A name from the file, quoted, with control bytes, quotes and backslashes as \xNN, so that an
// error stays one line.
std::string Quoted(const std::string& text) {
    // A name holding a"b comes out as "a\x22b". Bytes from 0x80 up pass through unchanged, so
    // UTF-8 names stay readable.
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

bool Finite(float v) { return std::isfinite(v); }

// One section table entry as the file gives it.
struct SectionEntry {
    uint32_t kind = 0;
    // Counted from the start of the file, not from the end of the section table.
    uint32_t offset = 0;
    uint32_t bytes = 0;
};

// The reader of one file. Each check answers false after writing the error line.
class Reader {
public:
    // Keeps a view of the file's bytes, not a copy, so they must stay in place until Read has
    // returned. Without a name, error lines are labelled with the file's id.
    Reader(std::string_view name, Id file_id, std::span<const uint8_t> bytes, const ReadOptions& options)
        : file_id_(file_id), bytes_(bytes), options_(options) {
        label_ = name.empty() ? Unsigned(file_id) : std::string(name);
    }

    Result Read(Bank& out) {
        out = Bank{};
        // The order matters and the first false ends it: the table check needs the header's
        // section count, the records need the checked sections, and the rules need the raw
        // records. On failure the bank may be partly filled; read_bank empties it.
        if (!ReadHeader() || !ReadSectionTable() || !ReadRecords(out) || !CheckRecords(out)) return Result::bad_data;
        const Result media = DecodeMedia(out);
        if (media != Result::ok) return media;
        return Result::ok;
    }

    const std::string& error() const { return error_; }

private:
    // Writes the one error line; always answers false.
    bool Fail(const char* section, size_t record, const char* field, const std::string& value, const char* reason, ...)
        __attribute__((format(printf, 6, 7))) {
        // Both buffers have fixed sizes, and vsnprintf and snprintf cut longer text and still end
        // it with a NUL. A 255-byte name whose bytes are all escaped would need 1022 characters,
        // for example. The format attribute counts the hidden this as argument 1, which makes
        // reason number 6.
        char why[256];
        va_list args;
        va_start(args, reason);
        std::vsnprintf(why, sizeof why, reason, args);
        va_end(args);
        char line[768];
        std::snprintf(line, sizeof line, "bank %s (sound/%u.bnk): %s record %zu: %s %s: %s", label_.c_str(), file_id_,
                      section, record, field, value.c_str(), why);
        error_ = line;
        return false;
    }

    // --- Header and section table ---

    bool ReadHeader() {
        // Has to come first, since the checks below read at fixed offsets up to byte 31.
        if (bytes_.size() < header_bytes)
            return Fail("header", 0, "file bytes", Unsigned(bytes_.size()), "shorter than the %u-byte header",
                        header_bytes);
        const uint8_t* h = bytes_.data();
        if (std::memcmp(h, file_magic, sizeof file_magic) != 0)
            return Fail("header", 0, "magic", Hex(LoadU32(h)), "not \"GVSB\"");
        if (LoadU16(h + 4) != format_version)
            return Fail("header", 0, "version", Unsigned(LoadU16(h + 4)), "only version %u is read", format_version);
        if (LoadU16(h + 6) != header_bytes)
            return Fail("header", 0, "header bytes", Unsigned(LoadU16(h + 6)), "not %u", header_bytes);
        // The stored size must equal the real one, so a file that was cut short or has extra bytes
        // at its end is refused before its checksum is computed.
        const uint32_t file_bytes = LoadU32(h + 16);
        if (file_bytes > max_file_bytes)
            return Fail("header", 0, "file bytes", Unsigned(file_bytes), "more than %u", max_file_bytes);
        if (file_bytes != bytes_.size())
            return Fail("header", 0, "file bytes", Unsigned(file_bytes), "the file has %zu bytes", bytes_.size());
        // Covers everything after the header. The checksum's own field lies in the header, so
        // storing it does not change the sum.
        const uint32_t crc = Crc32(bytes_.subspan(header_bytes));
        if (LoadU32(h + 24) != crc)
            return Fail("header", 0, "crc", Hex(LoadU32(h + 24)), "the CRC-32 of bytes 32.. is %s", Hex(crc).c_str());
        if (LoadU32(h + 28) != 0) return Fail("header", 0, "flags", Hex(LoadU32(h + 28)), "not 0");
        // A file is bound to its id: a bank copied under another bank's file name stops here.
        // CheckRecords later compares the same id with the bank's name.
        bank_id_ = LoadU32(h + 8);
        if (bank_id_ != file_id_)
            return Fail("header", 0, "bank id", Unsigned(bank_id_), "the file name's id is %u", file_id_);
        name_ref_ = LoadU32(h + 12);
        section_count_ = LoadU32(h + 20);
        if (section_count_ < 1 || section_count_ > max_sections)
            return Fail("header", 0, "section count", Unsigned(section_count_), "not in 1..%u", max_sections);
        // Computed in 64 bits so that the sum cannot wrap before it is compared with the file's
        // size. CheckSectionEntry uses it as the lowest offset at which a section may start.
        table_end_ = header_bytes + uint64_t{section_count_} * section_entry_bytes;
        if (table_end_ > bytes_.size())
            return Fail("header", 0, "section count", Unsigned(section_count_), "the table runs past the file's end");
        return true;
    }

    bool ReadSectionTable() {
        std::vector<SectionEntry> entries;
        for (uint32_t i = 0; i < section_count_; ++i) {
            const uint8_t* e = bytes_.data() + header_bytes + size_t{i} * section_entry_bytes;
            const SectionEntry entry{LoadU32(e), LoadU32(e + 4), LoadU32(e + 8)};
            if (!CheckSectionEntry(i, entry)) return false;
            entries.push_back(entry);
        }
        // Runs after each entry has passed on its own, over the optional ones too, so a section
        // that is otherwise skipped still may not overlap another.
        return CheckOverlaps(entries);
    }

    bool CheckSectionEntry(uint32_t i, const SectionEntry& entry) {
        // Kinds from first_optional_kind up are unknown to this reader but allowed. Their place in
        // the file is checked and their content ignored, so a file can carry extra sections
        // without a new version.
        const bool optional = entry.kind >= first_optional_kind;
        if (!optional && (entry.kind < 1 || entry.kind > kSectionKinds))
            return Fail("sections", i, "kind", Unsigned(entry.kind), "not a known section kind");
        if (entry.offset % 4) return Fail("sections", i, "offset", Unsigned(entry.offset), "not 4-aligned");
        if (entry.offset < table_end_)
            return Fail("sections", i, "offset", Unsigned(entry.offset), "inside the header or section table");
        if (uint64_t{entry.offset} + entry.bytes > bytes_.size())
            return Fail("sections", i, "bytes", Unsigned(entry.bytes), "runs past the file's end");
        // Must stay ahead of the lines below, which index arrays of kSectionKinds + 1 slots by
        // kind.
        if (optional) return true;
        if (seen_[entry.kind])
            return Fail("sections", i, "kind", Unsigned(entry.kind), "a second %s section", kSectionNames[entry.kind]);
        seen_[entry.kind] = true;
        const uint32_t record = RecordBytes()[entry.kind];
        // With 20-byte params, for instance, a section of 60 bytes holds three records and one of
        // 50 is refused for its 10 left over.
        if (entry.bytes % record)
            return Fail("sections", i, "bytes", Unsigned(entry.bytes), "not a whole number of %u-byte %s records",
                        record, kSectionNames[entry.kind]);
        // Strings and data have a record size of 1 and are exempt from the record limit; the
        // file's own size bounds them.
        if (record > 1 && entry.bytes / record > max_records)
            return Fail("sections", i, "bytes", Unsigned(entry.bytes), "more than %u %s records", max_records,
                        kSectionNames[entry.kind]);
        // A view into the file. A kind that the table does not list keeps its empty span and so
        // reads as a section without records.
        sections_[entry.kind] = bytes_.subspan(entry.offset, entry.bytes);
        return true;
    }

    bool CheckOverlaps(std::vector<SectionEntry> entries) {
        // Sorts positions instead of the entries themselves, so the error line can still name
        // sections by their place in the file's table.
        std::vector<uint32_t> order(entries.size());
        for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(),
                  [&entries](uint32_t a, uint32_t b) { return entries[a].offset < entries[b].offset; });
        for (size_t k = 1; k < order.size(); ++k) {
            const SectionEntry& before = entries[order[k - 1]];
            const SectionEntry& after = entries[order[k]];
            // Checking neighbours in offset order is enough: if no section reaches the start of
            // the next, it cannot reach a later one. A section at 100 with 40 bytes ends at 140,
            // so a next one at 136 is refused and one at 140 passes.
            if (uint64_t{before.offset} + before.bytes > after.offset)
                return Fail("sections", order[k], "offset", Unsigned(after.offset), "overlaps section %u",
                            order[k - 1]);
        }
        return true;
    }

    std::span<const uint8_t> Section(SectionKind kind) const { return sections_[static_cast<uint32_t>(kind)]; }

    // --- Records: raw fields ---

    // Fills the bank's records from their sections, by each record's schedule.
    bool ReadRecords(Bank& out) {
        EachRecordSection(out, [this](SectionKind kind, auto& records) {
            const std::span<const uint8_t> section = Section(kind);
            const uint32_t size = RecordBytes()[static_cast<uint32_t>(kind)];
            // CheckSectionEntry has made the size a whole number of records, so nothing is left
            // over: 60 bytes of params are read at 0, 20 and 40.
            for (size_t at = 0; at + size <= section.size(); at += size) {
                RecordReader reader(section.data() + at, name_refs_[static_cast<uint32_t>(kind)]);
                Fields(reader, records.emplace_back());
            }
        });
        const std::span<const uint8_t> data = Section(SectionKind::data);
        // Copied, so the bank does not depend on the file's bytes once reading is done.
        out.data.assign(data.begin(), data.end());
        return true;
    }

    // The name reference of a section's record, as the file gives it.
    uint32_t NameRef(SectionKind kind, size_t record) const { return name_refs_[static_cast<uint32_t>(kind)][record]; }

    // --- Records: rules ---

    // Resolves a string reference: below the section's size, NUL-terminated before its end,
    // 1..255 bytes long.
    bool Text(const char* section, size_t record, uint32_t ref, std::string& text) {
        const std::span<const uint8_t> strings = Section(SectionKind::strings);
        // Without a strings section the size is 0 and even reference 0 fails. As the bank's own
        // name is resolved through here too, a readable file needs that section.
        if (ref >= strings.size())
            return Fail(section, record, "name", Unsigned(ref), "past the %zu-byte strings", strings.size());
        const uint8_t* start = strings.data() + ref;
        // The search stops at the section's end, so an unterminated last string cannot lead it
        // into the bytes behind. A reference into the middle of a string is accepted here; Named
        // then compares the id with the text found.
        const void* nul = std::memchr(start, 0, strings.size() - ref);
        if (!nul) return Fail(section, record, "name", Unsigned(ref), "no NUL before the end of the strings");
        const size_t length = static_cast<const uint8_t*>(nul) - start;
        if (length < 1 || length > kMaxStringBytes)
            return Fail(section, record, "name", Unsigned(ref), "%zu bytes long, not 1..%u", length, kMaxStringBytes);
        text.assign(reinterpret_cast<const char*>(start), length);
        return true;
    }

    // A named record: its name resolves, and its id is non-zero, unique and the id of its name.
    bool Named(const char* section, size_t record, Id id, uint32_t ref, std::string& name, std::set<Id>& seen) {
        // Fills the name as a side effect, and it has to come first because the id check below
        // hashes that text.
        if (!Text(section, record, ref, name)) return false;
        if (id == 0) return Fail(section, record, "id", "0", "ids are non-zero");
        if (!seen.insert(id).second) return Fail(section, record, "id", Unsigned(id), "used twice in the section");
        // The id is stored in the file and also derived from the name, and the two must agree. A
        // name edited without its id, or the other way round, is refused here.
        const Id expected = id_of(name.c_str());
        if (id != expected)
            return Fail(section, record, "id", Unsigned(id), "the id of %s is %u", Quoted(name).c_str(), expected);
        return true;
    }

    // An unnamed id: non-zero and unique within its section.
    bool UniqueId(const char* section, size_t record, Id id, std::set<Id>& seen) {
        if (id == 0) return Fail(section, record, "id", "0", "ids are non-zero");
        if (!seen.insert(id).second) return Fail(section, record, "id", Unsigned(id), "used twice in the section");
        return true;
    }

    // A range [first, first + count) inside a section of `size` records.
    bool Range(const char* section, size_t record, const char* field, uint32_t first, uint32_t count, size_t size,
               const char* of) {
        // Adds in 64 bits: first 4294967295 with count 2 would wrap to 1 in 32 bits and pass. An
        // empty range may start anywhere up to and including size.
        if (uint64_t{first} + count > size)
            return Fail(section, record, field, Unsigned(first), "%u from here run past the %zu %s", count, size, of);
        return true;
    }

    bool Within(const char* section, size_t record, const char* field, uint64_t v, uint64_t low, uint64_t high) {
        if (v < low || v > high)
            return Fail(section, record, field, Unsigned(v), "not in %llu..%llu", static_cast<unsigned long long>(low),
                        static_cast<unsigned long long>(high));
        return true;
    }

    bool FiniteIn(const char* section, size_t record, const char* field, float v, float low, float high) {
        // Has to precede the comparison, because NaN is neither below low nor above high and would
        // get through it.
        if (!Finite(v)) return Fail(section, record, field, Real(v), "not finite");
        if (v < low || v > high)
            return Fail(section, record, field, Real(v), "not in %g..%g", static_cast<double>(low),
                        static_cast<double>(high));
        return true;
    }

    bool CheckRecords(Bank& out) {
        std::set<Id> none;
        // The bank's name needs no uniqueness, so the set passed is a fresh one. After it the
        // sections are checked in file order, and DecodeMedia relies on CheckMedia having passed.
        if (!Named("header", 0, bank_id_, name_ref_, out.name, none)) return false;
        out.id = bank_id_;
        return CheckParams(out) && CheckGroups(out) && CheckCurves(out) && CheckMedia(out) && CheckSounds(out) &&
               CheckChildren(out) && CheckBindings(out) && CheckEvents(out) && CheckActions(out);
    }

    bool CheckParams(Bank& out) {
        std::set<Id> seen;
        for (size_t i = 0; i < out.params.size(); ++i) {
            Param& p = out.params[i];
            if (!Named("params", i, p.id, NameRef(SectionKind::params, i), p.name, seen)) return false;
            if (!Finite(p.min)) return Fail("params", i, "min", Real(p.min), "not finite");
            if (!Finite(p.max)) return Fail("params", i, "max", Real(p.max), "not finite");
            // This also catches min above max, since no default can then lie between them: with
            // min 5 and max 1, a default of 3 is below min.
            if (!FiniteIn("params", i, "default", p.default_value, p.min, p.max)) return false;
        }
        return true;
    }

    // Groups with their values: a group's values are unique within it (two groups may share a
    // value name such as "on").
    bool CheckGroups(Bank& out) {
        std::set<Id> seen;
        for (size_t i = 0; i < out.values.size(); ++i) {
            // A new set for each value turns off Named's section-wide duplicate test. Duplicates
            // are looked for per group further down.
            std::set<Id> any;
            if (!Named("values", i, out.values[i].id, NameRef(SectionKind::values, i), out.values[i].name, any))
                return false;
        }
        for (size_t i = 0; i < out.groups.size(); ++i) {
            Group& g = out.groups[i];
            if (!Named("groups", i, g.id, NameRef(SectionKind::groups, i), g.name, seen)) return false;
            if (g.kind != GroupKind::switch_group && g.kind != GroupKind::state_group)
                return Fail("groups", i, "kind", Unsigned(static_cast<uint32_t>(g.kind)),
                            "not 1 (switch) or 2 (state)");
            // Range has to pass before the loop below. It keeps first_value + value_count inside
            // the value list, so the loop's sum cannot wrap and its indexes are valid.
            if (!Within("groups", i, "value count", g.value_count, 1, kMaxGroupValues) ||
                !Range("groups", i, "first value", g.first_value, g.value_count, out.values.size(), "values") ||
                !Within("groups", i, "transition ms", g.transition_ms, 0, kMaxTransitionMs))
                return false;
            std::set<Id> own;
            for (uint32_t v = g.first_value; v < g.first_value + g.value_count; ++v)
                if (!own.insert(out.values[v].id).second)
                    return Fail("values", v, "id", Unsigned(out.values[v].id), "used twice in group %s",
                                Quoted(g.name).c_str());
        }
        return true;
    }

    bool CheckCurves(const Bank& out) {
        for (size_t i = 0; i < out.points.size(); ++i) {
            if (!Finite(out.points[i].x)) return Fail("points", i, "x", Real(out.points[i].x), "not finite");
            if (!Finite(out.points[i].y)) return Fail("points", i, "y", Real(out.points[i].y), "not finite");
        }
        for (size_t i = 0; i < out.curves.size(); ++i) {
            const Curve& c = out.curves[i];
            if (!Within("curves", i, "point count", c.point_count, kMinCurvePoints, kMaxCurvePoints) ||
                !Range("curves", i, "first point", c.first_point, c.point_count, out.points.size(), "points"))
                return false;
            // The x values must rise strictly within a curve, so equal neighbours fail: 0, 1, 1 is
            // refused at its third point. The first point is skipped because the one before it may
            // belong to another curve.
            for (uint32_t k = c.first_point + 1; k < c.first_point + c.point_count; ++k)
                if (!(out.points[k].x > out.points[k - 1].x))
                    return Fail("points", k, "x", Real(out.points[k].x), "not above the previous point's x %g",
                                static_cast<double>(out.points[k - 1].x));
        }
        return true;
    }

    bool CheckMedia(const Bank& out) {
        std::set<Id> seen;
        for (size_t i = 0; i < out.media.size(); ++i) {
            const Media& m = out.media[i];
            const uint32_t codec = static_cast<uint32_t>(m.codec), storage = static_cast<uint32_t>(m.storage);
            if (!UniqueId("media", i, m.id, seen)) return false;
            if (codec != static_cast<uint32_t>(Codec::pcm_s16le) && codec != static_cast<uint32_t>(Codec::vorbis))
                return Fail("media", i, "codec", Unsigned(codec), "not 1 (PCM) or 4 (Vorbis)");
            if (storage != static_cast<uint32_t>(Storage::embedded) &&
                storage != static_cast<uint32_t>(Storage::streamed))
                return Fail("media", i, "storage", Unsigned(storage), "not 0 (embedded) or 1 (streamed)");
            if (!Within("media", i, "channels", m.channels, 1, kMaxChannels) ||
                !Within("media", i, "rate", m.rate, kMinRate, kMaxRate))
                return false;
            if (m.flags & ~kMediaFlags) return Fail("media", i, "flags", Hex(m.flags), "unknown bits");
            // Checked only when the flag says that the loop points count. Whether the end lies
            // within the sound is known after decoding, so DecodeMedia tests that.
            if ((m.flags & media_loop_points) && m.loop_start >= m.loop_end)
                return Fail("media", i, "loop start", Unsigned(m.loop_start), "not before the loop end %u", m.loop_end);
            if (m.storage == Storage::embedded) {
                // DecodeMedia makes its span from these two numbers without another test, so the
                // sum is taken in 64 bits and compared with the whole data section here.
                if (uint64_t{m.data_offset} + m.data_bytes > out.data.size())
                    return Fail("media", i, "data offset", Unsigned(m.data_offset),
                                "%u bytes from here run past the %zu-byte data", m.data_bytes, out.data.size());
            } else {
                // Streamed media keep no bytes in the bank, which is why both data fields must be
                // 0, and they must state a byte rate of at least 1.
                if (m.codec != Codec::vorbis)
                    return Fail("media", i, "codec", Unsigned(codec), "streamed media are Vorbis");
                if (m.data_offset != 0)
                    return Fail("media", i, "data offset", Unsigned(m.data_offset), "streamed: not 0");
                if (m.data_bytes != 0) return Fail("media", i, "data bytes", Unsigned(m.data_bytes), "streamed: not 0");
                if (!Within("media", i, "stream bytes/s", m.stream_bytes_per_second, 1, kMaxStreamBytesPerSecond))
                    return false;
            }
        }
        return true;
    }

    bool CheckSounds(const Bank& out) {
        std::set<Id> seen;
        for (size_t i = 0; i < out.sounds.size(); ++i) {
            const Sound& s = out.sounds[i];
            if (!UniqueId("sounds", i, s.id, seen)) return false;
            const uint32_t kind = static_cast<uint32_t>(s.kind);
            // Compares against the first and the last kind, which works as long as the enum's
            // values have no gaps. A kind added at the end needs this upper bound moved.
            if (kind < static_cast<uint32_t>(SoundKind::media) ||
                kind > static_cast<uint32_t>(SoundKind::switch_container))
                return Fail("sounds", i, "kind", Unsigned(kind), "not 1 (media), 2 (random) or 3 (switch)");
            if (s.flags & ~kSoundFlags) return Fail("sounds", i, "flags", Hex(s.flags), "unknown bits");
            if (!Within("sounds", i, "priority", s.priority, 0, kMaxPriority)) return false;
            if (s.kind == SoundKind::media) {
                if (s.target >= out.media.size())
                    return Fail("sounds", i, "target", Unsigned(s.target), "not one of the %zu media",
                                out.media.size());
            } else {
                if (!Within("sounds", i, "child count", s.child_count, 1, kMaxChildren) ||
                    !Range("sounds", i, "target", s.target, s.child_count, out.children.size(), "children"))
                    return false;
                // A child has to come earlier in the list than its container: sound 5 may hold
                // sounds 0 to 4, and sound 0 cannot be a container. Following children therefore
                // lowers the index at each step, so it cannot loop. Whoever builds a bank must add
                // the children first.
                for (uint32_t c = s.target; c < s.target + s.child_count; ++c)
                    if (out.children[c].sound >= i)
                        return Fail("children", c, "sound", Unsigned(out.children[c].sound),
                                    "not below its owner, sound %zu", i);
            }
            // Tests that a group is named, not that this bank defines it.
            if (s.kind == SoundKind::switch_container && s.switch_group == 0)
                return Fail("sounds", i, "switch group", "0", "a switch container names its group");
            if (!FiniteIn("sounds", i, "volume", s.volume_db, kMinVolumeDb, kMaxVolumeDb) ||
                !FiniteIn("sounds", i, "pitch", s.pitch_cents, -kMaxPitchCents, kMaxPitchCents))
                return false;
            if (!Finite(s.pan_range)) return Fail("sounds", i, "pan range", Real(s.pan_range), "not finite");
            // Written as a negated comparison, so zero and negative ranges are both refused.
            // Sounds without the positional flag may carry any finite value.
            if ((s.flags & sound_positional) && !(s.pan_range > 0.0f))
                return Fail("sounds", i, "pan range", Real(s.pan_range), "a positional sound's is above 0");
            if (!Within("sounds", i, "binding count", s.binding_count, 0, kMaxBindings) ||
                !Range("sounds", i, "first binding", s.first_binding, s.binding_count, out.bindings.size(), "bindings"))
                return false;
        }
        return true;
    }

    bool CheckChildren(const Bank& out) {
        for (size_t i = 0; i < out.children.size(); ++i) {
            const Child& c = out.children[i];
            // The loop in CheckSounds covers just the children that a container owns. This one
            // goes over the whole list and so also reaches entries that no container refers to.
            if (c.sound >= out.sounds.size())
                return Fail("children", i, "sound", Unsigned(c.sound), "not one of the %zu sounds", out.sounds.size());
            if (!Finite(c.weight) || !(c.weight > 0.0f))
                return Fail("children", i, "weight", Real(c.weight), "not a finite weight above 0");
        }
        return true;
    }

    bool CheckBindings(const Bank& out) {
        for (size_t i = 0; i < out.bindings.size(); ++i) {
            const Binding& b = out.bindings[i];
            const uint32_t kind = static_cast<uint32_t>(b.kind);
            if (kind < static_cast<uint32_t>(BindingKind::param_volume) ||
                kind > static_cast<uint32_t>(BindingKind::state_volume))
                return Fail("bindings", i, "kind", Unsigned(kind), "not 1, 2 or 3");
            if (b.source == 0) return Fail("bindings", i, "source", "0", "ids are non-zero");
            // Each kind has its own field tested and the other left alone: a state binding may
            // hold any curve index, and a curve binding any dB value.
            if (b.kind == BindingKind::state_volume) {
                if (!Finite(b.db)) return Fail("bindings", i, "dB", Real(b.db), "not finite");
            } else if (b.curve >= out.curves.size()) {
                return Fail("bindings", i, "curve", Unsigned(b.curve), "not one of the %zu curves", out.curves.size());
            }
        }
        return true;
    }

    bool CheckEvents(Bank& out) {
        std::set<Id> seen;
        for (size_t i = 0; i < out.events.size(); ++i) {
            Event& e = out.events[i];
            // Several events may refer to the same actions, as nothing here requires their ranges
            // to be separate.
            if (!Named("events", i, e.id, NameRef(SectionKind::events, i), e.name, seen) ||
                !Within("events", i, "action count", e.action_count, 1, kMaxActions) ||
                !Range("events", i, "first action", e.first_action, e.action_count, out.actions.size(), "actions"))
                return false;
        }
        return true;
    }

    bool CheckActions(const Bank& out) {
        for (size_t i = 0; i < out.actions.size(); ++i) {
            const Action& a = out.actions[i];
            const uint32_t kind = static_cast<uint32_t>(a.kind), scope = static_cast<uint32_t>(a.scope);
            if (kind < static_cast<uint32_t>(ActionKind::play) || kind > static_cast<uint32_t>(ActionKind::reset_param))
                return Fail("actions", i, "kind", Unsigned(kind), "not an action kind 1..10");
            if (scope > static_cast<uint32_t>(Scope::every_object))
                return Fail("actions", i, "scope", Unsigned(scope), "not 0 (posting object) or 1 (every object)");
            if (!Within("actions", i, "delay ms", a.delay_ms, 0, kMaxDelayMs) || !CheckActionTarget(out, i, a))
                return false;
        }
        return true;
    }

    // What an action's target and value must be, by its kind.
    bool CheckActionTarget(const Bank& out, size_t i, const Action& a) {
        // Stop, pause and resume may name all_sounds in place of one sound. Play and the two
        // volume kinds need a real index, so in a bank without sounds those three are refused.
        const bool any_sound =
            a.kind == ActionKind::stop || a.kind == ActionKind::pause || a.kind == ActionKind::resume;
        switch (a.kind) {
            case ActionKind::play:
            case ActionKind::stop:
            case ActionKind::pause:
            case ActionKind::resume:
            case ActionKind::set_volume:
            case ActionKind::reset_volume:
                if (a.target >= out.sounds.size() && !(any_sound && a.target == all_sounds))
                    return Fail("actions", i, "target", Unsigned(a.target), "not one of the %zu sounds",
                                out.sounds.size());
                break;
            case ActionKind::set_switch:
            case ActionKind::set_state:
                // Groups, values and parameters are referred to by id and tested for being
                // non-zero. They are not looked up, so an action may name a group or parameter
                // that this bank does not define.
                if (a.target == 0) return Fail("actions", i, "target", "0", "names no group");
                if (a.value_id == 0) return Fail("actions", i, "value id", "0", "names no value");
                break;
            case ActionKind::set_param:
            case ActionKind::reset_param:
                if (a.target == 0) return Fail("actions", i, "target", "0", "names no parameter");
                break;
        }
        // Applies to every kind, including those whose target check above does not involve a
        // value, so a writer must not leave NaN in this field.
        if (!Finite(a.value)) return Fail("actions", i, "value", Real(a.value), "not finite");
        return true;
    }

    // --- Embedded media ---

    Result DecodeMedia(Bank& out) {
        // Kept parallel to the media list, one entry each, so the same index serves both. Streamed
        // media keep an empty entry.
        out.decoded.resize(out.media.size());
        for (size_t i = 0; i < out.media.size(); ++i) {
            const Media& m = out.media[i];
            if (m.storage != Storage::embedded) continue;
            const std::span<const uint8_t> bytes(out.data.data() + m.data_offset, m.data_bytes);
            DecodedMedia& decoded = out.decoded[i];
            if (m.codec == Codec::pcm_s16le) {
                if (!DecodePcm(i, m, bytes, decoded)) return Result::bad_data;
            } else {
                // Tested before the decode option, so a read that checks without decoding still
                // answers no_codec for an embedded Vorbis media. This is the one failure that does
                // not end as bad_data.
                if (!options_.vorbis) {
                    Fail("media", i, "codec", Unsigned(static_cast<uint32_t>(m.codec)),
                         "the Vorbis codec is not registered");
                    return Result::no_codec;
                }
                if (!options_.decode) continue;
                if (!DecodeVorbis(i, m, bytes, decoded)) return Result::bad_data;
            }
            // Skipped when decoding is off, as the frame count of Vorbis is not known then. The
            // end may equal the frame count: with 1000 frames, 1000 passes and 1001 fails.
            if (options_.decode && (m.flags & media_loop_points) && m.loop_end > decoded.frames) {
                Fail("media", i, "loop end", Unsigned(m.loop_end), "past the media's %u frames", decoded.frames);
                return Result::bad_data;
            }
        }
        return Result::ok;
    }

    bool DecodePcm(size_t i, const Media& m, std::span<const uint8_t> bytes, DecodedMedia& decoded) {
        const uint32_t frame_bytes = m.channels * kPcmSampleBytes;
        // CheckMedia has limited the channels to 1 or 2, so a frame is 2 or 4 bytes and the
        // division cannot be by zero. 400 stereo bytes make 100 frames and 200 samples.
        if (bytes.size() % frame_bytes)
            return Fail("media", i, "data bytes", Unsigned(bytes.size()), "not a whole number of %u-byte frames",
                        frame_bytes);
        decoded.rate = m.rate;
        decoded.channels = m.channels;
        decoded.frames = static_cast<uint32_t>(bytes.size() / frame_bytes);
        // The format and length are filled in even when the samples are not wanted, since PCM
        // needs no decoding to know them.
        if (!options_.decode) return true;
        decoded.samples.resize(bytes.size() / kPcmSampleBytes);
        // Samples stay interleaved by channel. Dividing by 32768 maps -32768 to exactly -1.0 and
        // 32767 to just below 1.0.
        for (size_t s = 0; s < decoded.samples.size(); ++s)
            decoded.samples[s] = static_cast<int16_t>(LoadU16(bytes.data() + s * kPcmSampleBytes)) / 32768.0f;
        return true;
    }

    bool DecodeVorbis(size_t i, const Media& m, std::span<const uint8_t> bytes, DecodedMedia& decoded) {
        std::string why;
        // The second argument is ten minutes of frames at the declared rate, 28800000 at 48000 Hz.
        // The decoder's message goes through "%s", so a percent sign in it is not taken for a
        // format.
        if (!decode_vorbis(bytes, m.rate * kMaxEmbeddedSeconds, decoded, why))
            return Fail("media", i, "data offset", Unsigned(m.data_offset), "%s", why.c_str());
        // The rate and channels are stored twice, in the media record and in the Vorbis stream,
        // and a disagreement is an error; neither one overrides the other.
        if (decoded.rate != m.rate)
            return Fail("media", i, "rate", Unsigned(m.rate), "the Vorbis stream's rate is %u", decoded.rate);
        if (decoded.channels != m.channels)
            return Fail("media", i, "channels", Unsigned(m.channels), "the Vorbis stream has %u", decoded.channels);
        return true;
    }

    const Id file_id_;
    const std::span<const uint8_t> bytes_;
    const ReadOptions options_;
    std::string label_;
    std::string error_;
    Id bank_id_ = 0;
    uint32_t name_ref_ = 0;
    uint32_t section_count_ = 0;
    uint64_t table_end_ = 0;
    // Views into bytes_, filled by CheckSectionEntry and empty for sections that the file lacks.
    std::span<const uint8_t> sections_[kSectionKinds + 1];
    bool seen_[kSectionKinds + 1] = {};
    // The records' name references by section kind, kept until the strings are checked.
    std::vector<uint32_t> name_refs_[kSectionKinds + 1];
};

}  // namespace

const char* section_name(SectionKind kind) {
    const uint32_t k = static_cast<uint32_t>(kind);
    // Answers a usable text for any number, including 0 and the optional kinds.
    return k >= 1 && k <= kSectionKinds ? kSectionNames[k] : "unknown";
}

uint32_t add_param(Bank& bank, std::string_view name, float default_value, float min, float max) {
    const std::string text(name);
    // The id is derived from the name here, as the reader demands. No range is checked while
    // building; a default outside min..max shows up when the written file is read.
    bank.params.push_back(Param{id_of(text.c_str()), text, default_value, min, max});
    return static_cast<uint32_t>(bank.params.size() - 1);
}

uint32_t add_group(Bank& bank, std::string_view name, GroupKind kind, std::span<const std::string_view> values,
                   uint32_t transition_ms) {
    const std::string text(name);
    // Takes the start index from the value list's size before the loop below grows it, so the
    // group has to be pushed first. With 5 values present, a group of 3 gets first value 5 and
    // count 3.
    bank.groups.push_back(Group{id_of(text.c_str()), text, kind, static_cast<uint32_t>(bank.values.size()),
                                static_cast<uint32_t>(values.size()), transition_ms});
    for (std::string_view value : values) {
        const std::string value_text(value);
        bank.values.push_back(Value{id_of(value_text.c_str()), value_text});
    }
    return static_cast<uint32_t>(bank.groups.size() - 1);
}

uint32_t add_curve(Bank& bank, std::span<const Point> points) {
    // The curve must be recorded before its points are appended, or first_point would lie behind
    // them. The points must not be a view into bank.points, because the insert may move that list.
    bank.curves.push_back(Curve{static_cast<uint32_t>(bank.points.size()), static_cast<uint32_t>(points.size())});
    bank.points.insert(bank.points.end(), points.begin(), points.end());
    return static_cast<uint32_t>(bank.curves.size() - 1);
}

uint32_t add_data(Bank& bank, std::span<const uint8_t> bytes) {
    while (bank.data.size() % 4) bank.data.push_back(0);
    const uint32_t offset = static_cast<uint32_t>(bank.data.size());
    bank.data.insert(bank.data.end(), bytes.begin(), bytes.end());
    return offset;
}

uint32_t add_event(Bank& bank, std::string_view name, std::span<const Action> actions) {
    const std::string text(name);
    // Reads the action list's size before the insert below, so first_action points at the first
    // one added. An event without actions can be built, but the reader refuses it.
    bank.events.push_back(Event{id_of(text.c_str()), text, static_cast<uint32_t>(bank.actions.size()),
                                static_cast<uint32_t>(actions.size())});
    bank.actions.insert(bank.actions.end(), actions.begin(), actions.end());
    return static_cast<uint32_t>(bank.events.size() - 1);
}

Result read_bank(std::string_view name, Id file_id, std::span<const uint8_t> bytes, Bank& out, std::string& error,
                 const ReadOptions& options) {
    Reader reader(name, file_id, bytes, options);
    const Result result = reader.Read(out);
    if (result != Result::ok) {
        // Drops whatever had been read by then, so a caller gets either a complete bank or an
        // empty one. The error text is written just on failure and otherwise keeps its old
        // content.
        out = Bank{};
        error = reader.error();
    }
    return result;
}

Result read_bank(std::string_view name, std::span<const uint8_t> bytes, Bank& out, std::string& error,
                 const ReadOptions& options) {
    const std::string text(name);
    // The expected file id comes from the name, so the bank's stored id has to match the name that
    // it is asked for by.
    return read_bank(name, id_of(text.c_str()), bytes, out, error, options);
}

std::vector<uint8_t> write_bank(const Bank& bank) {
    StringTable strings;
    // The bank's name is the first string, so it lands at offset 0. It also keeps the strings
    // section from being empty, which gives every written file at least the one section that the
    // reader requires.
    const uint32_t name_ref = strings.offset_of(bank.name);
    std::vector<std::vector<uint8_t>> body = SectionBodies(bank, strings);
    // Must follow SectionBodies, which adds the records' names to the table; copied earlier, the
    // section would lack them.
    body[static_cast<uint32_t>(SectionKind::strings)] = strings.bytes();

    std::vector<uint32_t> kinds;
    // Empty sections are left out of both the table and the body. Reading them back gives empty
    // lists, so nothing is lost.
    for (uint32_t kind = 1; kind <= kSectionKinds; ++kind)
        if (!body[kind].empty()) kinds.push_back(kind);

    std::vector<uint8_t> out;
    ByteWriter w(out);
    for (char c : file_magic) w.u8(static_cast<uint8_t>(c));
    w.u16(format_version);
    w.u16(header_bytes);
    w.u32(bank.id);
    w.u32(name_ref);
    w.u32(0);  // file bytes, filled in below
    w.u32(static_cast<uint32_t>(kinds.size()));
    w.u32(0);  // CRC, filled in below
    w.u32(0);  // flags
    uint64_t at = header_bytes + uint64_t{section_entry_bytes} * kinds.size();
    for (uint32_t kind : kinds) {
        // Rounds up to a multiple of 4, matching pad_to in the loop below; if the two differ, the
        // table points at the wrong bytes. With three 12-byte entries the first section starts at
        // 32 + 36 = 68; if it has 13 bytes it ends at 81 and the next starts at 84.
        at = (at + 3) & ~uint64_t{3};
        w.u32(kind);
        w.u32(static_cast<uint32_t>(at));
        w.u32(static_cast<uint32_t>(body[kind].size()));
        at += body[kind].size();
    }
    for (uint32_t kind : kinds) {
        w.pad_to(4);
        out.insert(out.end(), body[kind].begin(), body[kind].end());
    }
    const uint32_t size = static_cast<uint32_t>(out.size());
    // Overwrites the placeholder at header offset 16, now that padding and sections are in place
    // and the final size is known.
    std::memcpy(out.data() + 16, &size, sizeof size);
    refresh_crc(out);
    return out;
}

void refresh_crc(std::span<uint8_t> file) {
    // A file too short for a header has no checksum field and is left as it is.
    if (file.size() < header_bytes) return;
    const uint32_t crc = Crc32(file.subspan(header_bytes));
    // Stores the sum at offset 24, low byte first, where ReadHeader loads it. Code that changes
    // bytes behind the header has to call this afterwards, or the reader refuses the file.
    for (int i = 0; i < 4; ++i) file[24 + i] = static_cast<uint8_t>(crc >> (8 * i));
}

}  // namespace snd::bank
