// The video front: the name of the next video, the player it makes with the subtitles of the
// owner's language and the owner's music volume, and the scripts' questions about the current
// player, each asked through a strong reference taken from the weak one for the call.
#include "video/video_player.h"

#include <iterator>

#include "base/debug_log.h"
#include "save/owner_setting.h"
#include "sound/wwise_integrator.h"

namespace application {
namespace {

constexpr const char* kVideoFolder = "video/";
constexpr const char* kVideoExtension = ".wmv";
constexpr const char* kSubtitleExtension = ".lua";
// The language of subtitles for a language setting outside the table: English.
constexpr int32_t kFallbackLanguage = 1;

}  // namespace

// ---- The implementation ------------------------------------------------------------------------

// The video's path below the data folder, as every data file of the game is found; a name that
// would leave the data folder plays nothing.
VideoPlayerPtr VideoPlayerFactory_Impl::Create(const std::string& name, std::unique_ptr<MovieSubtitles> subtitles) {
    const std::string path = VideoPlayerFactory::VideoPath(name);
    std::string fullPath;
    if (WwiseIntegrator::Instance().LowLevelIO().MakeFullPath(path.c_str(), nullptr, snd::OpenMode::read, fullPath) !=
        snd::Result::ok) {
        vorlin::DebugLog(vorlin::kLogAlways) << "video: " << path << " is not a path the data folder can hold\n";
        return VideoPlayerPtr(new VideoPlayer_Impl(nullptr, std::move(subtitles)), vorlin::kAdoptRef);
    }
    return VideoPlayerPtr(new VideoPlayer_Impl(fullPath, options_, std::move(subtitles)), vorlin::kAdoptRef);
}

// ---- The front ---------------------------------------------------------------------------------

VideoPlayerFactory& VideoPlayerFactory::Instance() {
    static VideoPlayerFactory instance;
    return instance;
}

VideoPlayerFactory::VideoPlayerFactory() : implementation_(std::make_unique<VideoPlayerFactory_Impl>()) {}

void VideoPlayerFactory::SetImplementation(std::unique_ptr<VideoPlayerFactoryImplBase> implementation) {
    implementation_ = std::move(implementation);
}

std::string VideoPlayerFactory::SubtitlePath(std::string_view name, int32_t language) {
    const bool known = language >= 0 && language < static_cast<int32_t>(std::size(kLanguageCodes));
    const char* code = kLanguageCodes[known ? language : kFallbackLanguage];
    return std::string(kVideoFolder) + std::string(name) + "_" + code + kSubtitleExtension;
}

std::string VideoPlayerFactory::VideoPath(std::string_view name) {
    return std::string(kVideoFolder) + std::string(name) + kVideoExtension;
}

VideoPlayerPtr VideoPlayerFactory::CreatePlayer() {
    if (VideoPlayerPtr current = CurrentPlayer(); current && current->IsGood()) return {};
    const OwnerSetting& settings = OwnerSetting::Instance();
    const std::string subtitlePath = SubtitlePath(name_, settings.GetLanguage());
    FileLoadState file = RequestFileLoad(std::make_unique<FileData::Loader>(), subtitlePath);
    auto subtitles = std::make_unique<MovieSubtitles>(name_, subtitlePath, std::move(file));
    VideoPlayerPtr player = implementation_->Create(name_, std::move(subtitles));
    if (!player) return {};
    current_ = vorlin::VrThreadSafeWeakRef<VideoPlayer>(player.Get());
    player->SetVolume(static_cast<float>(settings.GetVolume(OwnerSetting::Volume::kBgm)) / kVolumeSteps);
    return player;
}

bool VideoPlayerFactory::IsGood() const {
    const VideoPlayerPtr player = CurrentPlayer();
    return player && player->IsGood();
}

bool VideoPlayerFactory::IsReady() const {
    const VideoPlayerPtr player = CurrentPlayer();
    return player && player->IsGood() && player->IsReady();
}

bool VideoPlayerFactory::IsEnd() const {
    const VideoPlayerPtr player = CurrentPlayer();
    return !player || player->IsEnd();
}

void VideoPlayerFactory::Play() const {
    if (const VideoPlayerPtr player = CurrentPlayer(); player && player->IsReady()) player->Play();
}

void VideoPlayerFactory::Pause() const {
    if (const VideoPlayerPtr player = CurrentPlayer(); player && player->IsReady()) player->Pause();
}

void VideoPlayerFactory::SetVolume(float v) const {
    if (const VideoPlayerPtr player = CurrentPlayer()) player->SetVolume(v);
}

}  // namespace application
