// Voice chat across threads: the peer's voice packets taken on a pump thread while the render
// thread steps the chat, asks who talks, mixes and updates the playback, then closes the playback
// as the main loop's end does and switches voice off. Run under ThreadSanitizer with the other
// threading tests.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "online/online_matching.h"
#include "online/peer_packets.h"
#include "online/steam_voice_chat.h"
#include "save/owner_setting.h"
#include "shim/online/client.h"
#include "shim/online/test_hub.h"
#include "voice_test_kit.h"

namespace application {
namespace {

// Frames the render thread plays, and where in them it closes the playback and switches off.
constexpr int kFrames = 300;
constexpr int kCloseFrame = 100;
constexpr int kOffFrame = 200;
constexpr uint64_t kFrameMs = 16;
// A voice frame as the online client makes it: version 1, a zero byte, the sample count (little-
// endian), then one mu-law code a sample; code 0x10 is loud.
constexpr uint16_t kSamples = 200;
constexpr std::byte kLoudCode{0x10};

std::vector<std::byte> VoicePacket() {
    std::vector<std::byte> frame{std::byte{1}, std::byte{0}, std::byte{kSamples & 0xFF}, std::byte{kSamples >> 8}};
    frame.resize(frame.size() + kSamples, kLoudCode);
    const std::array<uint32_t, 2> header{static_cast<uint32_t>(PeerPacketCode::kVoiceData),
                                         static_cast<uint32_t>(frame.size())};
    std::vector<std::byte> packet(kVoiceHeaderBytes + frame.size());
    std::memcpy(packet.data(), header.data(), sizeof header);
    std::memcpy(packet.data() + kVoiceHeaderBytes, frame.data(), frame.size());
    return packet;
}

TEST(VoiceChatThreads, ThePumpThreadsPacketsMeetTheRenderThreadsFramesAndClose) {
    voice_test_kit::ManualSoundKit kit;
    ASSERT_TRUE(kit.Started());
    shim::online::test::Hub hub(5);
    shim::online::Client& owner = hub.add_client("owner");
    const shim::online::OnlineId guest = hub.add_client("guest").self_id();
    owner.set_voice_source([](int16_t*, size_t) { return size_t{0}; });
    OwnerSetting::Instance().SetVolume(OwnerSetting::Volume::kVoiceChat, OwnerSetting::kVolumeMax);
    SteamVoiceChat chat(owner);
    ASSERT_TRUE(chat.Activate(guest, RoomOptions{}));

    const std::vector<std::byte> packet = VoicePacket();
    std::atomic<bool> pumping{true};
    std::atomic<uint64_t> taken{0};
    std::thread pump([&] {
        while (pumping.load()) {
            chat.TakePacket(packet, guest, guest);
            ++taken;
            std::this_thread::yield();
        }
    });
    bool heardBeforeClose = false;
    for (int frame = 0; frame < kFrames; ++frame) {
        // Every frame meets at least one packet taken since the last.
        for (const uint64_t seen = taken.load(); taken.load() == seen;) std::this_thread::yield();
        hub.advance(kFrameMs);
        chat.Step();
        chat.IsTalking(false);
        chat.Playback().Look();
        const float peak = voice_test_kit::MixPeak(1);
        if (frame < kCloseFrame && peak > 0) heardBeforeClose = true;
        if (frame == kCloseFrame) VoicePlayback::Close();
        if (frame == kOffFrame) chat.Deactivate();
    }
    pumping = false;
    pump.join();

    EXPECT_TRUE(heardBeforeClose);
    EXPECT_FALSE(chat.Playback().Look().open);
    const VoiceCounts counts = chat.Counts();
    EXPECT_GT(counts.heard, 0u);
    EXPECT_GT(counts.dropped, 0u) << "packets after voice went off";
    EXPECT_EQ(counts.heard + counts.dropped, taken);
}

}  // namespace
}  // namespace application
