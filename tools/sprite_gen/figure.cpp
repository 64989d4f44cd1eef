// Reading a figure manifest (the format is in figure.h).
#include "sprite_gen/figure.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace application::sprite_gen {
namespace {

using Words = std::vector<std::string>;

// Colour sets a palette family holds.
constexpr int kColourSets = 10;

// How deep included files may nest, and how many includes a manifest may make in all (a file
// included from several places counts each time), so that includes fanned out over several levels
// cannot keep the reader busy.
constexpr int kMaxIncludeDepth = 4;
constexpr int kMaxIncludes = 256;

// The largest canvas side, and the reach of every length, radius and position in pixels.
constexpr int kMaxCanvasSide = 1024;
constexpr float kMaxExtent = 4096;
// Directions in degrees lie within ten turns either way.
constexpr float kMaxDegrees = 3600;

struct Reader {
    Figure& figure;
    std::filesystem::path folder;
    int depth = 0;
    int includes = 0;  // include lines run so far
    std::string error;
    bool located = false;  // the error already names its file and line

    bool Fail(std::string text) {
        error = std::move(text);
        return false;
    }
};

bool ParseFloat(const std::string& text, float& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc{} && end == text.data() + text.size();
}

// A number from `least` to `most`; anything else, infinities and NaN included, is refused with
// what it is and the value as written.
bool ReadNumber(Reader& r, const std::string& what, const std::string& text, float least, float most, float& value) {
    float parsed = 0;
    if (ParseFloat(text, parsed) && std::isfinite(parsed) && parsed >= least && parsed <= most) {
        value = parsed;
        return true;
    }
    std::ostringstream range;
    range << least << " to " << most;
    return r.Fail(what + " " + text + " is not a number from " + range.str());
}

bool ReadLength(Reader& r, const std::string& what, const std::string& text, float& value) {
    return ReadNumber(r, what, text, 0, kMaxExtent, value);
}

bool ReadPosition(Reader& r, const std::string& what, const std::string& text, float& value) {
    return ReadNumber(r, what, text, -kMaxExtent, kMaxExtent, value);
}

bool ReadAngle(Reader& r, const std::string& text, float& value) {
    return ReadNumber(r, "angle", text, -kMaxDegrees, kMaxDegrees, value);
}

bool ParseInt(const std::string& text, int& value, int base = 10) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return ec == std::errc{} && end == text.data() + text.size();
}

bool ParseColour(const std::string& text, uint32_t& value) {
    int parsed = 0;
    if (text.size() != 6 || !ParseInt(text, parsed, 16)) return false;
    value = static_cast<uint32_t>(parsed);
    return true;
}

int FindBone(const Figure& figure, const std::string& name) {
    for (size_t i = 0; i < figure.bones.size(); ++i)
        if (figure.bones[i].name == name) return static_cast<int>(i);
    return -1;
}

int FindSlot(const Figure& figure, const std::string& name) {
    const auto found = std::find(figure.slots.begin(), figure.slots.end(), name);
    return found == figure.slots.end() ? -1 : static_cast<int>(found - figure.slots.begin());
}

bool Bank(Reader& r, const Words& w) {
    r.figure.bank = w[1];
    return true;
}

bool Fighter(Reader& r, const Words& w) {
    if (!ParseInt(w[1], r.figure.fighter) || r.figure.fighter < -1) return r.Fail("bad fighter id " + w[1]);
    return true;
}

bool Canvas(Reader& r, const Words& w) {
    Figure& f = r.figure;
    if (!ParseInt(w[1], f.width) || !ParseInt(w[2], f.height) || !ParseInt(w[3], f.groundX) ||
        !ParseInt(w[4], f.groundY) || f.width <= 0 || f.height <= 0 || f.width > kMaxCanvasSide ||
        f.height > kMaxCanvasSide)
        return r.Fail("canvas takes a size of 1 to " + std::to_string(kMaxCanvasSide) + " pixels and a ground point");
    const int reach = static_cast<int>(kMaxExtent);
    if (std::abs(f.groundX) > reach || std::abs(f.groundY) > reach)
        return r.Fail("the ground point " + w[3] + " " + w[4] + " is not within " + std::to_string(reach) + " pixels");
    return true;
}

bool Slots(Reader& r, const Words& w) {
    r.figure.slots.assign(w.begin() + 1, w.end());
    return true;
}

bool Colour(Reader& r, const Words& w) {
    int set = 0;
    if (!ParseInt(w[1], set) || set < 0 || set >= kColourSets) return r.Fail("colour sets are numbered 0 to 9");
    std::vector<uint32_t> colours(r.figure.slots.size(), 0x808080);
    for (size_t i = 2; i < w.size(); ++i) {
        const size_t equals = w[i].find('=');
        const int slot = equals == std::string::npos ? -1 : FindSlot(r.figure, w[i].substr(0, equals));
        if (slot < 0) return r.Fail("no slot named in " + w[i]);
        if (!ParseColour(w[i].substr(equals + 1), colours[static_cast<size_t>(slot)]))
            return r.Fail("colours are six hexadecimal digits: " + w[i]);
    }
    r.figure.colours[set] = std::move(colours);
    return true;
}

bool BoneLine(Reader& r, const Words& w) {
    Bone bone{w[1], -1, 0, 0};
    if (FindBone(r.figure, w[1]) >= 0) return r.Fail("bone " + w[1] + " is declared twice");
    if (w[2] != "-" && (bone.parent = FindBone(r.figure, w[2])) < 0) return r.Fail("no bone named " + w[2]);
    if (!ReadLength(r, "length", w[3], bone.length)) return false;
    if (w.size() == 5 && !ReadAngle(r, w[4], bone.degrees)) return false;
    r.figure.bones.push_back(bone);
    return true;
}

bool ShapeLine(Reader& r, const Words& w) {
    Shape shape;
    if ((shape.bone = FindBone(r.figure, w[1])) < 0) return r.Fail("no bone named " + w[1]);
    const bool capsule = w[2] == "capsule";
    if (!capsule && w[2] != "circle") return r.Fail("shapes are capsule or circle");
    if (w.size() != (capsule ? 7u : 6u)) return r.Fail(w[2] + " takes " + (capsule ? "R0 R1" : "R") + " SLOT LAYER");
    shape.kind = capsule ? ShapeKind::kCapsule : ShapeKind::kCircle;
    size_t at = 3;
    if (!ReadLength(r, "radius", w[at++], shape.r0)) return false;
    shape.r1 = shape.r0;
    if (capsule && !ReadLength(r, "radius", w[at++], shape.r1)) return false;
    if ((shape.slot = FindSlot(r.figure, w[at++])) < 0) return r.Fail("no slot named " + w[at - 1]);
    if (!ParseInt(w[at], shape.layer)) return r.Fail("bad layer " + w[at]);
    r.figure.shapes.push_back(shape);
    return true;
}

// A pose by name, with a direction for every bone declared so far (bones declared after the pose
// point their own way).
bool FindPose(Reader& r, const std::string& name, Pose& pose) {
    const auto found = r.figure.poses.find(name);
    if (found == r.figure.poses.end()) return r.Fail("no pose named " + name);
    pose = found->second;
    for (size_t i = pose.degrees.size(); i < r.figure.bones.size(); ++i) pose.degrees.push_back(r.figure.bones[i].degrees);
    return true;
}

bool PoseLine(Reader& r, const Words& w) {
    Pose pose;
    for (const Bone& bone : r.figure.bones) pose.degrees.push_back(bone.degrees);
    for (size_t i = 2; i < w.size(); ++i) {
        const size_t equals = w[i].find('=');
        if (equals == std::string::npos) return r.Fail("pose settings are NAME=VALUE: " + w[i]);
        const std::string key = w[i].substr(0, equals), value = w[i].substr(equals + 1);
        if (key == "from") {
            if (!FindPose(r, value, pose)) return false;
        } else if (key == "root") {
            const size_t comma = value.find(',');
            if (comma == std::string::npos) return r.Fail("root takes X,Y");
            if (!ReadPosition(r, "root", value.substr(0, comma), pose.rootX) ||
                !ReadPosition(r, "root", value.substr(comma + 1), pose.rootY))
                return false;
            pose.grounded = false;
        } else {
            const int bone = FindBone(r.figure, key);
            if (bone < 0) return r.Fail("no bone named " + key);
            if (!ReadAngle(r, value, pose.degrees[static_cast<size_t>(bone)])) return false;
        }
    }
    r.figure.poses[w[1]] = std::move(pose);
    return true;
}

// The body index the frames declared now belong to: -1 before any body line.
int CurrentBody(const Figure& figure) {
    return figure.framePrefix.empty() ? -1 : static_cast<int>(figure.bodies.size());
}

bool FrameLine(Reader& r, const Words& w) {
    Frame frame{r.figure.framePrefix + w[1], {}, CurrentBody(r.figure)};
    if (!FindPose(r, w[2], frame.pose)) return false;
    r.figure.frames.push_back(std::move(frame));
    return true;
}

// Poses between two, the last one equal to the second pose.
bool FramesLine(Reader& r, const Words& w) {
    Pose a, b;
    int count = 0;
    if (!FindPose(r, w[2], a) || !FindPose(r, w[3], b)) return false;
    if (!ParseInt(w[4], count) || count < 1 || count > 32) return r.Fail("frames makes 1 to 32 images");
    for (int i = 1; i <= count; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(count);
        Pose pose = a;
        pose.rootX += (b.rootX - a.rootX) * t;
        pose.rootY += (b.rootY - a.rootY) * t;
        for (size_t k = 0; k < pose.degrees.size(); ++k) pose.degrees[k] += (b.degrees[k] - a.degrees[k]) * t;
        r.figure.frames.push_back({r.figure.framePrefix + w[1] + std::to_string(i), std::move(pose), CurrentBody(r.figure)});
    }
    return true;
}

bool EffectLine(Reader& r, const Words& w) {
    static const std::map<std::string, EffectKind> kKinds = {
        {"orb", EffectKind::kOrb}, {"burst", EffectKind::kBurst}, {"ring", EffectKind::kRing}, {"dust", EffectKind::kDust}};
    Effect effect;
    effect.name = w[1];
    const auto kind = kKinds.find(w[2]);
    if (kind == kKinds.end()) return r.Fail("effects are orb, burst, ring or dust");
    effect.kind = kind->second;
    if (!ParseInt(w[3], effect.size) || effect.size < 2 || effect.size > 250) return r.Fail("effect sizes are 2 to 250");
    if (!ParseColour(w[4], effect.inner) || !ParseColour(w[5], effect.outer)) return r.Fail("bad effect colour");
    if (w.size() == 7 && (!ParseInt(w[6], effect.count) || effect.count < 1 || effect.count > 64))
        return r.Fail("effect counts are 1 to 64");
    r.figure.effects.push_back(effect);
    return true;
}

bool ReadLines(Reader& r, const std::filesystem::path& path);

bool IncludeLine(Reader& r, const Words& w) {
    if (r.depth >= kMaxIncludeDepth) return r.Fail("includes nest deeper than " + std::to_string(kMaxIncludeDepth));
    if (++r.includes > kMaxIncludes)
        return r.Fail("more than " + std::to_string(kMaxIncludes) + " includes in all (" + w[1] + ")");
    ++r.depth;
    const bool read = ReadLines(r, r.folder / w[1]);
    --r.depth;
    return read;
}

// Sets the body declared so far aside (the first body line has none before it) and starts the next.
void SetBodyAside(Figure& figure) {
    if (figure.framePrefix.empty()) return;
    figure.bodies.push_back({std::move(figure.bones), std::move(figure.shapes)});
    figure.bones.clear();
    figure.shapes.clear();
}

bool BodyLine(Reader& r, const Words& w) {
    if (r.figure.framePrefix.empty() && (!r.figure.bones.empty() || !r.figure.frames.empty()))
        return r.Fail("bones or frames come before the first body line");
    SetBodyAside(r.figure);
    r.figure.poses.clear();
    r.figure.framePrefix = w[1] + "/";
    return true;
}

bool ScriptLine(Reader& r, const Words& w) {
    r.figure.scripts.push_back(w[1]);
    return true;
}

struct Directive {
    std::string_view word;
    size_t fewest;  // words, the directive included
    size_t most;
    bool (*run)(Reader&, const Words&);
};

constexpr size_t kAny = 1000;
constexpr Directive kDirectives[] = {
    {"bank", 2, 2, Bank},           {"fighter", 2, 2, Fighter},     {"canvas", 5, 5, Canvas},
    {"slots", 2, kAny, Slots},      {"colour", 2, kAny, Colour},    {"bone", 4, 5, BoneLine},
    {"shape", 6, 7, ShapeLine},     {"pose", 2, kAny, PoseLine},    {"frame", 3, 3, FrameLine},
    {"frames", 5, 5, FramesLine},   {"effect", 6, 7, EffectLine},   {"script", 2, 2, ScriptLine},
    {"include", 2, 2, IncludeLine}, {"body", 2, 2, BodyLine},
};

bool RunLine(Reader& r, const Words& w) {
    for (const Directive& d : kDirectives) {
        if (d.word != w[0]) continue;
        if (w.size() < d.fewest || w.size() > d.most) return r.Fail(w[0] + ": wrong number of values");
        return d.run(r, w);
    }
    return r.Fail("unknown directive " + w[0]);
}

// Runs every line of a file; an error names the file and line where it happened.
bool ReadLines(Reader& r, const std::filesystem::path& path) {
    std::ifstream file(path);
    if (!file) {
        r.located = r.depth == 0;
        return r.Fail(path.string() + ": cannot be opened");
    }
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
        std::istringstream words(line.substr(0, line.find('#')));
        Words w;
        for (std::string word; words >> word;) w.push_back(word);
        if (w.empty() || RunLine(r, w)) continue;
        if (!r.located) r.error = path.string() + ":" + std::to_string(number) + ": " + r.error;
        r.located = true;
        return false;
    }
    return true;
}

}  // namespace

bool ReadFigure(const std::string& path, Figure& figure, std::string& error) {
    figure = {};
    Reader reader{figure, std::filesystem::path(path).parent_path(), 0, 0, {}, false};
    if (!ReadLines(reader, path)) {
        error = reader.error;
        return false;
    }
    if (figure.bank.empty() || figure.width == 0) {
        error = path + ": a figure needs a bank and a canvas";
        return false;
    }
    SetBodyAside(figure);
    return true;
}

Figure FigureOfFrame(const Figure& figure, const Frame& frame) {
    if (frame.body < 0 || static_cast<size_t>(frame.body) >= figure.bodies.size()) return figure;
    Figure worn;
    worn.width = figure.width;
    worn.height = figure.height;
    worn.groundX = figure.groundX;
    worn.groundY = figure.groundY;
    worn.bones = figure.bodies[static_cast<size_t>(frame.body)].bones;
    worn.shapes = figure.bodies[static_cast<size_t>(frame.body)].shapes;
    return worn;
}

}  // namespace application::sprite_gen
