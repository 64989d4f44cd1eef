// Voice chat between the two players of a room on the test hub, with the sound kit mixing by hand:
// the guest's microphone heard in the owner's playback, the room's setting and a second
// activation, how long a side counts as talking, the keep-alives, the voice packets refused, no
// sound output and no microphone, and the session with the peer at the end. The playback's own
// ring on the kit: the volume, a lost buffer and the play cursor overtaking the written voice.
#include "online/steam_voice_chat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "match_fixture.h"
#include "online/online_matching.h"
#include "online/online_steam_match.h"
#include "online/peer_packets.h"
#include "room_world.h"
#include "save/owner_setting.h"
#include "snd/pcm.h"
#include "snd/snd.h"
#include "snd/test.h"
#include "voice_test_kit.h"

namespace application {
namespace {

using match_fixture::MatchTest;
using shim::online::OnlineId;
using shim::online::SendMode;
using voice_test_kit::ManualSoundKit;
using voice_test_kit::MixPeak;

constexpr uint32_t kVoiceCode = static_cast<uint32_t>(PeerPacketCode::kVoiceData);
// A sample far above the capture's silence gate, and a tone made of it.
constexpr double kToneAmplitude = 10000.0;
constexpr double kTonePeriodSamples = 25.0;
// A mixed sample this loud is heard.
constexpr float kHeardLevel = 0.01f;
constexpr int kVolumeFull = OwnerSetting::kVolumeMax;

// ---- Sounds ------------------------------------------------------------------------------------

// Loud 16-bit PCM.
std::vector<std::byte> LoudPcm(size_t bytes) {
    std::vector<std::byte> pcm(bytes);
    for (size_t i = 0; i + 1 < bytes; i += 2) pcm[i + 1] = std::byte{0x30};
    return pcm;
}

// A microphone on the hub's clock: each call gives the samples due since the last, a tone while
// talking and silence otherwise.
class Microphone {
public:
    explicit Microphone(shim::online::test::Hub& hub) : state_(std::make_shared<State>(State{.hub = &hub})) {}

    std::function<size_t(int16_t*, size_t)> Source() const {
        return [state = state_](int16_t* samples, size_t count) {
            const uint64_t due = state->hub->now_ms() * VoicePlayback::kSampleRate / 1000;
            if (!state->started) state->given = due;
            state->started = true;
            const size_t n = std::min<uint64_t>(due - state->given, count);
            for (size_t i = 0; i < n; ++i) {
                const double phase = 2 * std::numbers::pi * static_cast<double>(state->given + i) / kTonePeriodSamples;
                samples[i] = state->talking ? static_cast<int16_t>(kToneAmplitude * std::sin(phase)) : 0;
            }
            state->given += n;
            return n;
        };
    }
    void Talk(bool talking) { state_->talking = talking; }

private:
    struct State {
        shim::online::test::Hub* hub = nullptr;
        bool started = false;
        bool talking = false;
        uint64_t given = 0;
    };
    std::shared_ptr<State> state_;
};

// ---- The room ----------------------------------------------------------------------------------------

class VoiceChatTest : public MatchTest {
protected:
    void SetUp() override {
        MatchTest::SetUp();
        ASSERT_TRUE(kit_.Started());
        savedVolume_ = OwnerSetting::Instance().GetVolume(OwnerSetting::Volume::kVoiceChat);
        OwnerSetting::Instance().SetVolume(OwnerSetting::Volume::kVoiceChat, kVolumeFull);
        ownerMicrophone_.emplace(hub_);
        guestMicrophone_.emplace(hub_);
        owner_->client->set_voice_source(ownerMicrophone_->Source());
        guest_->client->set_voice_source(guestMicrophone_->Source());
        // A second on the clock, so that the seconds of voice sent and heard are set.
        Frames(70);
    }
    void TearDown() override {
        OwnerSetting::Instance().SetVolume(OwnerSetting::Volume::kVoiceChat, savedVolume_);
        MatchTest::TearDown();
    }

    SteamVoiceChat& OwnerVoice() { return owner_->match->VoiceChat(); }
    SteamVoiceChat& GuestVoice() { return guest_->match->VoiceChat(); }
    OnlineId OwnerId() { return owner_->client->self_id(); }
    OnlineId GuestId() { return guest_->client->self_id(); }

    // Both sides connected, with voice on towards each other.
    void StartVoice() {
        ASSERT_TRUE(Connect());
        ASSERT_TRUE(OwnerVoice().Activate(GuestId(), RoomOptions{}));
        ASSERT_TRUE(GuestVoice().Activate(OwnerId(), RoomOptions{}));
    }

    // The voice warnings a client delivers from now on.
    std::shared_ptr<std::vector<std::string>> CollectVoiceWarnings(shim::online::Client& client) {
        auto lines = std::make_shared<std::vector<std::string>>();
        client.set_warning_hook([lines](int, std::string_view text) {
            if (text.find("voice") != std::string_view::npos) lines->emplace_back(text);
        });
        return lines;
    }

    ManualSoundKit kit_;
    int32_t savedVolume_ = 0;
    std::optional<Microphone> ownerMicrophone_;
    std::optional<Microphone> guestMicrophone_;
};

// A 702 as its bytes: the code, the length word and `size` bytes in all.
std::vector<std::byte> VoicePacket(uint32_t length, size_t size) {
    std::vector<std::byte> packet(std::max<size_t>(size, kPeerCodeBytes));
    std::memcpy(packet.data(), &kVoiceCode, sizeof kVoiceCode);
    if (size >= kVoiceHeaderBytes) std::memcpy(packet.data() + kPeerCodeBytes, &length, sizeof length);
    packet.resize(size);
    return packet;
}

TEST_F(VoiceChatTest, TheGuestsVoiceIsHeardInTheOwnersPlayback) {
    StartVoice();
    EXPECT_EQ(MixPeak(4), 0.0f) << "nothing plays before the peer talks";
    guestMicrophone_->Talk(true);
    ASSERT_TRUE(FramesUntil([&] { return OwnerVoice().Counts().heard >= 10; }));

    EXPECT_GT(GuestVoice().Counts().sent, 0u);
    EXPECT_LE(OwnerVoice().Counts().heard, GuestVoice().Counts().sent);
    EXPECT_EQ(OwnerVoice().Counts().dropped, 0u);
    EXPECT_EQ(GuestVoice().Counts().heard, 0u) << "the owner is silent";
    const VoicePlayback::Snapshot playback = OwnerVoice().Playback().Look();
    EXPECT_TRUE(playback.open);
    EXPECT_TRUE(playback.playing);
    EXPECT_GT(playback.writePosition, 0u);
    EXPECT_GT(MixPeak(4), kHeardLevel);
    EXPECT_TRUE(GuestVoice().IsTalking(true));
    EXPECT_TRUE(OwnerVoice().IsTalking(false));
    EXPECT_FALSE(OwnerVoice().IsTalking(true));
    EXPECT_FALSE(GuestVoice().IsTalking(false));
}

TEST_F(VoiceChatTest, ARoomWithVoiceOffRefusesActivation) {
    struct Case {
        int32_t voice;
        bool activates;
    } const cases[] = {{SteamVoiceChat::kRoomVoiceOff, false}, {0, true}, {kAnyVoice, true}};
    for (const Case& c : cases) {
        RoomOptions room;
        room.voice = c.voice;
        EXPECT_EQ(OwnerVoice().Activate(GuestId(), room), c.activates) << c.voice;
        EXPECT_EQ(OwnerVoice().IsRunningWith(GuestId()), c.activates) << c.voice;
        EXPECT_EQ(OwnerVoice().Playback().Look().open, c.activates) << c.voice;
        OwnerVoice().Deactivate();
    }
}

TEST_F(VoiceChatTest, ActivatingASecondTimeAnswersTrueAndChangesNothing) {
    std::vector<std::string> calls;
    owner_->client->set_recorder([&](std::string_view line) { calls.emplace_back(line); });
    ASSERT_TRUE(OwnerVoice().Activate(GuestId(), RoomOptions{}));
    EXPECT_TRUE(OwnerVoice().Activate(stranger_->self_id(), RoomOptions{}));
    owner_->client->set_recorder(nullptr);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "start_voice"), 1);
    EXPECT_TRUE(OwnerVoice().IsRunningWith(GuestId()));
    EXPECT_FALSE(OwnerVoice().IsRunningWith(stranger_->self_id()));
}

// Talking stops counting when the clock's second reaches the last voice packet's second plus two:
// between one and two seconds after it, on both sides.
TEST_F(VoiceChatTest, ASideStopsTalkingBetweenOneAndTwoSecondsAfterItsLastVoice) {
    StartVoice();
    guestMicrophone_->Talk(true);
    ASSERT_TRUE(FramesUntil([&] { return OwnerVoice().IsTalking(false); }));
    guestMicrophone_->Talk(false);

    struct Side {
        const char* name;
        std::function<uint64_t()> packets;  // voice packets sent or heard
        std::function<bool()> talking;
        int lastPacketFrame = 0;
        std::optional<int> quietFrame;
    };
    Side sides[] = {
        {"the guest's microphone", [&] { return GuestVoice().Counts().sent; },
         [&] { return GuestVoice().IsTalking(true); }, 0, std::nullopt},
        {"the owner hearing it", [&] { return OwnerVoice().Counts().heard; },
         [&] { return OwnerVoice().IsTalking(false); }, 0, std::nullopt},
    };
    std::vector<uint64_t> counts;
    for (Side& side : sides) counts.push_back(side.packets());
    for (int frame = 1; frame <= 400; ++frame) {
        Frame();
        for (size_t i = 0; i < std::size(sides); ++i) {
            Side& side = sides[i];
            if (side.packets() != counts[i]) {
                counts[i] = side.packets();
                side.lastPacketFrame = frame;
                side.quietFrame.reset();
            } else if (!side.talking() && !side.quietFrame) {
                side.quietFrame = frame;
            }
        }
    }
    for (const Side& side : sides) {
        ASSERT_TRUE(side.quietFrame) << side.name;
        const uint64_t ms = static_cast<uint64_t>(*side.quietFrame - side.lastPacketFrame) * match_fixture::kFrameMs;
        EXPECT_GE(ms + 2 * match_fixture::kFrameMs, 1000u) << side.name;
        EXPECT_LE(ms, 2000u + 2 * match_fixture::kFrameMs) << side.name;
    }
}

// With nobody talking a keep-alive goes to the peer every eleven seconds, and the peer takes it.
TEST_F(VoiceChatTest, WithNobodyTalkingAKeepAliveGoesEveryElevenSeconds) {
    StartVoice();
    std::vector<int> keepAliveFrames;
    uint64_t keepAlives = GuestVoice().Counts().keepAlives;
    for (int frame = 0; frame < 40'000 / static_cast<int>(match_fixture::kFrameMs); ++frame) {
        Frame();
        if (GuestVoice().Counts().keepAlives == keepAlives) continue;
        keepAlives = GuestVoice().Counts().keepAlives;
        keepAliveFrames.push_back(frame);
    }
    ASSERT_GE(keepAliveFrames.size(), 3u);
    for (size_t i = 1; i < keepAliveFrames.size(); ++i) {
        const auto ms = static_cast<int64_t>(keepAliveFrames[i] - keepAliveFrames[i - 1]) * match_fixture::kFrameMs;
        EXPECT_NEAR(ms, 11'000, 2 * match_fixture::kFrameMs) << i;
    }
    EXPECT_EQ(GuestVoice().Counts().sent, 0u);
    EXPECT_EQ(OwnerVoice().Counts().heard, 0u);
    EXPECT_EQ(OwnerVoice().Counts().dropped, 0u);
    EXPECT_EQ(owner_->match->Counts().voice, 0u) << "the owner's voice chat took every keep-alive";
}

// A 702 whose length is over 1,024 or runs past the packet, one from a user who is not the room's
// peer, and any voice packet while no voice runs, are dropped and counted; the peer's sound 702 is
// heard.
TEST_F(VoiceChatTest, VoicePacketsOfABadLengthOrFromAnotherUserAreDropped) {
    ASSERT_TRUE(Connect());
    const auto send = [&](shim::online::Client& from, std::span<const std::byte> packet) {
        ASSERT_TRUE(from.send_packet(OwnerId(), packet, SendMode::reliable, OnlineSteamMatch::kChannel));
        Frames(10);
    };
    const uint32_t keepAlive = static_cast<uint32_t>(PeerPacketCode::kVoiceKeepAlive);
    send(*guest_->client, std::as_bytes(std::span(&keepAlive, 1)));
    EXPECT_EQ(OwnerVoice().Counts().dropped, 1u) << "no voice runs";
    ASSERT_TRUE(OwnerVoice().Activate(GuestId(), RoomOptions{}));

    struct Case {
        const char* name;
        shim::online::Client* from;
        std::vector<std::byte> packet;
        bool heard;
        bool droppedByVoice;  // else the session refuses it first, as shorter than its header
    } const cases[] = {
        {"a sound packet", guest_->client, VoicePacket(4, kVoiceHeaderBytes + 4), true, false},
        {"a length over 1,024", guest_->client, VoicePacket(1025, kVoiceHeaderBytes + 1025), false, true},
        {"a length past the end", guest_->client, VoicePacket(100, kVoiceHeaderBytes + 99), false, true},
        {"no length", guest_->client, VoicePacket(0, 6), false, false},
        {"not from the peer", stranger_, VoicePacket(4, kVoiceHeaderBytes + 4), false, true},
    };
    for (const Case& c : cases) {
        const VoiceCounts before = OwnerVoice().Counts();
        send(*c.from, c.packet);
        const VoiceCounts after = OwnerVoice().Counts();
        EXPECT_EQ(after.heard - before.heard, c.heard ? 1u : 0u) << c.name;
        EXPECT_EQ(after.dropped - before.dropped, c.droppedByVoice ? 1u : 0u) << c.name;
    }
}

TEST_F(VoiceChatTest, WithoutSoundOutputOrMicrophoneActivationFailsWithOneWarning) {
    struct Case {
        const char* name;
        bool kitRuns;
        const char* faults;
        bool microphone;
    } const cases[] = {
        {"the sound kit does not run", false, "", true},
        {"no output device", true, "nodevice", true},
        {"no microphone", true, "", false},
    };
    kit_.Stop();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<ManualSoundKit> kit;
        if (c.kitRuns) kit.emplace();
        snd::test::set_faults(c.faults);
        if (!c.microphone) {
            owner_->client->set_voice_source(nullptr);
            setenv("SDL_AUDIODRIVER", "gravnor-no-such-driver", 1);
        }
        const auto warnings = CollectVoiceWarnings(*owner_->client);
        EXPECT_FALSE(OwnerVoice().Activate(GuestId(), RoomOptions{}));
        Frames(2);
        EXPECT_EQ(warnings->size(), 1u);
        EXPECT_FALSE(OwnerVoice().IsRunningWith(GuestId()));
        EXPECT_FALSE(OwnerVoice().Playback().Look().open);
        owner_->client->set_warning_hook(nullptr);
        snd::test::set_faults("");
    }
    unsetenv("SDL_AUDIODRIVER");
}

// Deactivating closes the session with the peer; while voice runs, ending the match session keeps
// that connection.
TEST_F(VoiceChatTest, DeactivatingClosesThePeersSessionWhichEndingTheMatchSessionKeeps) {
    StartVoice();
    std::vector<std::string> calls;
    owner_->client->set_recorder([&](std::string_view line) { calls.emplace_back(line); });
    const std::string closeGuest = "close_session " + std::to_string(GuestId());

    owner_->match->EndSession(GuestId());
    EXPECT_EQ(std::count(calls.begin(), calls.end(), closeGuest), 0);
    EXPECT_TRUE(owner_->match->IsPeerConnected());

    OwnerVoice().Deactivate();
    owner_->client->set_recorder(nullptr);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), closeGuest), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "stop_voice"), 1);
    EXPECT_FALSE(OwnerVoice().IsRunningWith(GuestId()));
    EXPECT_FALSE(OwnerVoice().Playback().Look().open);
    EXPECT_FALSE(OwnerVoice().IsTalking(false));
}

// The room front asks the session's voice chat who talks: the local microphone, or the peer.
TEST(VoiceChatFront, TheFrontsVoiceQuestionAsksWhoTalks) {
    ManualSoundKit kit;
    ASSERT_TRUE(kit.Started());
    room_world::RoomWorld world;
    room_world::RoomSide& side = world.AddSide("talker");
    Microphone microphone(world.hub());
    side.client().set_voice_source(microphone.Source());
    world.Frames(70);
    constexpr int32_t kPeer = 0;
    constexpr int32_t kLocal = 1;
    ASSERT_TRUE(side.player->match->VoiceChat().Activate(0, RoomOptions{}));
    microphone.Talk(true);
    ASSERT_TRUE(world.FramesUntil([&] { return side.front->IsVoiceActive(kLocal); }, 100));
    EXPECT_FALSE(side.front->IsVoiceActive(kPeer));
    side.player->match->VoiceChat().Deactivate();
}

// ---- The playback ring ---------------------------------------------------------------------------

TEST(VoicePlaybackVolume, TheSettingGivesMinus5000Plus250AStepAndSilenceAtZero) {
    struct Case {
        int32_t setting;
        int32_t centiDb;
    } const cases[] = {{0, snd::volume_min}, {1, -4750}, {10, -2500}, {20, 0}};
    for (const Case& c : cases) EXPECT_EQ(VoicePlayback::VolumeFromSetting(c.setting), c.centiDb) << c.setting;
}

class VoicePlaybackTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(kit_.Started()); }

    ManualSoundKit kit_;
    VoicePlayback playback_;
};

TEST_F(VoicePlaybackTest, VolumeZeroMutesAndTwentyPlaysAtFullLevel) {
    for (int32_t setting : {0, kVolumeFull}) {
        ASSERT_EQ(playback_.Open(VoicePlayback::VolumeFromSetting(setting)), snd::Result::ok);
        playback_.Queue(LoudPcm(4000));
        const float peak = MixPeak(4);
        EXPECT_EQ(peak > kHeardLevel, setting != 0) << setting << ": " << peak;
        playback_.Release();
    }
}

// A lost buffer is restored, and the voice written at the second try.
TEST_F(VoicePlaybackTest, ALostBufferIsRestoredAndWritten) {
    ASSERT_EQ(playback_.Open(0), snd::Result::ok);
    const uint32_t start = playback_.Look().writePosition;
    snd::test::set_faults("lost=1");
    playback_.Queue(LoudPcm(2000));
    const VoicePlayback::Snapshot written = playback_.Look();
    EXPECT_TRUE(written.open);
    EXPECT_TRUE(written.playing);
    EXPECT_GT(written.writePosition, start);
    EXPECT_GT(MixPeak(2), kHeardLevel);
}

// When the play cursor overtakes the written voice, playback stops and the write position and
// the play cursor move on by the silence; the next voice plays from there.
TEST_F(VoicePlaybackTest, ThePlayCursorOvertakingTheVoiceMovesOnBySilence) {
    ASSERT_EQ(playback_.Open(0), snd::Result::ok);
    playback_.Queue(LoudPcm(2000));
    const uint32_t end = playback_.Look().writePosition;
    ASSERT_TRUE(playback_.Look().playing);
    for (int block = 0; block < 100 && playback_.Look().playing; ++block) {
        MixPeak(1);
        playback_.Update();
    }
    const VoicePlayback::Snapshot caught = playback_.Look();
    EXPECT_FALSE(caught.playing);
    EXPECT_EQ(caught.writePosition, end + VoicePlayback::kSilenceBytes);
    EXPECT_EQ(caught.playCursor, caught.writePosition);

    playback_.Queue(LoudPcm(2000));
    EXPECT_TRUE(playback_.Look().playing);
    EXPECT_GT(playback_.Look().writePosition, caught.writePosition);
    EXPECT_GT(MixPeak(4), kHeardLevel);
}

// Voice coming faster than it plays fills the ring up to the play cursor and no further: what
// would reach it is dropped.
TEST_F(VoicePlaybackTest, VoiceThatWouldReachThePlayCursorIsDropped) {
    constexpr uint32_t kPiece = 400;
    ASSERT_EQ(playback_.Open(0), snd::Result::ok);
    for (uint32_t written = 0; written < 2 * VoicePlayback::kBufferBytes; written += kPiece)
        playback_.Queue(LoudPcm(kPiece));
    const VoicePlayback::Snapshot full = playback_.Look();
    ASSERT_TRUE(full.playing);
    ASSERT_EQ(full.playCursor, 0u);
    EXPECT_LE(full.writePosition + VoicePlayback::kSilenceBytes, VoicePlayback::kBufferBytes);
    EXPECT_GT(full.writePosition + kPiece + VoicePlayback::kSilenceBytes, VoicePlayback::kBufferBytes);
}

// The main loop's end closes every playback; a closed one takes no voice.
TEST_F(VoicePlaybackTest, TheMainLoopsCloseClosesEveryPlayback) {
    VoicePlayback other;
    ASSERT_EQ(playback_.Open(0), snd::Result::ok);
    ASSERT_EQ(other.Open(0), snd::Result::ok);
    VoicePlayback::Close();
    EXPECT_FALSE(playback_.Look().open);
    EXPECT_FALSE(other.Look().open);
    playback_.Queue(LoudPcm(2000));
    EXPECT_FALSE(playback_.Look().open);
    EXPECT_EQ(MixPeak(2), 0.0f);
}

}  // namespace
}  // namespace application
