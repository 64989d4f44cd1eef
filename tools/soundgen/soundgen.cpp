// The sound generator: sound sources to bank files and streamed media (see soundgen.h). Two
// passes over the sources: the first makes the banks and gathers the declarations that banks
// share (parameters, groups, curves), the second makes media, sounds and events, copying a shared
// declaration into each bank that uses it.
#include "soundgen/soundgen.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "mediagen/mediagen.h"
#include "snd/bank_format.h"

namespace application::soundgen {

namespace {

namespace bank = snd::bank;

// The limits' values are also spelled out in several error texts, such as "names are 1..255 bytes"
// and "a curve has 2..64 points", so a changed limit needs its message changed too.
constexpr size_t kMaxNameBytes = 255;
constexpr float kMinVolumeDb = -96.0f, kMaxVolumeDb = 12.0f;
constexpr float kMaxPitchCents = 2400.0f;
constexpr uint32_t kMaxTransitionMs = 60000;
constexpr uint32_t kMaxDelayMs = 600000;
// The largest value of a uint16_t: sound fade-ins and action fades are cast to 16 bits after being
// checked against this, so a higher limit would let the cast drop bits.
constexpr uint32_t kMaxFadeMs = 65535;
constexpr uint32_t kMaxBindings = 8;
constexpr uint32_t kMaxChildren = 256;
constexpr uint32_t kMaxActions = 64;
constexpr uint32_t kMaxCurvePoints = 64;
constexpr uint32_t kMaxGroupValues = 1024;
constexpr double kMaxMediaSeconds = 600.0;
constexpr uint32_t kMaxStreamBytesPerSecond = 1000000;
constexpr uint32_t kMinRate = 8000, kMaxRate = 192000;
constexpr float kDefaultQuality = 0.4f;

// A declaration's error, caught where its line is known.
struct LineError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Throws to the catch in ReadSource, which adds the source and line. Call it only from code that
// runs under Declaration; Run and Finish report through their error string instead, and nothing
// here catches a throw from them. Being noreturn, it lets callers write a check and then use the
// iterator or value without an else.
[[noreturn]] void Fail(const std::string& message) { throw LineError(message); }

std::string Quote(std::string_view name) { return "'" + std::string(name) + "'"; }

struct Where {
    std::string source;
    int line = 0;
    std::string Text() const { return source + ":" + std::to_string(line); }
};

// --- Lines and options -----------------------------------------------------------------------

// The line without its comment: a "#" that starts a word starts the comment.
std::string_view StripComment(std::string_view line) {
    // A "#" inside a word stays part of it: "a#b # note" keeps "a#b ". The result is a view into
    // the caller's line, not a copy.
    for (size_t i = 0; i < line.size(); ++i)
        if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) return line.substr(0, i);
    return line;
}

// Splits at runs of blanks, so no word is ever empty. A carriage return counts as a blank, which
// keeps sources with CRLF line ends from carrying "\r" into the last name or number of a line.
std::vector<std::string> Words(std::string_view text) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r')) ++i;
        const size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\r') ++i;
        if (i > start) words.emplace_back(text.substr(start, i - start));
    }
    return words;
}

// Keeps empty parts, unlike Words: "a::b" gives "a", "" and "b", a trailing separator gives an
// empty last part, and empty text gives one empty part. Callers rely on this to count fields and
// to notice missing ones. The parts are views, so the text must outlive them.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (size_t start = 0;;) {
        const size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

// Reads a float and demands that the whole text is used up, so "3dB", an empty text and a leading
// "+" are all refused. A value too large for a float, such as 1e50, also ends as "is not a
// number", because from_chars reports it through ec.
float ParseNumber(std::string_view what, std::string_view text, double min, double max) {
    float value = 0;
    const char* end = text.data() + text.size();
    const auto [at, ec] = std::from_chars(text.data(), end, value);
    // from_chars accepts "inf" and "nan", hence the isfinite test. A NaN would otherwise slip
    // through the range check below, since both of its comparisons are false.
    if (ec != std::errc() || at != end || !std::isfinite(value))
        Fail(std::string(what) + " " + Quote(text) + " is not a number");
    if (value < min || value > max)
        Fail(std::string(what) + " " + std::string(text) + " is outside " + std::to_string(min) + ".." +
             std::to_string(max));
    return value;
}

// The unsigned from_chars takes no minus sign, so "-1" fails as not a whole number, as does a
// value beyond 32 bits. Both bounds are inclusive, and callers that cast the result to 8 or 16
// bits pass a max that fits the narrower type.
uint32_t ParseWhole(std::string_view what, std::string_view text, uint32_t min, uint32_t max) {
    uint32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [at, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || at != end) Fail(std::string(what) + " " + Quote(text) + " is not a whole number");
    if (value < min || value > max)
        Fail(std::string(what) + " " + std::string(text) + " is outside " + std::to_string(min) + ".." +
             std::to_string(max));
    return value;
}

// A name: 1..255 bytes, none of the separators the declarations use.
void CheckName(std::string_view what, std::string_view name) {
    // Each refused byte has a job in the grammar: "=" divides an option's key from its value, ":"
    // the fields of a binding or entry, "," the random entries and ";" an event's actions. A name
    // holding one could be declared but not referred to.
    if (name.empty() || name.size() > kMaxNameBytes) Fail(std::string(what) + " names are 1..255 bytes");
    if (name.find_first_of("=:,;") != std::string_view::npos)
        Fail(std::string(what) + " name " + Quote(name) + " holds one of = : , ;");
}

// The words of a declaration after its positional ones: `key=value` options and bare flags,
// each to be taken once; whatever is left is an error.
class Options {
public:
    // Splits at the first "=" only, so a value may hold further ones: "a=b=c" has key "a" and
    // value "b=c". A word without "=" becomes a flag. `from` skips the keyword and the positional
    // words.
    explicit Options(const std::vector<std::string>& words, size_t from = 0) {
        for (size_t i = from; i < words.size(); ++i) {
            const size_t eq = words[i].find('=');
            if (eq == std::string::npos)
                items_.push_back({words[i], "", true});
            else
                items_.push_back({words[i].substr(0, eq), words[i].substr(eq + 1), false});
        }
    }

    // Runs on through all items after a match, so that a second "key=" on the line is an error and
    // not silently dropped. Flags don't match: a bare "loop" is left for Finish to refuse. Empty
    // when the key is absent.
    std::optional<std::string> Take(std::string_view key) {
        std::optional<std::string> found;
        for (Item& item : items_) {
            if (item.used || item.flag || item.key != key) continue;
            if (found) Fail("option " + std::string(key) + "= is given twice");
            item.used = true;
            found = item.value;
        }
        return found;
    }
    std::string Need(std::string_view key) {
        std::optional<std::string> value = Take(key);
        if (!value) Fail("option " + std::string(key) + "= is missing");
        return *value;
    }
    // For options that may be repeated, such as bind= and state=; the values come back in the
    // order written.
    std::vector<std::string> TakeAll(std::string_view key) {
        std::vector<std::string> values;
        for (Item& item : items_)
            if (!item.used && !item.flag && item.key == key) item.used = true, values.push_back(item.value);
        return values;
    }
    // Marks every copy of the flag as used, so a repeated flag is accepted, unlike a repeated key.
    bool Flag(std::string_view name) {
        bool found = false;
        for (Item& item : items_)
            if (!item.used && item.flag && item.key == name) item.used = found = true;
        return found;
    }
    // The `key=value` options not taken yet, in order (a switch container's cases).
    std::vector<std::pair<std::string, std::string>> TakeRest() {
        // Takes whatever no earlier call has claimed, so every named option must be taken before
        // this one. Bare words stay behind for Finish.
        std::vector<std::pair<std::string, std::string>> rest;
        for (Item& item : items_)
            if (!item.used && !item.flag) item.used = true, rest.emplace_back(item.key, item.value);
        return rest;
    }
    // Call it once all options have been taken. It is what turns a misspelt or misplaced option
    // into an error, naming the first one left over.
    void Finish() const {
        for (const Item& item : items_)
            if (!item.used) Fail(item.flag ? "unknown word " + Quote(item.key) : "unknown option " + item.key + "=");
    }

private:
    struct Item {
        std::string key, value;
        bool flag;
        bool used = false;
    };
    std::vector<Item> items_;
};

// --- Shared declarations ---------------------------------------------------------------------

struct GroupDef {
    // The defaulted comparison covers the kind, the transition and the values in their order, so
    // repeating a switch group with its values reordered counts as a different declaration.
    bank::GroupKind kind = bank::GroupKind::switch_group;
    std::vector<std::string> values;
    uint32_t transition_ms = 0;
    bool operator==(const GroupDef&) const = default;
};

struct ParamDef {
    float default_value = 0, min = 0, max = 0;
    bool operator==(const ParamDef&) const = default;
};

struct CurveDef {
    std::vector<std::pair<float, float>> points;
    bool operator==(const CurveDef&) const = default;
};

template <typename Def>
struct Declared {
    Def def;
    // The place of the first declaration, named in the error when a later one differs.
    Where where;
};

// One bank being made, with its records' indices by name.
struct BankBuild {
    // The bank's own line, kept for errors that are found after all sources have been read.
    Where where;
    bank::Bank bank;
    // Positions in the bank's own record lists, so an index from one bank means nothing in
    // another. The transparent std::less<> allows lookups by string_view without building a
    // string.
    std::map<std::string, uint32_t, std::less<>> params, groups, curves, media, sounds;
};

class Generator {
public:
    // Runs both passes, checks every bank and only then writes to `files`, so a failure at any
    // step leaves the caller's list as it was. Streamed media come first in the result, then one
    // .bnk file for each bank in order of declaration.
    bool Run(std::span<const Source> sources, std::vector<OutputFile>& files, std::string& error) {
        // Since shared declarations are all gathered in pass 0, a sound or event may use a param,
        // group or curve that is declared further down or in a later source.
        for (int pass = 0; pass < 2; ++pass) {
            // Reset for each pass but not for each source: declarations at the top of a source
            // belong to the last bank of the source before it, until a new bank line comes.
            current_ = nullptr;
            bankCount_ = 0;
            for (const Source& source : sources)
                if (!ReadSource(source, pass, error)) return false;
        }
        // All banks are checked before the first output is handed over, so a bad last bank doesn't
        // leave the earlier ones in the list.
        for (BankBuild& b : banks_)
            if (!Finish(b, error)) return false;
        files = std::move(streamed_);
        for (const BankBuild& b : banks_) {
            files.push_back({"sound/" + std::to_string(b.bank.id) + ".bnk", bank::write_bank(b.bank)});
        }
        return true;
    }

private:
    // Feeds the source to Declaration line by line and stops at the first error, so a single error
    // is reported for a run. Other exceptions than LineError pass through to the caller.
    bool ReadSource(const Source& source, int pass, std::string& error) {
        int line = 0;
        // The line == 0 test lets an empty source through once, as one blank line. A final newline
        // adds no extra line: after "a\n" the rest is empty and the loop ends.
        for (std::string_view rest = source.text; !rest.empty() || line == 0;) {
            const size_t end = rest.find('\n');
            const std::string_view text = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            // Set before the line is parsed, because the catch below, ClaimUnique, Share and
            // DeclareBank all read it as the current place. Lines count from 1.
            where_ = {source.name, ++line};
            try {
                Declaration(StripComment(text), pass);
            } catch (const LineError& e) {
                error = where_.Text() + ": " + e.what();
                return false;
            }
            if (end == std::string_view::npos) break;
        }
        return true;
    }

    // Dispatches on the first word. Both passes visit every line, but a declaration's method runs
    // only in the pass its table row names; the checks for a current bank, a name and a known
    // keyword run in both, so pass 0 finds those errors first.
    void Declaration(std::string_view text, int pass) {
        const std::vector<std::string> words = Words(text);
        if (words.empty()) return;
        const std::string& keyword = words[0];
        if (keyword == "bank") return pass == 0 ? DeclareBank(words) : NextBank();
        struct Kind {
            const char* keyword;
            int pass;
            void (Generator::*declare)(const std::vector<std::string>&, std::string_view);
        };
        // To add a declaration, add a row here. Choose pass 0 if other declarations may refer to
        // it from anywhere, and pass 1 if it refers to shared declarations itself.
        static constexpr Kind kKinds[] = {
            {"param", 0, &Generator::DeclareParam}, {"switch", 0, &Generator::DeclareGroup},
            {"state", 0, &Generator::DeclareGroup}, {"curve", 0, &Generator::DeclareCurve},
            {"media", 1, &Generator::DeclareMedia}, {"sound", 1, &Generator::DeclareSound},
            {"event", 1, &Generator::DeclareEvent},
        };
        for (const Kind& kind : kKinds) {
            if (keyword != kind.keyword) continue;
            if (!current_) Fail(keyword + " before the first bank line");
            if (words.size() < 2) Fail(keyword + " needs a name");
            if (kind.pass == pass) (this->*kind.declare)(words, text);
            return;
        }
        Fail("unknown declaration " + Quote(keyword));
    }

    // Every name's id must be its own: two names never share one.
    void ClaimId(std::string_view name) {
        // The bank's records refer to sounds, params, groups and values by id, so a clash would
        // mix two of them up. The same name may be claimed repeatedly and for different kinds, for
        // example a sound "rain" and a state value "rain". Refusing id 0 keeps it free to mean "no
        // value" in a container's children.
        const snd::Id id = snd::id_of(std::string(name).c_str());
        if (id == 0) Fail("name " + Quote(name) + " has id 0");
        auto [it, fresh] = ids_.try_emplace(id, std::string(name));
        if (!fresh && it->second != name)
            Fail("names " + Quote(it->second) + " and " + Quote(name) + " share id " + std::to_string(id));
    }

    // A name unique across all sources (banks, events, media).
    void ClaimUnique(std::map<std::string, Where, std::less<>>& table, std::string_view what, std::string_view name) {
        // The tables are separate, so a bank and an event may carry the same name, while two
        // events may not, even in different banks. It must run in just one pass for each name, or
        // the second pass would report every name as declared already.
        CheckName(what, name);
        ClaimId(name);
        auto [it, fresh] = table.try_emplace(std::string(name), where_);
        if (!fresh) Fail(std::string(what) + " " + Quote(name) + " is already declared at " + it->second.Text());
    }

    void DeclareBank(const std::vector<std::string>& words) {
        if (words.size() != 2) Fail("a bank line is: bank <name>");
        ClaimUnique(bankNames_, "bank", words[1]);
        // Growing the vector may move the earlier banks, so pointers to them die here; current_ is
        // pointed at the new element straight after.
        BankBuild& b = banks_.emplace_back();
        b.where = where_;
        b.bank.name = words[1];
        b.bank.id = snd::id_of(words[1].c_str());
        current_ = &b;
    }

    // In pass 1 the nth bank line selects the nth bank made in pass 0. This holds because both
    // passes read the same sources in the same order, and banks_ no longer grows, so the pointer
    // stays valid.
    void NextBank() { current_ = &banks_[bankCount_++]; }

    // A shared declaration: the first one stands, later ones must say the same.
    template <typename Def>
    void Share(std::map<std::string, Declared<Def>, std::less<>>& table, std::string_view what, const std::string& name,
               const Def& def) {
        // Compares parsed values, not text, so "max=1" and "max=1.0" agree. Agreeing repeats are
        // allowed so that several sources can each state the param, group or curve they depend on.
        auto [it, fresh] = table.try_emplace(name, Declared<Def>{def, where_});
        if (!fresh && !(it->second.def == def))
            Fail(std::string(what) + " " + Quote(name) + " differs from its declaration at " + it->second.where.Text());
    }

    void DeclareParam(const std::vector<std::string>& words, std::string_view) {
        const std::string& name = words[1];
        CheckName("param", name);
        ClaimId(name);
        Options options(words, 2);
        ParamDef def;
        // The order matters: min is the lower bound for max, and both bound the default. With
        // min=0 max=100 default=150 the last line fails. Equal min and max are accepted.
        def.min = ParseNumber("min", options.Need("min"), -1e30, 1e30);
        def.max = ParseNumber("max", options.Need("max"), def.min, 1e30);
        def.default_value = ParseNumber("default", options.Need("default"), def.min, def.max);
        options.Finish();
        Share(params_, "param", name, def);
        // Puts the param into the bank that declares it, even if no sound or action there uses it.
        // Groups and curves are treated the same way.
        UseParam(*current_, name);
    }

    void DeclareGroup(const std::vector<std::string>& words, std::string_view) {
        const std::string& name = words[1];
        CheckName("group", name);
        ClaimId(name);
        GroupDef def;
        def.kind = words[0] == "state" ? bank::GroupKind::state_group : bank::GroupKind::switch_group;
        size_t at = 2;
        // Values run up to the first word with an "=". In "state weather clear rain
        // transition=500" they are "clear" and "rain"; a bare word after transition= is no longer
        // a value and is refused by options.Finish.
        for (; at < words.size() && words[at].find('=') == std::string::npos; ++at) {
            CheckName("value", words[at]);
            // Values are stored and compared by id too, so they take part in the clash check along
            // with all other names.
            ClaimId(words[at]);
            if (std::find(def.values.begin(), def.values.end(), words[at]) != def.values.end())
                Fail("value " + Quote(words[at]) + " is given twice");
            def.values.push_back(words[at]);
        }
        if (def.values.empty() || def.values.size() > kMaxGroupValues) Fail("a group has 1..1024 values");
        Options options(words, at);
        // Taken for state groups alone: on a switch group "transition=" stays unused, and
        // options.Finish reports it as unknown.
        if (def.kind == bank::GroupKind::state_group) {
            if (std::optional<std::string> ms = options.Take("transition"))
                def.transition_ms = ParseWhole("transition", *ms, 0, kMaxTransitionMs);
        }
        options.Finish();
        Share(groups_, "group", name, def);
        UseGroup(*current_, name, def.kind);
    }

    void DeclareCurve(const std::vector<std::string>& words, std::string_view) {
        const std::string& name = words[1];
        CheckName("curve", name);
        // There is no ClaimId for curves: add_curve gets only the points, and bindings refer to a
        // curve by its index, so its name never becomes an id.
        CurveDef def;
        for (size_t i = 2; i < words.size(); ++i) {
            const std::vector<std::string_view> xy = Split(words[i], ':');
            if (xy.size() != 2) Fail("a curve point is <x>:<y>, not " + Quote(words[i]));
            const float x = ParseNumber("x", xy[0], -1e30, 1e30), y = ParseNumber("y", xy[1], -1e30, 1e30);
            // Strictly increasing, so two points with equal x are refused. The test uses the
            // values after rounding to float, so points that differ only beyond float precision
            // count as equal.
            if (!def.points.empty() && x <= def.points.back().first) Fail("curve x values must increase");
            def.points.emplace_back(x, y);
        }
        if (def.points.size() < 2 || def.points.size() > kMaxCurvePoints) Fail("a curve has 2..64 points");
        Share(curves_, "curve", name, def);
        UseCurve(*current_, name);
    }

    // --- Using shared declarations in a bank ---

    uint32_t UseParam(BankBuild& b, std::string_view name) {
        // Copies the shared declaration into the bank on first use and returns the remembered
        // index afterwards, so each bank holds a param once. UseGroup and UseCurve follow the same
        // pattern.
        if (auto it = b.params.find(name); it != b.params.end()) return it->second;
        auto def = params_.find(name);
        if (def == params_.end()) Fail("param " + Quote(name) + " is not declared");
        const ParamDef& p = def->second.def;
        return b.params[std::string(name)] = bank::add_param(b.bank, name, p.default_value, p.min, p.max);
    }

    const GroupDef& Group(std::string_view name, bank::GroupKind kind) {
        auto def = groups_.find(name);
        const char* what = kind == bank::GroupKind::state_group ? "state group " : "switch group ";
        // A name declared as the other kind also counts as not declared, so a state group can't
        // serve as a switch or the reverse.
        if (def == groups_.end() || def->second.def.kind != kind) Fail(what + Quote(name) + " is not declared");
        return def->second.def;
    }

    uint32_t UseGroup(BankBuild& b, std::string_view name, bank::GroupKind kind) {
        // Looked up before the bank's own map, because that map knows names but not kinds; testing
        // the map first would let a group of the wrong kind through once the bank holds it.
        const GroupDef& def = Group(name, kind);
        if (auto it = b.groups.find(name); it != b.groups.end()) return it->second;
        const std::vector<std::string_view> values(def.values.begin(), def.values.end());
        return b.groups[std::string(name)] = bank::add_group(b.bank, name, kind, values, def.transition_ms);
    }

    // The id of a value of the group; the value must be one of it.
    snd::Id GroupValue(std::string_view group, bank::GroupKind kind, std::string_view value) {
        const GroupDef& def = Group(group, kind);
        // Without this check a misspelt value would still hash to some id and go into the bank
        // unnoticed.
        if (std::find(def.values.begin(), def.values.end(), value) == def.values.end())
            Fail(Quote(value) + " is not a value of group " + Quote(group));
        return snd::id_of(std::string(value).c_str());
    }

    uint32_t UseCurve(BankBuild& b, std::string_view name) {
        if (auto it = b.curves.find(name); it != b.curves.end()) return it->second;
        auto def = curves_.find(name);
        if (def == curves_.end()) Fail("curve " + Quote(name) + " is not declared");
        std::vector<bank::Point> points;
        for (const auto& [x, y] : def->second.def.points) points.push_back({x, y});
        return b.curves[std::string(name)] = bank::add_curve(b.bank, points);
    }

    uint32_t SoundIndex(std::string_view name) {
        // Finds only sounds declared earlier in the same bank. As a sound's name is entered after
        // its contents are resolved, a container can't hold itself or a later sound, and
        // containers can't form a cycle.
        auto it = current_->sounds.find(name);
        if (it == current_->sounds.end()) Fail("sound " + Quote(name) + " is not declared before in this bank");
        return it->second;
    }

    // --- Media ---

    void DeclareMedia(const std::vector<std::string>& words, std::string_view) {
        // Reads all options, synthesizes the samples, encodes them, and then puts the bytes either
        // in the bank or in a file of their own. Media names are unique across all banks because
        // the streamed file is named by the media's id alone; a repeat would give two files one
        // name.
        const std::string& name = words[1];
        ClaimUnique(mediaNames_, "media", name);
        Options options(words, 2);
        mediagen::Recipe recipe;
        std::string why;
        if (std::optional<std::string> env = options.Take("env");
            env && !mediagen::ParseEnvelope(*env, recipe.envelope, why))
            Fail(why);
        if (!mediagen::ParseRecipe(options.Need("synth"), recipe, why)) Fail(why);
        const double seconds = ParseNumber("seconds", options.Need("seconds"), 0.001, kMaxMediaSeconds);
        // Taken now and parsed later, so that options.Finish can refuse an unknown option before
        // any samples are synthesized.
        const std::optional<std::string> rate = options.Take("rate");
        const std::optional<std::string> channels = options.Take("channels");
        const std::optional<std::string> seed = options.Take("seed");
        const std::optional<std::string> quality = options.Take("quality");
        const std::optional<std::string> codec = options.Take("codec");
        const std::optional<std::string> loop = options.Take("loop");

        bank::Media m;
        m.id = snd::id_of(name.c_str());
        m.rate = rate ? ParseWhole("rate", *rate, kMinRate, kMaxRate) : 48000;
        m.channels = static_cast<uint8_t>(channels ? ParseWhole("channels", *channels, 1, 2) : 1);
        const bool streamed = options.Flag("stream");
        if (options.Flag("localized")) m.flags |= bank::media_language_specific;
        if (codec && *codec != "vorbis" && *codec != "pcm") Fail("codec is vorbis or pcm, not " + Quote(*codec));
        m.codec = codec && *codec == "pcm" ? bank::Codec::pcm_s16le : bank::Codec::vorbis;
        // Streamed bytes are written as an .ogg file below, which rules out raw PCM.
        if (streamed && m.codec != bank::Codec::vorbis) Fail("streamed media are Vorbis");
        options.Finish();

        const mediagen::Pcm pcm = mediagen::Synthesize(recipe, seconds, m.rate, m.channels,
                                                       seed ? ParseWhole("seed", *seed, 0, UINT32_MAX) : 1);
        if (loop) {
            const std::vector<std::string_view> ends = Split(*loop, ':');
            if (ends.size() != 2) Fail("a loop is <start s>:<end s>");
            // Seconds become frames, rounded to the nearest: at 48000 Hz, loop=0.5:1.5 gives 24000
            // and 72000.
            m.loop_start = static_cast<uint32_t>(std::llround(ParseNumber("loop start", ends[0], 0, seconds) * m.rate));
            m.loop_end = static_cast<uint32_t>(std::llround(ParseNumber("loop end", ends[1], 0, seconds) * m.rate));
            // Rounding could put an end at the full length beyond the frames really made, so it is
            // clamped. The start is compared after this, which also refuses a loop such as 1:1.
            m.loop_end = std::min(m.loop_end, pcm.Frames());
            if (m.loop_start >= m.loop_end) Fail("the loop's start must come before its end");
            m.flags |= bank::media_loop_points;
        }
        std::vector<uint8_t> bytes;
        if (m.codec == bank::Codec::pcm_s16le) {
            bytes = mediagen::ToS16le(pcm);
        } else if (!mediagen::EncodeVorbis(pcm, quality ? ParseNumber("quality", *quality, -0.1, 1.0) : kDefaultQuality,
                                           m.id, bytes, why)) {
            Fail(why);
        }
        if (streamed) {
            m.storage = bank::Storage::streamed;
            // Rounded up so the stated rate covers the whole file: 120001 bytes over 10 seconds
            // give 12000.1, stored as 12001. The division is sound because seconds is at least
            // 0.001.
            const double perSecond = std::ceil(static_cast<double>(bytes.size()) / seconds);
            if (perSecond > kMaxStreamBytesPerSecond) Fail("the stream needs more than 10^6 bytes a second");
            m.stream_bytes_per_second = std::max<uint32_t>(1, static_cast<uint32_t>(perSecond));
            const std::string folder = m.flags & bank::media_language_specific
                                           ? std::string("sound/") + kLanguageFolder + "/"
                                           : std::string("sound/");
            // Kept in the generator until all banks have passed their check. The bytes are moved
            // out here, so the sizes needed from them are taken above.
            streamed_.push_back({folder + std::to_string(m.id) + ".ogg", std::move(bytes)});
        } else {
            m.data_offset = bank::add_data(current_->bank, bytes);
            m.data_bytes = static_cast<uint32_t>(bytes.size());
        }
        // The index is the list's size before the push, so the two lines must stay in this order.
        current_->media[name] = static_cast<uint32_t>(current_->bank.media.size());
        current_->bank.media.push_back(m);
    }

    // --- Sounds ---

    void DeclareSound(const std::vector<std::string>& words, std::string_view) {
        const std::string& name = words[1];
        CheckName("sound", name);
        ClaimId(name);
        // Sound names need to be unique only within their bank; another bank may declare its own
        // sound of the same name.
        if (current_->sounds.count(name)) Fail("sound " + Quote(name) + " is already declared in this bank");
        bank::Bank& out = current_->bank;
        Options options(words, 2);
        // Options that are left out keep the defaults of bank::Sound.
        bank::Sound s;
        s.id = snd::id_of(name.c_str());
        if (std::optional<std::string> v = options.Take("volume"))
            s.volume_db = ParseNumber("volume", *v, kMinVolumeDb, kMaxVolumeDb);
        if (std::optional<std::string> v = options.Take("pitch"))
            s.pitch_cents = ParseNumber("pitch", *v, -kMaxPitchCents, kMaxPitchCents);
        if (std::optional<std::string> v = options.Take("loop")) s.loops = ParseWhole("loop", *v, 0, UINT32_MAX);
        if (std::optional<std::string> v = options.Take("pan")) s.pan_range = ParseNumber("pan", *v, 1e-6, 1e30);
        if (std::optional<std::string> v = options.Take("priority"))
            s.priority = static_cast<uint8_t>(ParseWhole("priority", *v, 0, 100));
        if (std::optional<std::string> v = options.Take("max"))
            s.max_instances = static_cast<uint8_t>(ParseWhole("max", *v, 0, 255));
        if (std::optional<std::string> v = options.Take("fadein"))
            s.fade_in_ms = static_cast<uint16_t>(ParseWhole("fadein", *v, 0, kMaxFadeMs));
        if (options.Flag("positional")) s.flags |= bank::sound_positional;
        if (options.Flag("music")) s.flags |= bank::sound_music;
        // A sound's bindings are one unbroken run in the bank's list, params first and then
        // states. With 5 bindings already there, two bind= and one state= give first 5 and count
        // 3. Nothing else may append bindings between here and the count.
        s.first_binding = static_cast<uint16_t>(out.bindings.size());
        for (const std::string& bind : options.TakeAll("bind")) out.bindings.push_back(ParamBinding(bind));
        for (const std::string& state : options.TakeAll("state")) out.bindings.push_back(StateBinding(state));
        s.binding_count = static_cast<uint16_t>(out.bindings.size() - s.first_binding);
        if (s.binding_count > kMaxBindings) Fail("a sound has at most 8 bindings");
        // Last: a switch container's cases are the options left.
        Contents(options, s);
        options.Finish();
        // Entered only after Contents has run, so the sound can't name itself as a child.
        current_->sounds[name] = static_cast<uint32_t>(out.sounds.size());
        out.sounds.push_back(s);
    }

    // What the sound plays: media, a random pick or a switch pick; the children are appended.
    void Contents(Options& options, bank::Sound& s) {
        const std::optional<std::string> media = options.Take("media");
        const std::optional<std::string> random = options.Take("random");
        const std::optional<std::string> group = options.Take("switch");
        // Counts the options present: none or more than one is an error.
        if (!!media + !!random + !!group != 1) Fail("a sound takes one of media=, random= and switch=");
        bank::Bank& out = current_->bank;
        // For containers the target is the index of the first child, noted before any is appended;
        // for media it is replaced by the media's index.
        s.target = static_cast<uint32_t>(out.children.size());
        if (media) {
            auto it = current_->media.find(*media);
            if (it == current_->media.end()) Fail("media " + Quote(*media) + " is not declared in this bank");
            s.kind = bank::SoundKind::media;
            s.target = it->second;
            return;
        }
        if (random) {
            s.kind = bank::SoundKind::random;
            // In random=a:3,b the weights are 3 and 1, an omitted weight being 1. An empty entry,
            // as in "a,,b", fails in SoundIndex, since no sound has an empty name.
            for (std::string_view entry : Split(*random, ',')) {
                const std::vector<std::string_view> parts = Split(entry, ':');
                if (parts.size() > 2) Fail("a random entry is <sound>[:<weight>]");
                const float weight = parts.size() == 2 ? ParseNumber("weight", parts[1], 1e-6, 1e30) : 1.0f;
                out.children.push_back({0, SoundIndex(parts[0]), weight});
            }
        } else {
            s.kind = bank::SoundKind::switch_container;
            s.switch_group = snd::id_of(group->c_str());
            UseGroup(*current_, *group, bank::GroupKind::switch_group);
            // The fallback child carries value id 0, which no real value can have because ClaimId
            // refuses it. It must be taken before TakeRest, which would otherwise read "default"
            // as a value of the group.
            if (std::optional<std::string> fallback = options.Take("default"))
                out.children.push_back({0, SoundIndex(*fallback), 1.0f});
            // Each option left is a case <value>=<sound>. A misspelt option also lands here, and
            // GroupValue refuses it unless it happens to be a value of the group.
            for (const auto& [value, sound] : options.TakeRest())
                out.children.push_back(
                    {GroupValue(*group, bank::GroupKind::switch_group, value), SoundIndex(sound), 1.0f});
        }
        s.child_count = static_cast<uint16_t>(out.children.size() - s.target);
        if (s.child_count < 1 || s.child_count > kMaxChildren) Fail("a container has 1..256 children");
    }

    // bind=<param>:volume|pitch:<curve>
    bank::Binding ParamBinding(std::string_view text) {
        const std::vector<std::string_view> parts = Split(text, ':');
        if (parts.size() != 3 || (parts[1] != "volume" && parts[1] != "pitch"))
            Fail("a binding is <param>:volume|pitch:<curve>, not " + Quote(text));
        bank::Binding b;
        // Called for its effect: it checks that the param is declared and copies it into this
        // bank. The binding refers to the param by id but to the curve by its index in the bank.
        UseParam(*current_, parts[0]);
        b.source = snd::id_of(std::string(parts[0]).c_str());
        b.kind = parts[1] == "volume" ? bank::BindingKind::param_volume : bank::BindingKind::param_pitch;
        b.curve = static_cast<uint16_t>(UseCurve(*current_, parts[2]));
        return b;
    }

    // state=<group>:<value>:<dB>
    bank::Binding StateBinding(std::string_view text) {
        const std::vector<std::string_view> parts = Split(text, ':');
        if (parts.size() != 3) Fail("a state binding is <group>:<value>:<dB>, not " + Quote(text));
        bank::Binding b;
        // Copies the state group into the bank before the binding refers to it. For example,
        // state=weather:rain:-6 stores the ids of "weather" and "rain" with -6 dB.
        UseGroup(*current_, parts[0], bank::GroupKind::state_group);
        b.kind = bank::BindingKind::state_volume;
        b.source = snd::id_of(std::string(parts[0]).c_str());
        b.state_value = GroupValue(parts[0], bank::GroupKind::state_group, parts[1]);
        b.db = ParseNumber("dB", parts[2], kMinVolumeDb, kMaxVolumeDb);
        return b;
    }

    // --- Events ---

    void DeclareEvent(const std::vector<std::string>& words, std::string_view text) {
        const std::string& name = words[1];
        ClaimUnique(eventNames_, "event", name);
        // The actions are the text after the name, split at ";".
        const size_t at = text.find(name, text.find("event") + 5) + name.size();
        if (Words(text.substr(at)).empty()) Fail("event " + Quote(name) + " has no actions");
        std::vector<bank::Action> actions;
        for (std::string_view part : Split(text.substr(at), ';')) {
            const std::vector<std::string> action = Words(part);
            // Split keeps empty parts, so a trailing ";" or a doubled one ends here as an error.
            if (action.empty()) Fail("an empty action");
            actions.push_back(Action(action));
        }
        if (actions.size() > kMaxActions) Fail("an event has 1..64 actions");
        bank::add_event(current_->bank, name, actions);
    }

    // A sound's index, or every sound for "all" where the action allows it.
    uint32_t Target(const std::vector<std::string>& words, bool allowAll) {
        if (words.size() < 2) Fail(words[0] + " needs a sound");
        // Tested before the sound lookup, so "all" means every sound here even if a sound has that
        // name. Where allowAll is false it is looked up like any other name.
        if (allowAll && words[1] == "all") return bank::all_sounds;
        return SoundIndex(words[1]);
    }

    // Parses one action: the verb picks a table row, the row tells how many words are positional,
    // the switch resolves them, and the rest are options. In "volume boom -6 fade=500" words 0 to
    // 2 are positional and options start at word 3.
    bank::Action Action(const std::vector<std::string>& words) {
        const std::string& verb = words[0];
        struct Verb {
            const char* name;
            bank::ActionKind kind;
            size_t words;  // the verb and its positional words
        };
        static constexpr Verb kVerbs[] = {
            {"play", bank::ActionKind::play, 2},         {"stop", bank::ActionKind::stop, 2},
            {"pause", bank::ActionKind::pause, 2},       {"resume", bank::ActionKind::resume, 2},
            {"volume", bank::ActionKind::set_volume, 3}, {"unvolume", bank::ActionKind::reset_volume, 2},
            {"switch", bank::ActionKind::set_switch, 3}, {"state", bank::ActionKind::set_state, 3},
            {"param", bank::ActionKind::set_param, 3},   {"reset", bank::ActionKind::reset_param, 2},
        };
        const Verb* v =
            std::find_if(std::begin(kVerbs), std::end(kVerbs), [&](const Verb& k) { return verb == k.name; });
        if (v == std::end(kVerbs)) Fail("unknown action " + Quote(verb));
        // Catches an option standing where a positional word belongs, so "play fade=100" reports
        // the missing word and doesn't look for a sound called "fade=100". The count in the
        // message leaves out the verb.
        if (words.size() < v->words || words[v->words - 1].find('=') != std::string::npos)
            Fail("action " + verb + " needs " + std::to_string(v->words - 1) + " word(s)");
        bank::Action a;
        a.kind = v->kind;
        switch (v->kind) {
            case bank::ActionKind::play:
            case bank::ActionKind::reset_volume:
                a.target = Target(words, false);
                break;
            case bank::ActionKind::stop:
            case bank::ActionKind::pause:
            case bank::ActionKind::resume:
                a.target = Target(words, true);
                break;
            case bank::ActionKind::set_volume:
                a.target = Target(words, false);
                a.value = ParseNumber("volume", words[2], kMinVolumeDb, kMaxVolumeDb);
                break;
            case bank::ActionKind::set_switch:
            case bank::ActionKind::set_state: {
                const bank::GroupKind kind = v->kind == bank::ActionKind::set_state ? bank::GroupKind::state_group
                                                                                    : bank::GroupKind::switch_group;
                // Makes sure the group is declared with the right kind and is present in this
                // bank, even if no sound here uses it.
                UseGroup(*current_, words[1], kind);
                a.target = snd::id_of(words[1].c_str());
                a.value_id = GroupValue(words[1], kind, words[2]);
                break;
            }
            case bank::ActionKind::set_param:
            case bank::ActionKind::reset_param: {
                const uint32_t index = UseParam(*current_, words[1]);
                // The reference points into the bank's param list, so no param may be added while
                // it is in use. The value is checked against the declared range; a reset takes
                // none.
                const bank::Param& p = current_->bank.params[index];
                a.target = p.id;
                if (v->kind == bank::ActionKind::set_param) a.value = ParseNumber("value", words[2], p.min, p.max);
                break;
            }
        }
        Options options(words, v->words);
        if (std::optional<std::string> ms = options.Take("delay"))
            a.delay_ms = ParseWhole("delay", *ms, 0, kMaxDelayMs);
        if (std::optional<std::string> ms = options.Take("fade"))
            a.fade_ms = static_cast<uint16_t>(ParseWhole("fade", *ms, 0, kMaxFadeMs));
        if (options.Flag("global")) a.scope = bank::Scope::every_object;
        options.Finish();
        return a;
    }

    // Reads the finished bank back, as the engine will.
    bool Finish(const BankBuild& b, std::string& error) {
        // Writes the bank, reads the bytes back and keeps neither; Run writes it again for the
        // output. This catches a bank that the reader refuses while the bank's source line can
        // still be reported.
        const std::vector<uint8_t> bytes = bank::write_bank(b.bank);
        bank::Bank check;
        std::string why;
        if (bank::read_bank(b.bank.name, bytes, check, why) == snd::Result::ok) return true;
        error = b.where.Text() + ": bank " + Quote(b.bank.name) + " does not read back: " + why;
        return false;
    }

    Where where_;
    // Grows only in pass 0; pass 1 fills in the banks made there.
    std::vector<BankBuild> banks_;
    // Points into banks_ and is null until a pass meets its first bank line.
    BankBuild* current_ = nullptr;
    size_t bankCount_ = 0;
    // The first name seen for each id, kept through both passes so that names from pass 1 are
    // checked against those from pass 0.
    std::map<snd::Id, std::string> ids_;
    // Bank names are entered in pass 0, event and media names in pass 1, each in one pass only.
    std::map<std::string, Where, std::less<>> bankNames_, eventNames_, mediaNames_;
    // These three tables are filled in pass 0 and only read in pass 1.
    std::map<std::string, Declared<ParamDef>, std::less<>> params_;
    std::map<std::string, Declared<GroupDef>, std::less<>> groups_;
    std::map<std::string, Declared<CurveDef>, std::less<>> curves_;
    std::vector<OutputFile> streamed_;
};

}  // namespace

bool Generate(std::span<const Source> sources, std::vector<OutputFile>& files, std::string& error) {
    // Cleared first, so a failed run returns false with an empty list and `error` set. A new
    // Generator for each call means that no names or banks carry over from one run to the next.
    files.clear();
    return Generator().Run(sources, files, error);
}

}  // namespace application::soundgen
