// The UI kit's URL builder: the rewriting rules of imported movies' paths, the facts of the game
// they read, published by the render thread, and the neutral source of those facts.
#include "ui/gfx_url_builder.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string_view>

namespace application {
namespace {

constinit vorlin::InstallSlot<UrlBuildSources> installedSources;

// What a loading thread reads: the facts last published, replaced whole under the lock.
struct PublishedFacts {
    std::mutex mutex;
    std::shared_ptr<const UrlBuildFacts> facts = std::make_shared<const UrlBuildFacts>();
};

PublishedFacts& Published() {
    static PublishedFacts published;
    return published;
}

std::shared_ptr<const UrlBuildFacts> CurrentFacts() {
    PublishedFacts& published = Published();
    std::lock_guard<std::mutex> lock(published.mutex);
    return published.facts;
}

// The banner folder of each language; any other language has the English one.
constexpr struct {
    int32_t language;
    const char* folder;
} kBannerFolders[] = {
    {0, "img_banner_ja/"}, {4, "img_banner_fr/"}, {5, "img_banner_it/"}, {6, "img_banner_de/"}, {7, "img_banner_es/"},
};
constexpr const char* kEnglishBannerFolder = "img_banner_en/";
constexpr int32_t kJapanese = 0;

// Name parts the rules look for, and the names they make.
constexpr std::string_view kBanner = "banner";
constexpr std::string_view kIntrusion = "intrusion";
constexpr std::string_view kBattleResult = "battle_result";
constexpr std::string_view kBustUp = "bustup";
constexpr std::string_view kContinueImage = "continue_image";
constexpr std::string_view kSmallCharacterIcon = "CSiS_24";
constexpr const char* kLargeCharacterIcon = "CHAR_ICON_S_36.png";
constexpr const char* kBustUpFormat = "img_win_char%02x.gfx";
constexpr const char* kBattleBgFormat = "img_win_%s.gfx";
constexpr const char* kContinueFormat = "img_continue_%02x.gfx";
// While this scene is up, the bust-up shows side 0 when a human plays it.
constexpr const char* kSurvivalResultScene = "survival_result_scene";

// A team of three picks its member by the name: "m2" the second, "m3" the third, else the first.
constexpr uint32_t kTeamOfThree = 3;
constexpr struct {
    std::string_view mark;
    uint32_t member;
} kMemberMarks[] = {{"m2", 1}, {"m3", 2}};

bool Contains(std::string_view name, std::string_view part) { return name.find(part) != std::string_view::npos; }

const char* BannerFolder(int32_t language) {
    for (const auto& row : kBannerFolders)
        if (row.language == language) return row.folder;
    return kEnglishBannerFolder;
}

// The name after its first "/", or the whole name without one.
std::string_view AfterFirstSlash(std::string_view name) {
    const size_t slash = name.find('/');
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

uint32_t MemberMark(std::string_view name) {
    for (const auto& row : kMemberMarks)
        if (Contains(name, row.mark)) return row.member;
    return 0;
}

// The fighter at a team position; -1 outside the team.
int32_t MemberAt(const UrlBuildSources::Team& team, uint32_t position) {
    return position < team.count && position < team.fighters.size() ? team.fighters[position] : -1;
}

// The fighter a bust-up picture shows: of the winning side, or in the survival result of the
// human's side; by the name's member mark in a team of three, else the front member (the last
// once every member has retired).
int32_t BustUpFighter(std::string_view name, const UrlBuildFacts& facts) {
    const int side = facts.survivalResult ? (facts.side0Human ? 0 : 1) : facts.winnerSide;
    const UrlBuildSources::Team& team = facts.teams[static_cast<size_t>(side & 1)];
    const uint32_t count = team.count;
    const uint32_t front = std::min(team.frontIndex, count);
    if (count == kTeamOfThree) {
        const uint32_t member = MemberMark(name);
        const uint32_t left = count - front;
        if (left == 0) return MemberAt(team, (member + 2) % kTeamOfThree);
        if (member < left) return MemberAt(team, front + member);
        return MemberAt(team, member - left);
    }
    if (front == count) return MemberAt(team, count - 1);
    return MemberAt(team, front);
}

// The fighter a continue picture shows: the losing side's member by the name's mark in a team of
// three, else its first member.
int32_t ContinueFighter(std::string_view name, const UrlBuildFacts& facts) {
    const UrlBuildSources::Team& team = facts.teams[static_cast<size_t>((facts.winnerSide & 1) ^ 1)];
    return MemberAt(team, team.count == kTeamOfThree ? MemberMark(name) : 0);
}

// A name made by a format with one value.
template <class Value>
std::string Formatted(const char* format, Value value) {
    char name[256];
    std::snprintf(name, sizeof name, format, value);
    return name;
}

std::string FighterName(const char* format, int32_t fighter) {
    return Formatted(format, static_cast<unsigned>(static_cast<uint32_t>(fighter)));
}

// The rewritten name of a movie import, or false for the kit's default.
bool RewriteImport(std::string_view name, const UrlBuildFacts& facts, std::string& rewritten) {
    if (Contains(name, kBanner)) {
        rewritten = std::string(BannerFolder(facts.language)) + std::string(AfterFirstSlash(name));
    } else if (Contains(name, kIntrusion)) {
        const char* folder = facts.language == kJapanese ? kEnglishBannerFolder : BannerFolder(facts.language);
        rewritten = std::string(folder) + std::string(AfterFirstSlash(name));
    } else if (Contains(name, kBattleResult)) {
        rewritten = Contains(name, kBustUp) ? FighterName(kBustUpFormat, BustUpFighter(name, facts))
                                            : Formatted(kBattleBgFormat, facts.battleBgName.c_str());
    } else if (Contains(name, kContinueImage)) {
        rewritten = FighterName(kContinueFormat, ContinueFighter(name, facts));
    } else {
        return false;
    }
    return true;
}

}  // namespace

// ---- the neutral source ----

UrlBuildSources::~UrlBuildSources() = default;
int32_t UrlBuildSources::Language() const { return UrlBuildFacts::kDefaultLanguage; }
int UrlBuildSources::WinnerSide() const { return 0; }
UrlBuildSources::Team UrlBuildSources::TeamOf(int) const { return {}; }
bool UrlBuildSources::IsHumanOperated(int) const { return false; }
std::string UrlBuildSources::BattleBgName() const { return {}; }
bool UrlBuildSources::HasScene(const std::string&) const { return false; }
vorlin::InstallSlot<UrlBuildSources>& UrlBuildSources::Slot() { return installedSources; }

// ---- the builder ----

void GFX_URLBuilder::build(std::string& out, const uikit::UrlRequest& request) {
    const std::shared_ptr<const UrlBuildFacts> facts = CurrentFacts();
    Build(out, request, *facts);
}

void GFX_URLBuilder::PublishFacts() {
    const UrlBuildSources& sources = installedSources.Get();
    auto facts = std::make_shared<UrlBuildFacts>();
    facts->language = sources.Language();
    facts->winnerSide = sources.WinnerSide();
    for (int side = 0; side < 2; ++side) facts->teams[static_cast<size_t>(side)] = sources.TeamOf(side);
    facts->side0Human = sources.IsHumanOperated(0);
    facts->battleBgName = sources.BattleBgName();
    facts->survivalResult = sources.HasScene(kSurvivalResultScene);
    std::shared_ptr<const UrlBuildFacts> published = std::move(facts);
    PublishedFacts& store = Published();
    std::lock_guard<std::mutex> lock(store.mutex);
    store.facts.swap(published);
}

void GFX_URLBuilder::Build(std::string& out, const uikit::UrlRequest& request, const UrlBuildFacts& facts) {
    const std::string_view name = request.file ? request.file : "";
    std::string rewritten;
    const bool rewrites = request.use == uikit::UrlUse::movie_import ? RewriteImport(name, facts, rewritten)
                                                                     : Contains(name, kSmallCharacterIcon);
    if (!rewrites) {
        default_build(out, request);
        return;
    }
    out = request.parent ? request.parent : "";
    out += request.use == uikit::UrlUse::movie_import ? rewritten : std::string(kLargeCharacterIcon);
}

}  // namespace application
