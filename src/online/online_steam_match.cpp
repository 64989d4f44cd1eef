// The match session: the guest's ticket and the seed, the data blocks, the delay probes, the
// packet pump and the session's life; and the input lockstep: each frame the local word is
// stamped with its frame, kept in the ring and sent with the seven before it; a frame is played
// only when both sides' words of it are there. The local word is played a few frames late (the
// input delay, from the ping's round-trip time and the renderer's frame-skip estimate), so that
// the peer's words are usually there in time. A missing word stalls the frame: the pair reads
// (0, 0) and this side asks for the frame again.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>

#include "base/debug_log.h"
#include "online/online_steam_match_local.h"
#include "script/game_random.h"
#include "shim/online/client.h"

namespace application {
namespace {

using shim::online::AuthResponse;
using shim::online::BeginAuth;
using shim::online::Client;
using shim::online::OnlineId;
using shim::online::SendMode;

// Authentication answers from 1 to 7 are failures that end the session.
constexpr uint8_t kFirstAuthFailure = 1;
constexpr uint8_t kLastAuthFailure = 7;

// A fresh seed for a battle, from the system's random source.
uint32_t DrawSeed() {
    std::random_device source;
    return source();
}

// The voice chat's packets.
bool IsVoicePacket(PeerPacketCode code) {
    return code == PeerPacketCode::kVoiceKeepAlive || code == PeerPacketCode::kVoiceData;
}

// "0x" and sixteen hexadecimal digits, for warnings that name a user.
std::string IdText(OnlineId id) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(id));
    return text;
}

}  // namespace

// The packets a session takes, by code; a code missing here is dropped as unknown.
const OnlineSteamMatch::HandlerEntry OnlineSteamMatch::kHandlers[] = {
    {PeerPacketCode::kAuthTicket, &OnlineSteamMatch::OnAuthTicket},
    {PeerPacketCode::kAuthAccepted, &OnlineSteamMatch::OnAuthAccepted},
    {PeerPacketCode::kReadyToReceive, &OnlineSteamMatch::OnReadyToReceive},
    {PeerPacketCode::kRoomMemberInfo, &OnlineSteamMatch::OnBlock},
    {PeerPacketCode::kGamePlayerData, &OnlineSteamMatch::OnBlock},
    {PeerPacketCode::kVoiceKeepAlive, &OnlineSteamMatch::OnVoice},
    {PeerPacketCode::kVoiceData, &OnlineSteamMatch::OnVoice},
    {PeerPacketCode::kStartGameSync, &OnlineSteamMatch::OnStartGameSync},
    {PeerPacketCode::kFrameInput, &OnlineSteamMatch::OnFrameInput},
    {PeerPacketCode::kSyncRequest, &OnlineSteamMatch::OnSyncRequest},
    {PeerPacketCode::kDelayProbe, &OnlineSteamMatch::OnDelayProbe},
    {PeerPacketCode::kDelayProbeReply, &OnlineSteamMatch::OnDelayProbeReply},
    {PeerPacketCode::kPing, &OnlineSteamMatch::OnPing},
    {PeerPacketCode::kPong, &OnlineSteamMatch::OnPong},
};

// ---- Making and ending ---------------------------------------------------------------------------

// The game's session lives until the process ends: the application's shutdown has ended its
// session and its thread by then, and the client it was made on (a test's may be among them) need
// not outlive it.
OnlineSteamMatch& OnlineSteamMatch::Instance() {
    static OnlineSteamMatch& instance = *new OnlineSteamMatch(shim::online::default_client(), Renderer::Instance());
    return instance;
}

OnlineSteamMatch::OnlineSteamMatch(Client& client, Renderer& renderer) : OnlineSteamMatch(client, renderer, Setup{}) {}

OnlineSteamMatch::OnlineSteamMatch(Client& client, Renderer& renderer, Setup setup)
    : client_(client), renderer_(renderer), setup_(std::move(setup)), state_(std::make_unique<State>(client)) {
    if (!setup_.seedGameRandom) setup_.seedGameRandom = &SeedGameRandom;
    pumpThread_.SetName("online pump");
    sessionRequested_ = client_.subscribe<shim::online::SessionRequested>(
        [this](const shim::online::SessionRequested& event) { OnSessionRequested(event); });
    authChecked_ = client_.subscribe<shim::online::AuthChecked>(
        [this](const shim::online::AuthChecked& event) { OnAuthChecked(event); });
    RestartStopwatch();
    renderer_.AttachHook(*this, kFrameEnd);
    Reset();
}

OnlineSteamMatch::~OnlineSteamMatch() {
    Reset();
    client_.unsubscribe(sessionRequested_);
    client_.unsubscribe(authChecked_);
}

void OnlineSteamMatch::Reset() {
    StopPump();
    Guard guard(pumpGuard_);
    ReleaseAuth();
    State& s = *state_;
    s.session = {};
    s.probes.expectedReplies = s.probes.answeredReplies = 0;
    ClearLockstep();
}

// The peer is taken before the lobby is left: leaving forgets the lobby's members at once.
void OnlineSteamMatch::Shutdown() {
    StopPump();
    const OnlineId peer = GetPeer();
    LeaveLobby();
    StopGameSync();
    EndSession(peer);
}

// Cancels the ticket this side handed out and ends the check of the peer's, so that the next game
// in the room starts both afresh.
void OnlineSteamMatch::ReleaseAuth() {
    State::Session& session = state_->session;
    if (session.ownTicketHandle != 0) client_.cancel_ticket(session.ownTicketHandle);
    session.ownTicketHandle = 0;
    session.ticketSent = false;
    if (session.checkedUser != 0) client_.end_auth(session.checkedUser);
    session.checkedUser = 0;
}

// ---- The room and the peer --------------------------------------------------------------------------

OnlineId OnlineSteamMatch::GetPeer() const {
    if (!client_.is_running()) return 0;
    const OnlineId lobby = LobbyId();
    const OnlineId self = client_.self_id();
    const int members = client_.member_count(lobby);
    for (int i = 0; i < members; ++i) {
        const OnlineId member = client_.member_at(lobby, i);
        if (member != self) return member;
    }
    return 0;
}

bool OnlineSteamMatch::IsLobbyOwner() const {
    const OnlineId lobby = LobbyId();
    return client_.is_running() && shim::online::is_lobby_id(lobby) && client_.lobby_owner(lobby) == client_.self_id();
}

OnlineSteamMatch::PeerView OnlineSteamMatch::CurrentPeerView() const {
    return {.self = client_.self_id(), .peer = GetPeer(), .owner = IsLobbyOwner()};
}

void OnlineSteamMatch::ConnectSession(OnlineId peer) {
    if (!client_.is_running()) return;
    Guard guard(pumpGuard_);
    StartPump();
    if (IsLobbyOwner()) return;
    State::Session& session = state_->session;
    if (session.ownTicketLength == 0) {
        uint32_t length = 0;
        session.ownTicketHandle = client_.issue_ticket(session.ownTicket, length);
        session.ownTicketLength = session.ownTicketHandle != 0 ? length : 0;
    }
    const uint32_t seed = DrawSeed();
    ApplySeed(seed);
    const AuthTicketPacket ticket{.ticketLength = session.ownTicketLength,
                                  .ticket = session.ownTicket,
                                  .sender = client_.self_id(),
                                  .seed = seed};
    session.ticketSent = Send(peer, EncodeAuthTicket(ticket));
}

void OnlineSteamMatch::EndSession(OnlineId peer) {
    if (!client_.is_running()) return;
    {
        Guard guard(pumpGuard_);
        State::Session& session = state_->session;
        if (session.ticketSent) {
            client_.cancel_ticket(session.ownTicketHandle);
            session.ownTicketHandle = 0;
        }
        session.ticketSent = false;
        client_.end_auth(peer);
        if (session.checkedUser == peer) session.checkedUser = 0;
        // Voice chat with a connected peer keeps the connection and the rest of the session.
        if (session.peerConnected && state_->voiceChat.IsRunningWith(peer)) return;
        client_.close_session(peer);
        session.peerConnected = false;
    }
    Reset();
}

void OnlineSteamMatch::LeaveLobby() {
    const OnlineId lobby = LobbyId();
    if (client_.is_running() && shim::online::is_lobby_id(lobby)) client_.leave_lobby(lobby);
}

bool OnlineSteamMatch::IsPeerConnected() const {
    Guard guard(pumpGuard_);
    return state_->session.peerConnected;
}

// ---- The ticket and the seed ----------------------------------------------------------------------

void OnlineSteamMatch::ApplySeed(uint32_t seed) { setup_.seedGameRandom(seed); }

// 601, on the owner: the guest's ticket, checked by the hook on the render thread.
void OnlineSteamMatch::OnAuthTicket(std::span<const std::byte> packet, OnlineId sender, const PeerView& view) {
    std::optional<AuthTicketPacket> ticket = DecodeAuthTicket(packet);
    if (!view.owner || !ticket || ticket->sender != sender) {
        ++state_->counts.refused;
        return;
    }
    state_->session.ticketToCheck = *ticket;
    state_->session.ticketSender = sender;
}

// 602, on the guest, from the owner.
void OnlineSteamMatch::OnAuthAccepted(std::span<const std::byte>, OnlineId, const PeerView& view) {
    if (view.owner) {
        ++state_->counts.refused;
        return;
    }
    state_->session.peerConnected = true;
}

// The owner has the service check a ticket the pump read. The seed it carries is taken once the
// check answers OK; a ticket checked OK before takes its new seed at once.
void OnlineSteamMatch::ApplyReceived() {
    State::Session& session = state_->session;
    if (session.ticketToCheck) {
        const AuthTicketPacket ticket = *session.ticketToCheck;
        session.ticketToCheck.reset();
        session.receivedTicketLength = ticket.ticketLength;
        session.receivedTicket = ticket.ticket;
        const size_t length = std::min<size_t>(ticket.ticketLength, kAuthTicketBytes);
        const BeginAuth begun =
            client_.begin_auth(std::span(session.receivedTicket.data(), length), session.ticketSender);
        session.checkedUser = session.ticketSender;
        if (begun == BeginAuth::duplicate && session.peerConnected) {
            ApplySeed(ticket.seed);
            SendToPeer(EncodeCodeOnly(PeerPacketCode::kAuthAccepted));
        } else {
            session.seedAwaitingCheck = ticket.seed;
        }
    }
    State::Probes& probes = state_->probes;
    for (; probes.delaysToTell > 0; --probes.delaysToTell) {
        if (probes.eventCallback) probes.eventCallback->OnDelayMeasured(0);
    }
}

void OnlineSteamMatch::OnAuthChecked(const shim::online::AuthChecked& event) {
    Guard guard(pumpGuard_);
    State::Session& session = state_->session;
    if (event.user != GetPeer()) return;
    const auto response = static_cast<uint8_t>(event.response);
    if (event.response == AuthResponse::ok) {
        session.peerConnected = true;
        if (session.seedAwaitingCheck) ApplySeed(*session.seedAwaitingCheck);
        session.seedAwaitingCheck.reset();
        SendToPeer(EncodeCodeOnly(PeerPacketCode::kAuthAccepted));
        if (!session.readySent) SendReady();
    } else if (response >= kFirstAuthFailure && response <= kLastAuthFailure) {
        EndSession(event.user);
    }
}

void OnlineSteamMatch::OnSessionRequested(const shim::online::SessionRequested& event) {
    // Probes come from users outside the room, so every user is heard; the handlers judge them.
    client_.accept_session(event.from);
    Guard guard(pumpGuard_);
    StartPump();
}

// ---- Data blocks ------------------------------------------------------------------------------------

void OnlineSteamMatch::SendRoomMemberInfo(std::span<const std::byte, kRoomMemberBytes> record,
                                          std::span<std::byte, kRoomMemberBytes> destination) {
    QueueBlock(PeerPacketCode::kRoomMemberInfo, record, destination);
}

void OnlineSteamMatch::SendGamePlayerData(std::span<const std::byte, kGamePlayerDataBytes> block,
                                          std::span<std::byte, kGamePlayerDataBytes> destination) {
    QueueBlock(PeerPacketCode::kGamePlayerData, block, destination);
}

void OnlineSteamMatch::QueueBlock(PeerPacketCode code, std::span<const std::byte> block,
                                  std::span<std::byte> destination) {
    Guard guard(pumpGuard_);
    State::Session& session = state_->session;
    session.pendingBlock = EncodeBlock(code, block);
    session.destination = destination;
    session.destinationCode = code;
    TakeHeldBlock();
    session.readySent = false;
    SendReady();
}

// Tells the peer this side is ready, once connected; then sends the queued block if the peer is.
void OnlineSteamMatch::SendReady() {
    State::Session& session = state_->session;
    if (session.peerConnected && !session.readySent) {
        session.readySent = true;
        SendToPeer(EncodeCodeOnly(PeerPacketCode::kReadyToReceive));
    }
    if (session.pendingBlock && session.peerReady) FlushPendingBlock();
}

void OnlineSteamMatch::FlushPendingBlock() {
    State::Session& session = state_->session;
    SendToPeer(*session.pendingBlock);
    session.pendingSent = true;
    session.pendingBlock.reset();
}

// A block the peer sent before its destination was named goes there now.
void OnlineSteamMatch::TakeHeldBlock() {
    State::Session& session = state_->session;
    std::optional<HeldBlock>& held =
        session.destinationCode == PeerPacketCode::kRoomMemberInfo ? session.heldMemberInfo : session.heldPlayerData;
    if (!held || session.destination.empty()) return;
    std::memcpy(session.destination.data(), held->payload.data(), session.destination.size());
    held.reset();
    session.destination = {};
}

void OnlineSteamMatch::OnReadyToReceive(std::span<const std::byte>, OnlineId, const PeerView&) {
    State::Session& session = state_->session;
    session.peerReady = true;
    if (session.pendingBlock) FlushPendingBlock();
}

// 606 and 607: into the destination named for that kind, or kept until it is named.
void OnlineSteamMatch::OnBlock(std::span<const std::byte> packet, OnlineId, const PeerView&) {
    State::Session& session = state_->session;
    const auto code = static_cast<PeerPacketCode>(*PeerPacketCodeOf(packet));
    const size_t bytes = code == PeerPacketCode::kRoomMemberInfo ? kRoomMemberBytes : kGamePlayerDataBytes;
    const std::span<const std::byte> payload = *DecodeBlock(packet, bytes);
    if (!session.destination.empty() && session.destinationCode == code) {
        std::memcpy(session.destination.data(), payload.data(), bytes);
        session.destination = {};
        return;
    }
    std::optional<HeldBlock>& held =
        code == PeerPacketCode::kRoomMemberInfo ? session.heldMemberInfo : session.heldPlayerData;
    held = HeldBlock{{payload.begin(), payload.end()}};
}

bool OnlineSteamMatch::IsPendingSent() const {
    Guard guard(pumpGuard_);
    return state_->session.pendingSent;
}

void OnlineSteamMatch::ClearPendingSent() {
    Guard guard(pumpGuard_);
    state_->session.pendingSent = false;
}

bool OnlineSteamMatch::IsPeerReady() const {
    Guard guard(pumpGuard_);
    return state_->session.peerReady;
}

bool OnlineSteamMatch::IsDestinationEmpty() const {
    Guard guard(pumpGuard_);
    return state_->session.destination.empty();
}

bool OnlineSteamMatch::IsExchangeComplete() const {
    Guard guard(pumpGuard_);
    const State::Session& session = state_->session;
    return session.pendingSent && session.peerReady && session.destination.empty();
}

// ---- Delay probes ------------------------------------------------------------------------------------

void OnlineSteamMatch::SendDelayProbe(bool timed, int index, OnlineId target) {
    if (!client_.is_running()) return;
    Guard guard(pumpGuard_);
    State::Probes& probes = state_->probes;
    probes.passActive = true;
    const DelayProbePacket probe{
        .requester = client_.self_id(), .target = target, .index = index, .timed = timed ? 1 : 0};
    if (index >= 0 && index < kProbeEntries) {
        probes.sent[static_cast<size_t>(index)] = {.target = target, .timed = probe.timed, .awaiting = true};
    }
    Send(target, EncodeDelayProbe(PeerPacketCode::kDelayProbe, probe));
}

void OnlineSteamMatch::ExpectProbeReplies(int count) {
    Guard guard(pumpGuard_);
    state_->probes.expectedReplies = std::clamp(count, 0, kProbeEntries);
    state_->probes.answeredReplies = 0;
}

void OnlineSteamMatch::ResetDelayProbes() {
    Guard guard(pumpGuard_);
    State::Probes& probes = state_->probes;
    probes.passActive = false;
    RestartStopwatch();
    probes.roundTrip[0] = probes.roundTrip[1] = 0;
    probes.sent.fill({});
}

bool OnlineSteamMatch::IsProbePassActive() const {
    Guard guard(pumpGuard_);
    return state_->probes.passActive;
}

uint64_t OnlineSteamMatch::RoundTripMs(int index) const {
    if (index < 0 || index >= kProbeEntries) return 0;
    Guard guard(pumpGuard_);
    return state_->probes.roundTrip[static_cast<size_t>(index)];
}

void OnlineSteamMatch::SetEventCallback(EventCallback* callback) {
    Guard guard(pumpGuard_);
    state_->probes.eventCallback = callback;
}

// 804: answered at once to the user who sent it, when the probe names that user as its requester.
void OnlineSteamMatch::OnDelayProbe(std::span<const std::byte> packet, OnlineId sender, const PeerView&) {
    const DelayProbePacket probe = *DecodeDelayProbe(packet);
    if (probe.requester != sender) {
        ++state_->counts.refused;
        return;
    }
    Send(sender, EncodeDelayProbe(PeerPacketCode::kDelayProbeReply, probe));
}

// 805: taken only from the user probed with its index in this pass, once.
void OnlineSteamMatch::OnDelayProbeReply(std::span<const std::byte> packet, OnlineId sender, const PeerView& view) {
    State::Probes& probes = state_->probes;
    const DelayProbePacket reply = *DecodeDelayProbe(packet);
    if (reply.index < 0 || reply.index >= kProbeEntries) return;  // no entry for it: ignored
    const auto index = static_cast<size_t>(reply.index);
    ProbeSent& sent = probes.sent[index];
    if (!sent.awaiting || sent.target != sender || sent.timed != reply.timed || reply.target != sender ||
        reply.requester != view.self) {
        ++state_->counts.refused;
        return;
    }
    sent.awaiting = false;
    if (reply.timed == 0) {
        probes.entries[index] = {reply.requester, reply.target, reply.index};
        if (++probes.answeredReplies == probes.expectedReplies) StartTimedPass();
        return;
    }
    const uint64_t elapsed = std::max<uint64_t>(StopwatchMs(), 1);
    vorlin::DebugLog(vorlin::kLogGeneral) << "-----------------------------\n"
                                          << "!!!DELAY IN TICKS: " << std::to_string(elapsed) << "!!! \n"
                                          << "-----------------------------\n";
    probes.roundTrip[index] = elapsed;
    ++probes.delaysToTell;
}

// Every warm-up reply came: the timed probes leave together, so each reply times its own target.
void OnlineSteamMatch::StartTimedPass() {
    State::Probes& probes = state_->probes;
    probes.roundTrip.fill(0);
    probes.passActive = true;
    RestartStopwatch();
    for (int i = 0; i < probes.expectedReplies; ++i)
        SendDelayProbe(true, i, probes.entries[static_cast<size_t>(i)].target);
    probes.expectedReplies = probes.answeredReplies = 0;
}

uint64_t OnlineSteamMatch::StopwatchMs() const { return client_.monotonic_ms() - state_->probes.stopwatchStartMs; }

void OnlineSteamMatch::RestartStopwatch() { state_->probes.stopwatchStartMs = client_.monotonic_ms(); }

// ---- Voice ---------------------------------------------------------------------------------------------

// 701 and 702: the voice chat's, from the room's peer; counted when it does not take them.
void OnlineSteamMatch::OnVoice(std::span<const std::byte> packet, OnlineId sender, const PeerView& view) {
    if (!state_->voiceChat.TakePacket(packet, sender, view.peer)) ++state_->counts.voice;
}

SteamVoiceChat& OnlineSteamMatch::VoiceChat() { return state_->voiceChat; }

// ---- The pump ------------------------------------------------------------------------------------------

void OnlineSteamMatch::StartPump() {
    if (!setup_.pumpThread) return;
    const uint32_t pump = pumpThread_.State();
    if ((pump & vorlin::VrThread::kStarted) && !(pump & vorlin::VrThread::kFinished)) return;
    if (pump & vorlin::VrThread::kStarted) pumpThread_.Join();
    keepRunning_.store(true, std::memory_order_release);
    pumpStop_ = std::stop_source();
    pumpThread_.Start(this, kPumpThreadPriorityDelta);
}

// Ends the pump thread after the pass under way.
void OnlineSteamMatch::StopPump() {
    keepRunning_.store(false, std::memory_order_release);
    pumpStop_.request_stop();
    if (pumpThread_.State() & vorlin::VrThread::kStarted) pumpThread_.Join();
}

// Drains the channel whenever a packet is readable, unless the render thread holds the pump guard
// (its hook pumps, or it works on the session's state): then it lets it finish first.
uint32_t OnlineSteamMatch::Run(vorlin::VrThread&) {
    const std::stop_token stop = pumpStop_.get_token();
    while (keepRunning_.load(std::memory_order_acquire) && client_.is_running()) {
        if (!client_.wait_packet(kChannel, std::chrono::milliseconds(kPumpWaitLimitMs), stop)) continue;
        std::unique_lock guard(pumpGuard_, std::try_to_lock);
        if (guard.owns_lock()) {
            PumpPackets();
        } else {
            guard = {};
            std::this_thread::sleep_for(std::chrono::milliseconds(kPumpSleepMs));
        }
    }
    keepRunning_.store(false, std::memory_order_release);
    return 0;
}

void OnlineSteamMatch::OnRendererEvent(uint32_t event) {
    if (event != kFrameEnd || !client_.is_running()) return;
    Guard guard(pumpGuard_);
    state_->voiceChat.Step();
    client_.run_callbacks();
    PumpPackets();
    ApplyReceived();
}

// Drains the readable packets of the channel.
void OnlineSteamMatch::PumpPackets() {
    State& s = *state_;
    std::optional<PeerView> view;
    while (client_.is_running()) {
        const std::optional<shim::online::PacketInfo> info = client_.read_packet(s.receiveBuffer, kChannel);
        if (!info) break;
        ++s.counts.received;
        if (info->size > kPeerPacketMax) {
            ++s.counts.oversized;
            continue;
        }
        if (!view) view = CurrentPeerView();
        ReceivePacket(std::span(s.receiveBuffer.data(), info->size), info->sender, *view);
    }
}

// Judges one packet and hands it to its code's handler: a room packet must come from the peer
// (probes may come from anyone) and hold its code's size.
void OnlineSteamMatch::ReceivePacket(std::span<const std::byte> packet, OnlineId sender, const PeerView& view) {
    State& s = *state_;
    const std::optional<uint32_t> code = PeerPacketCodeOf(packet);
    if (!code) {
        ++s.counts.malformed;
        return;
    }
    const HandlerEntry* entry = std::find_if(std::begin(kHandlers), std::end(kHandlers), [&](const HandlerEntry& e) {
        return static_cast<uint32_t>(e.code) == *code;
    });
    if (entry == std::end(kHandlers)) {
        ++s.counts.unknownCode;
        return;
    }
    const bool probe = entry->code == PeerPacketCode::kDelayProbe || entry->code == PeerPacketCode::kDelayProbeReply;
    if (!probe && (sender != view.peer || view.peer == 0)) {
        ++s.counts.fromStranger;
        if (IsVoicePacket(entry->code)) s.voiceChat.CountRefused();
        WarnStranger(sender, *code);
        return;
    }
    if (packet.size() < FindPeerPacketKind(*code)->bytes) {
        ++s.counts.malformed;
        return;
    }
    (this->*entry->handler)(packet, sender, view);
}

// At most one warning a second about room packets from users who are not the peer, through the
// client's warnings (the game writes them to its log).
void OnlineSteamMatch::WarnStranger(OnlineId sender, uint32_t code) {
    std::optional<uint64_t>& last = state_->lastWarningMs;
    const uint64_t now = client_.monotonic_ms();
    if (last && now - *last < kWarningIntervalMs) return;
    last = now;
    client_.warn(kWarningSeverity, "online: dropped packet " + std::to_string(code) + " from " + IdText(sender) +
                                       ", who is not the room's peer");
}

bool OnlineSteamMatch::Send(OnlineId to, const PeerPacketBytes& packet) {
    if (!client_.is_running()) return false;
    const SendMode mode = FindPeerPacketKind(*PeerPacketCodeOf(packet.View()))->mode;
    return client_.send_packet(to, packet.View(), mode, kChannel);
}

bool OnlineSteamMatch::SendToPeer(const PeerPacketBytes& packet) { return Send(GetPeer(), packet); }

PeerPacketCounts OnlineSteamMatch::Counts() const {
    Guard guard(pumpGuard_);
    return state_->counts;
}

// ---- The input lockstep -------------------------------------------------------------------------

namespace {

// The frame time the delay is counted in, as the single-precision value it always was.
constexpr float kFrameTimeMs = 33.334f;
constexpr double kRttSlackMs = 10.0;
// Net levels: the frames a round trip takes (at least kNetLevelMinFrames), plus the frames every
// game waits anyway, against each level's limit.
constexpr double kNetLevelFramesPerMs = 0.05994;
constexpr float kNetLevelMinFrames = 2.0f;
constexpr int32_t kNetLevelBaseFrames = 4;
constexpr int32_t kNetLevelLimits[] = {7, 9, 12};

}  // namespace

int InputDelayFromRtt(int32_t rttMs) {
    const auto frames = static_cast<float>((rttMs + kRttSlackMs) / static_cast<double>(kFrameTimeMs));
    return static_cast<int>(std::ceil(frames));
}

int NetLevelFromRtt(uint32_t rttMs) {
    const float frames = std::max(kNetLevelMinFrames, std::ceil(static_cast<float>(rttMs * kNetLevelFramesPerMs)));
    const float waited = frames + static_cast<float>(kNetLevelBaseFrames);
    constexpr float kLargest = static_cast<float>(std::numeric_limits<int32_t>::max());
    vorlin::DebugLog(vorlin::kLogOnline)
            .
            operator<<("RTT time to delay frame")
            .WriteHexUnsigned(rttMs)
            .WriteHex(static_cast<int32_t>(std::min(waited, kLargest)))
        << "\n";
    for (int level = 0; level < static_cast<int>(std::size(kNetLevelLimits)); ++level) {
        if (waited <= static_cast<float>(kNetLevelLimits[level])) return level;
    }
    return static_cast<int>(std::size(kNetLevelLimits));
}

// ---- Starting and stopping ------------------------------------------------------------------------

void OnlineSteamMatch::StartGameSync() {
    Guard guard(pumpGuard_);
    State::Lockstep& lockstep = state_->lockstep;
    if (lockstep.syncState != kSyncIdle) return;
    lockstep.syncState = kSyncStarted;
    lockstep.stall = true;
    lockstep.readFrame = lockstep.writeFrame = 0;
    lockstep.pair = {};
    // Words of an earlier game must not pass for this one's.
    lockstep.ring.Clear();
    state_->finished.reset();
    const PeerView view = CurrentPeerView();
    lockstep.side = view.owner ? kOwnerSide : kGuestSide;
    lockstep.peer = view.peer;
    if (view.owner) {
        Send(lockstep.peer, EncodeCodeOnly(PeerPacketCode::kStartGameSync));
    } else if (lockstep.earlyHandshake) {
        lockstep.earlyHandshake = false;
        lockstep.syncState = kSyncRunning;
        Send(lockstep.peer, EncodeCodeOnly(PeerPacketCode::kStartGameSync));
    }
}

void OnlineSteamMatch::StopGameSync() {
    Guard guard(pumpGuard_);
    State::Lockstep& lockstep = state_->lockstep;
    if (lockstep.syncState == kSyncIdle) return;
    KeepFinishedWords();
    lockstep.syncState = kSyncIdle;
    lockstep.stall = false;
    lockstep.ring.Clear();
}

void OnlineSteamMatch::ClearLockstep() {
    KeepFinishedWords();
    state_->lockstep = {};
}

// A running lockstep that stops keeps this side's words: the side that ends its match first has
// played frames whose words the peer may still lack.
void OnlineSteamMatch::KeepFinishedWords() {
    const State::Lockstep& lockstep = state_->lockstep;
    if (lockstep.syncState != kSyncRunning) return;
    state_->finished = State::Finished{.ring = lockstep.ring,
                                       .side = lockstep.side,
                                       .readFrame = lockstep.readFrame,
                                       .writeFrame = lockstep.writeFrame,
                                       .peer = lockstep.peer};
}

// ---- One frame -----------------------------------------------------------------------------------------

void OnlineSteamMatch::StepLockstep(uint32_t localWord) {
    Guard guard(pumpGuard_);
    State::Lockstep& lockstep = state_->lockstep;
    if (lockstep.syncState != kSyncRunning) return;
    const int side = lockstep.side;
    const int32_t w0 = lockstep.writeFrame;
    if (w0 == 0) lockstep.nextPingFrame = lockstep.lastPingFrame = 0;

    // The delay: the frames a word needs to come back, and the frames the renderer skips.
    lockstep.extraDelay = std::max(lockstep.extraDelay, renderer_.GetSkipCount());
    lockstep.delay = std::min(
        InputDelayFromRtt(lockstep.roundTripMs) + static_cast<int32_t>(std::ceil(lockstep.extraDelay)), kMaxDelay);

    // The local word of this frame is written and sent while the window is open.
    if (w0 - lockstep.readFrame <= lockstep.delay + 1) {
        lockstep.writeFrame = w0 + 1;
        Ring::Entry& entry = lockstep.ring.At(w0);
        entry.word[side] = localWord;
        entry.stamp[side] = w0;
        FrameWordsPacket input = OwnWords(w0, side);
        input.lead = w0 - lockstep.readFrame;
        Send(lockstep.peer, EncodeFrameWords(PeerPacketCode::kFrameInput, input));
    }

    // A ping every kPingInterval written frames; one whose window closed before its pong counts lost.
    const int32_t w = lockstep.writeFrame;
    if (w == lockstep.lastPingFrame || w >= lockstep.nextPingFrame) {
        if (w != 0 && w == lockstep.lastPingFrame) {
            lockstep.roundTripMs = kLostPingRttMs;
            vorlin::DebugLog(vorlin::kLogGeneral) << "!!!PACKET LOST!!!"
                                                  << "\n";
        }
        lockstep.lastPingFrame = w;
        lockstep.nextPingFrame = w + kPingInterval;
        Send(lockstep.peer, EncodePing(PeerPacketCode::kPing, {.frame = w}));
        RestartStopwatch();
    }

    // The read frame is played when both words are there; else it stalls and is asked for again.
    const int32_t r = lockstep.readFrame;
    const Ring::Entry& entry = lockstep.ring.At(r);
    if (entry.stamp[0] == r && entry.stamp[1] == r) {
        lockstep.readFrame = r + 1;
        lockstep.stall = false;
        lockstep.pair = entry.word;
        lockstep.extraDelay = std::max(lockstep.extraDelay - kExtraDelayDecay, 0.0f);
        return;
    }
    vorlin::DebugLog(vorlin::kLogGeneral).operator<<("!!!WAITING FOR SYNC!!! Requesting data for frame:").WriteHex(r)
        << "\n";
    lockstep.stall = true;
    lockstep.pair = {};
    Send(lockstep.peer, EncodeFrameWords(PeerPacketCode::kSyncRequest, OwnWords(r, side)));
}

// A side's words of the frame and the seven before it, newest first; 0 for a negative frame.
FrameWordsPacket OnlineSteamMatch::WordsOf(const Ring& ring, int32_t frame, int side) {
    FrameWordsPacket packet{.frame = frame};
    for (int k = 0; k < kFrameHistory; ++k) {
        const int32_t f = frame - k;
        if (f >= 0) packet.words[static_cast<size_t>(k)] = ring.At(f).word[static_cast<size_t>(side)];
    }
    return packet;
}

FrameWordsPacket OnlineSteamMatch::OwnWords(int32_t frame, int side) const {
    return WordsOf(state_->lockstep.ring, frame, side);
}

// Stores the peer's words of the frames not played yet: the ring holds the 64 frames from the
// read frame on.
void OnlineSteamMatch::StoreWords(const FrameWordsPacket& packet, int side) {
    State::Lockstep& lockstep = state_->lockstep;
    const int32_t read = lockstep.readFrame;
    if (packet.frame < read || packet.frame > read + kRingFrames - 1) return;
    for (int k = kFrameHistory - 1; k >= 0; --k) {
        const int32_t f = packet.frame - k;
        if (f < read) continue;
        Ring::Entry& entry = lockstep.ring.At(f);
        entry.word[static_cast<size_t>(side)] = packet.words[static_cast<size_t>(k)];
        entry.stamp[static_cast<size_t>(side)] = f;
    }
}

// ---- The peer's lockstep packets --------------------------------------------------------------------

// 801: the owner runs once the guest answered; the guest answers the owner's start, or keeps it
// for its own StartGameSync. The user whose start came is the peer the lockstep plays with.
void OnlineSteamMatch::OnStartGameSync(std::span<const std::byte>, OnlineId sender, const PeerView& view) {
    State::Lockstep& lockstep = state_->lockstep;
    if (lockstep.syncState == kSyncStarted) {
        lockstep.peer = sender;
        lockstep.syncState = kSyncRunning;
        if (lockstep.side == kGuestSide) Send(sender, EncodeCodeOnly(PeerPacketCode::kStartGameSync));
        return;
    }
    if (!view.owner) lockstep.earlyHandshake = true;
}

// 802: the peer's words of a frame and the seven before it.
void OnlineSteamMatch::OnFrameInput(std::span<const std::byte> packet, OnlineId sender, const PeerView&) {
    const State::Lockstep& lockstep = state_->lockstep;
    if (lockstep.syncState != kSyncRunning || sender != lockstep.peer) return;
    StoreWords(*DecodeFrameWords(packet), lockstep.PeerSide());
}

// 803: the peer waits for a frame. One this side has not played yet carries the peer's words like
// an 802; for one it has, this side answers with its words. Once this side's lockstep has stopped,
// the words it kept answer the peer it played with, who may still be playing the last frames.
void OnlineSteamMatch::OnSyncRequest(std::span<const std::byte> packet, OnlineId sender, const PeerView&) {
    const State::Lockstep& lockstep = state_->lockstep;
    const FrameWordsPacket request = *DecodeFrameWords(packet);
    if (lockstep.syncState == kSyncRunning) {
        if (sender != lockstep.peer) return;
        if (request.frame > lockstep.readFrame) {
            StoreWords(request, lockstep.PeerSide());
            return;
        }
        AnswerSyncRequest(lockstep.ring, lockstep.side, lockstep.readFrame, lockstep.writeFrame, request.frame, sender);
        return;
    }
    const std::optional<State::Finished>& finished = state_->finished;
    if (lockstep.syncState == kSyncIdle && finished && finished->peer == sender)
        AnswerSyncRequest(finished->ring, finished->side, finished->readFrame, finished->writeFrame, request.frame,
                          sender);
}

// The answer to a request for a frame this side has written: an 802 of the newest frame it wrote,
// at most seven past the asked one, so that its history covers it. A word not written yet is never
// sent.
void OnlineSteamMatch::AnswerSyncRequest(const Ring& ring, int side, int32_t readFrame, int32_t writeFrame,
                                         int32_t asked, OnlineId to) {
    const int32_t answer = std::min(writeFrame - 1, asked + kFrameHistory - 1);
    if (answer < asked || asked < 0) return;
    for (int k = 0; k < kFrameHistory; ++k) {
        const int32_t f = answer - k;
        if (f >= 0 && ring.At(f).stamp[static_cast<size_t>(side)] != f) return;  // gone from the ring
    }
    FrameWordsPacket input = WordsOf(ring, answer, side);
    input.lead = answer - readFrame;
    Send(to, EncodeFrameWords(PeerPacketCode::kFrameInput, input));
}

// 806: answered at once.
void OnlineSteamMatch::OnPing(std::span<const std::byte> packet, OnlineId, const PeerView& view) {
    Send(view.peer, EncodePing(PeerPacketCode::kPong, *DecodePing(packet)));
}

// 807: the pong of the last ping gives the round-trip time.
void OnlineSteamMatch::OnPong(std::span<const std::byte> packet, OnlineId, const PeerView&) {
    State::Lockstep& lockstep = state_->lockstep;
    if (DecodePing(packet)->frame != lockstep.lastPingFrame) return;
    lockstep.roundTripMs = static_cast<int32_t>(std::min<uint64_t>(StopwatchMs(), std::numeric_limits<int32_t>::max()));
    vorlin::DebugLog(vorlin::kLogGeneral).operator<<("**PING**").WriteHex(lockstep.roundTripMs) << "\n";
}

// ---- Reading the lockstep -----------------------------------------------------------------------------

uint8_t OnlineSteamMatch::GetSyncState() const {
    Guard guard(pumpGuard_);
    return state_->lockstep.syncState;
}

bool OnlineSteamMatch::IsStalled() const {
    Guard guard(pumpGuard_);
    return state_->lockstep.stall;
}

uint64_t OnlineSteamMatch::AgreedPair() const {
    Guard guard(pumpGuard_);
    const State::Lockstep& lockstep = state_->lockstep;
    return static_cast<uint64_t>(lockstep.pair[1]) << 32 | lockstep.pair[0];
}

LockstepView OnlineSteamMatch::Lockstep() const {
    Guard guard(pumpGuard_);
    const State::Lockstep& lockstep = state_->lockstep;
    return {.syncState = lockstep.syncState,
            .readFrame = lockstep.readFrame,
            .writeFrame = lockstep.writeFrame,
            .delay = lockstep.delay,
            .roundTripMs = lockstep.roundTripMs,
            .stall = lockstep.stall,
            .agreedPair = static_cast<uint64_t>(lockstep.pair[1]) << 32 | lockstep.pair[0]};
}

}  // namespace application
