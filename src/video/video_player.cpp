// The video player on the video stand-in: the playback step that waits for the subtitle file, the
// plane textures sized to the picture, the frame copied plane by plane into them (a black picture
// while there is no frame), the volume, and the end of the video.
#include "video/video_player.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "assets/pcs_format.h"
#include "base/debug_log.h"
#include "core/renderer.h"
#include "ui/texture_lock_ref.h"

namespace application {
namespace {

// Single-precision decibels: 20 log10(v) dB in hundredths.
constexpr float kDecibelsPerDecade = 20.0f;
constexpr float kCentiPerDecibel = 100.0f;

void LogVideo(const std::string& line) { vorlin::DebugLog(vorlin::kLogAlways) << "video: " << line << "\n"; }

// A new 8-bit luminance texture on the renderer's device (the null texture without a device).
vorlin::platform::TexturePtr CreateL8Texture(uint32_t width, uint32_t height, uint32_t flags) {
    vorlin::VrDevice* device = Renderer::Instance().GetDevice();
    if (!device) {
        vorlin::platform::TexturePtr none;
        vorlin::MakeNullTexturePtr(none);
        return none;
    }
    return device->CreateDynamicTexture(width, height, pcs_format::kEngineFormatL8, flags, false);
}

// The rows of one plane, packed in `source`, written into the locked texture at its pitch.
void WritePlane(const TextureLockRef& plane, const uint8_t* source) {
    const vorlin::platform::LockedLevel level = plane->GetLockedLevel(0);
    if (!level.data) return;
    const uint32_t width = plane->GetWidth();
    for (uint32_t row = 0; row < plane->GetHeight(); ++row)
        std::memcpy(static_cast<uint8_t*>(level.data) + size_t{row} * level.pitch, source + size_t{row} * width, width);
}

// Every row of the locked texture set to the value.
void FillPlane(const TextureLockRef& plane, uint8_t value) {
    const vorlin::platform::LockedLevel level = plane->GetLockedLevel(0);
    if (!level.data) return;
    for (uint32_t row = 0; row < plane->GetHeight(); ++row)
        std::memset(static_cast<uint8_t*>(level.data) + size_t{row} * level.pitch, value, plane->GetWidth());
}

// The bytes of a plane's texture.
size_t PlaneBytes(const vorlin::platform::TexturePtr& texture) {
    return size_t{texture->GetWidth()} * texture->GetHeight();
}

}  // namespace

// ---- Making and ending -------------------------------------------------------------------------

VideoPlayer_Impl::VideoPlayer_Impl(const std::string& path, const vid::OpenOptions& options,
                                   std::unique_ptr<MovieSubtitles> subtitles)
    : VideoPlayer_Impl(
          [&] {
              vid::Player* stream = nullptr;
              return vid::open(path.c_str(), options, &stream) == vid::Result::ok ? stream : nullptr;
          }(),
          std::move(subtitles)) {}

VideoPlayer_Impl::VideoPlayer_Impl(vid::Player* stream, std::unique_ptr<MovieSubtitles> subtitles)
    : stream_(stream), subtitles_(std::move(subtitles)) {
    if (!stream_) return;
    const vid::Info info = stream_->info();
    width_ = info.width;
    height_ = info.height;
    good_ = stream_->run() == vid::Result::ok;
}

VideoPlayer_Impl::~VideoPlayer_Impl() {
    if (!stream_) return;
    stream_->stop();
    stream_->close();
}

// ---- Per update --------------------------------------------------------------------------------

void VideoPlayer_Impl::Update(VideoPlanes& planes) {
    if (stream_) StepPlayback();
    SizePlanes(planes);
    if (!stream_ || !CopyFrame(planes)) FillBlack(planes);
    if (stream_ && subtitles_ && subtitles_->IsBuilt()) subtitles_->Draw(static_cast<float>(stream_->position()));
}

void VideoPlayer_Impl::StepPlayback() {
    vid::State state = vid::State::stopped;
    if (stream_->state(&state) != vid::Result::ok || (state != vid::State::running && state != vid::State::paused))
        return;
    if (subtitles_) {
        const LoadStatus status = subtitles_->FileStatus();
        if (status == kLoadQueued || status == kLoadLoading) {
            stream_->pause();
            return;
        }
        if (status == kLoadReady) subtitles_->MarkReady();
        if (subtitles_->IsReady() && !subtitles_->IsBuilt()) subtitles_->Build();
    }
    if (started_) return;
    stream_->set_volume(volume_);
    Play();
    started_ = true;
}

void VideoPlayer_Impl::SizePlanes(VideoPlanes& planes) const {
    struct Shape {
        VideoPlane plane;
        uint32_t width, height, flags;
    };
    const Shape shapes[] = {{kLumaPlane, width_, height_, kLumaTextureFlags},
                            {kBlueChromaPlane, width_ / 2, height_ / 2, kChromaTextureFlags},
                            {kRedChromaPlane, width_ / 2, height_ / 2, kChromaTextureFlags}};
    for (const Shape& shape : shapes) {
        vorlin::platform::TexturePtr& texture = planes[shape.plane];
        if (texture && texture->GetWidth() == shape.width && texture->GetHeight() == shape.height) continue;
        texture = CreateL8Texture(shape.width, shape.height, shape.flags);
    }
}

// The buffer holds the planes in the order Y, V, U; a frame shorter than the three textures take
// is not copied (it shows black, said once).
bool VideoPlayer_Impl::CopyFrame(VideoPlanes& planes) {
    const size_t size = stream_->frame_bytes();
    if (size == 0) return false;
    if (frame_.size() < size) frame_.resize(size);
    if (stream_->copy_frame(frame_.data(), frame_.size()) != vid::Result::ok) return false;
    const VideoPlane order[] = {kLumaPlane, kRedChromaPlane, kBlueChromaPlane};
    size_t needed = 0;
    for (VideoPlane plane : order) needed += PlaneBytes(planes[plane]);
    if (size < needed) {
        if (!shortFrameLogged_)
            LogVideo("a frame of " + std::to_string(size) + " bytes is short of the " + std::to_string(needed) +
                     " its planes take: shown black");
        shortFrameLogged_ = true;
        return false;
    }
    TextureLockRef lock;
    const uint8_t* source = frame_.data();
    for (VideoPlane plane : order) {
        lock = planes[plane];
        WritePlane(lock, source);
        source += PlaneBytes(planes[plane]);
    }
    return true;
}

void VideoPlayer_Impl::FillBlack(VideoPlanes& planes) {
    TextureLockRef lock;
    for (size_t plane = 0; plane < kPlaneCount; ++plane) {
        lock = planes[plane];
        FillPlane(lock, plane == kLumaPlane ? kBlackLuma : kBlackChroma);
    }
}

// ---- Control -----------------------------------------------------------------------------------

void VideoPlayer_Impl::Play() {
    if (stream_) stream_->run();
}

void VideoPlayer_Impl::Pause() {
    if (stream_) stream_->pause();
}

bool VideoPlayer_Impl::IsEnd() {
    if (!good_) return true;
    vid::Event event;
    if (stream_->next_event(&event) != vid::Result::ok) return false;
    return event.type == vid::EventType::complete;
}

// The stored volume also reaches the playing sound, so that muting silences a video under way.
void VideoPlayer_Impl::SetVolume(float v) {
    v = std::min(v, 1.0f);
    if (v > 0.0f) {
        volume_ = static_cast<int32_t>(std::log10(v) * kDecibelsPerDecade * kCentiPerDecibel);
        linearVolume_ = v;
    } else {
        volume_ = kSilentVolume;
        linearVolume_ = 0.0f;
    }
    if (stream_) stream_->set_volume(volume_);
}

}  // namespace application
