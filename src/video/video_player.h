// Video playback: the process-wide front that names the next video, makes a player for it and
// answers the scripts' questions about the current one, and the player that plays a ".wmv" file
// through the video stand-in. Every scene update the player copies the newest frame into three
// 8-bit plane textures (luma, blue chroma, red chroma) that the video node's draw item combines
// on the screen, and lets the video's subtitles queue the captions due. Render thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/ref_countable.h"
#include "core/kit_allocator.h"
#include "engine/device.h"
#include "vid/vid.h"
#include "video/movie_subtitles.h"

namespace application {

// The planes a player fills: luma (width x height), blue chroma and red chroma (half width x half
// height each).
enum VideoPlane : size_t { kLumaPlane = 0, kBlueChromaPlane = 1, kRedChromaPlane = 2, kPlaneCount = 3 };
using VideoPlanes = std::array<vorlin::platform::TexturePtr, kPlaneCount>;

// A player of one video; the front keeps only a weak reference, its node the strong one.
class VideoPlayer : public SmallObject, public vorlin::VrThreadSafeWeakCountable {
public:
    // The good flag: the video opened and started.
    virtual bool IsGood() const = 0;
    // One playback step and frame copy into the planes, once per scene update.
    virtual void Update(VideoPlanes& planes) = 0;
    virtual void Play() = 0;
    virtual void Pause() = 0;
    // Not good, or started: a failed player counts as ready.
    virtual bool IsReady() const = 0;
    // True for a player that is not good; otherwise consumes one event and answers whether it was
    // the completion.
    virtual bool IsEnd() = 0;
    // The linear volume, 0 to 1.
    virtual float GetVolume() const = 0;
    // The linear volume v: above 1 counts as 1; at or below 0 is silence (-10000).
    virtual void SetVolume(float v) = 0;
};

using VideoPlayerPtr = vorlin::VrRefCountablePtr<VideoPlayer>;

// The player on the video stand-in.
class VideoPlayer_Impl final : public VideoPlayer {
public:
    // The volume in hundredths of a decibel that silences the sound, and the one stored until the
    // first SetVolume.
    static constexpr int32_t kSilentVolume = vid::volume_min;
    static constexpr int32_t kInitialVolume = 1;
    // The creation flags of the plane textures (sampler words: clamped; luma filtered linearly,
    // chroma by point).
    static constexpr uint32_t kLumaTextureFlags = 0x22211;
    static constexpr uint32_t kChromaTextureFlags = 0x22200;
    // The black picture: luma 0, chroma 128.
    static constexpr uint8_t kBlackLuma = 0;
    static constexpr uint8_t kBlackChroma = 128;

    // Opens the file at the UTF-8 path and sets it running; a file that does not open leaves the
    // player not good (the stand-in says which file and why).
    VideoPlayer_Impl(const std::string& path, const vid::OpenOptions& options,
                     std::unique_ptr<MovieSubtitles> subtitles);
    // Takes an open stream (null: the open failed) and sets it running.
    VideoPlayer_Impl(vid::Player* stream, std::unique_ptr<MovieSubtitles> subtitles);
    // Stops the stream and closes it.
    ~VideoPlayer_Impl() override;

    bool IsGood() const override { return good_; }
    void Update(VideoPlanes& planes) override;
    void Play() override;
    void Pause() override;
    bool IsReady() const override { return !good_ || started_; }
    bool IsEnd() override;
    float GetVolume() const override { return linearVolume_; }
    void SetVolume(float v) override;

    // Width and height of the picture (the smallest picture for a player without a stream).
    std::array<uint32_t, 2> GetFrameSize() const { return {width_, height_}; }
    // The stored volume in hundredths of a decibel.
    int32_t StoredVolume() const { return volume_; }
    bool IsStarted() const { return started_; }
    // The stream, null without one (tests step its clock).
    vid::Player* Stream() const { return stream_; }
    MovieSubtitles* Subtitles() const { return subtitles_.get(); }

private:
    // The playback step: holds the video while the subtitle file loads, builds the subtitles once
    // it is in, and starts playback with the stored volume.
    void StepPlayback();
    // Each plane texture of the picture's size, replacing one of another size.
    void SizePlanes(VideoPlanes& planes) const;
    // Copies the current frame into the planes; false (nothing written) when there is none to copy.
    bool CopyFrame(VideoPlanes& planes);
    static void FillBlack(VideoPlanes& planes);

    vid::Player* stream_ = nullptr;
    int32_t volume_ = kInitialVolume;
    float linearVolume_ = 0.0f;
    uint32_t width_ = vid::min_side;
    uint32_t height_ = vid::min_side;
    std::unique_ptr<MovieSubtitles> subtitles_;
    bool good_ = false;
    bool started_ = false;
    bool shortFrameLogged_ = false;
    std::vector<uint8_t> frame_;
};

// What makes players: the front's implementation.
class VideoPlayerFactoryImplBase {
public:
    virtual ~VideoPlayerFactoryImplBase() = default;
    // A new player of the named video with its subtitles; null when none can be made.
    virtual VideoPlayerPtr Create(const std::string& name, std::unique_ptr<MovieSubtitles> subtitles) = 0;
};

// Plays "video/" + name + ".wmv" below the data folder, with the stand-in's options (the game's:
// sound on, automatic clock).
class VideoPlayerFactory_Impl final : public VideoPlayerFactoryImplBase {
public:
    explicit VideoPlayerFactory_Impl(const vid::OpenOptions& options = {}) : options_(options) {}
    VideoPlayerPtr Create(const std::string& name, std::unique_ptr<MovieSubtitles> subtitles) override;

private:
    vid::OpenOptions options_;
};

class VideoPlayerFactory {
public:
    // Language codes of the subtitle files by the owner setting "language".
    static constexpr const char* kLanguageCodes[] = {"ja", "en", "zhCN", "zhTW", "fr", "it", "de", "es", "ko"};
    // The owner's music volume (0 to 20) over this is the video's linear volume.
    static constexpr float kVolumeSteps = 20.0f;

    static VideoPlayerFactory& Instance();

    // Replaces the implementation (tests: the stand-in's manual clock).
    void SetImplementation(std::unique_ptr<VideoPlayerFactoryImplBase> implementation);

    // The name of the video played next.
    void SetName(std::string name) { name_ = std::move(name); }
    const std::string& Name() const { return name_; }

    // A new player of the current name, which becomes the current player; none while the current
    // player is alive and good. The caller holds the only strong reference.
    VideoPlayerPtr CreatePlayer();
    // The current player, or null once it is gone.
    VideoPlayerPtr CurrentPlayer() const { return current_.TryRetain(); }

    // "video/" + name + "_" + code + ".lua" for the language (an unknown language reads as
    // English).
    static std::string SubtitlePath(std::string_view name, int32_t language);
    // "video/" + name + ".wmv".
    static std::string VideoPath(std::string_view name);

    bool IsGood() const;
    bool IsReady() const;
    // True without a current player.
    bool IsEnd() const;
    void Play() const;
    void Pause() const;
    void SetVolume(float v) const;

private:
    VideoPlayerFactory();

    std::unique_ptr<VideoPlayerFactoryImplBase> implementation_;
    std::string name_;
    vorlin::VrThreadSafeWeakRef<VideoPlayer> current_;
};

}  // namespace application
