// The UI kit's URL builder: the paths of the movies that movies import follow the selected
// language (banners) and the battle (result and continue pictures of the fighter concerned); the
// character icon of one size stands in for another. The kit calls it on whatever thread loads a
// movie, so it reads the game only through facts the render thread published before the load.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "base/installable.h"
#include "uikit/image.h"

namespace application {

// What the URL builder reads of the game. The UI owns this interface and a neutral source (the
// default language, no teams, no scenes); the game layer installs the real one. Render thread.
class UrlBuildSources {
public:
    // A side's team as the battle profile keeps it: fighter ids in team order, how many members
    // there are, and how many of them have retired (the front index).
    struct Team {
        std::array<int32_t, 3> fighters{-1, -1, -1};
        uint32_t count = 0;
        uint32_t frontIndex = 0;
    };

    virtual ~UrlBuildSources();

    // The owner settings' language.
    virtual int32_t Language() const;
    // The side that won the match (the battle profile's rule).
    virtual int WinnerSide() const;
    virtual Team TeamOf(int side) const;
    // A human operates the side.
    virtual bool IsHumanOperated(int side) const;
    // The stage background the battle profile remembers.
    virtual std::string BattleBgName() const;
    // The scene manager holds a scene root of that name.
    virtual bool HasScene(const std::string& name) const;

    // The slot of the installed source (the neutral one until the game installs its own).
    static vorlin::InstallSlot<UrlBuildSources>& Slot();
};

// The facts one build reads, as the render thread last published them.
struct UrlBuildFacts {
    static constexpr int32_t kDefaultLanguage = 1;

    int32_t language = kDefaultLanguage;
    int winnerSide = 0;
    std::array<UrlBuildSources::Team, 2> teams{};
    // Side 0 is operated by a human.
    bool side0Human = false;
    std::string battleBgName;
    // The survival mode's result scene is up.
    bool survivalResult = false;
};

class GFX_URLBuilder final : public uikit::UrlBuilder {
public:
    // Movie imports (use code 1) of banners, intrusion banners, battle-result and continue
    // pictures are rewritten; any other use of the small character icon takes the larger one;
    // everything else gets the kit's default path (the referring movie's folder and the name).
    // Any thread.
    void build(std::string& out, const uikit::UrlRequest& request) override;

    // Reads the installed sources and publishes what later builds read. Render thread: before a
    // load is requested.
    static void PublishFacts();
    // The rules applied to a request and facts.
    static void Build(std::string& out, const uikit::UrlRequest& request, const UrlBuildFacts& facts);
};

}  // namespace application
