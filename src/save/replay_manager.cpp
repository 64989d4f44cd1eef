// The replay store: the body in hand and the random states of its rounds, the index of saved
// replays and its keys in the progress file, the slot and upload files the body travels in
// (through the save-data store), downloaded replays, and the validity test of any body.
#include "save/replay_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>

#include "assets/data_files.h"
#include "base/debug_log.h"
#include "core/file_time.h"
#include "core/saved_file_format.h"
#include "save/replay_battle.h"
#include "save/replay_online.h"
#include "save/storage_services.h"
#include "shim/online/client.h"

namespace application {
namespace {

constinit vorlin::InstallSlot<ReplayOnlineSource> installedReplayOnlineSource;

// The slot file's own check, after the place of the random states' block: a tag and the CRC-32
// of every byte before it. Only slot files carry it (upload files travel to other games).
constexpr char kSlotCheckTag[4] = {'G', 'R', 'F', 'C'};
constexpr size_t kSlotCheckOffset =
    kSlotFileBodyOffset + kReplayBodyBytes + kReplayRandomGap + sizeof(ReplayRandomBlock);
static_assert(kSlotCheckOffset + sizeof kSlotCheckTag + sizeof(uint32_t) <= size_t{ContentsStorage::kReplayBytes});

// The answer for a round without states (and for a round outside the body).
const std::optional<ReplayRoundRandom> kNoRoundRandom;

// The file names: prefix, slot or kind, ending.
constexpr const char* kReplayFilePrefix = "\\replays\\REPLAY";
static_assert(std::string_view(kReplayFilePrefix).starts_with(ContentsStorage::kReplayFolder));
constexpr const char* kReplayFileEnding = ".INF";
constexpr const char* kUploadFileKind = "dummy";

// The first year of the calendar that struct tm counts from, and its months counted from 0.
constexpr int32_t kTmYearBase = 1900;
constexpr int32_t kTmMonthBase = 1;

// Round-start values a body may hold besides health and the power bar's fraction (replay_body.h):
// the HD gauge's fill ratio and the power stocks. The stock limit comes from the game parameters
// (three in every battle order); nine leaves room for tuned parameters and still refuses garbage.
constexpr float kReplayHdRatioLimit = 1.0f;
constexpr uint32_t kReplayStockLimit = 9;
// The remaining members of a side at a round's start.
constexpr int32_t kLeastRemainingMembers = 1;
constexpr int32_t kMostRemainingMembers = kReplayMembers;
// The last round index rule 3 allows: a match of three to five rounds.
constexpr uint32_t kLeastLastRound = 2;
constexpr uint32_t kMostLastRound = kReplayRounds - 1;
// The printable ASCII range of a stage id byte.
constexpr char kFirstPrintable = ' ';
constexpr char kLastPrintable = '~';

// 32-bit FNV-1a.
constexpr uint32_t kFnvOffsetBasis = 2'166'136'261u;
constexpr uint32_t kFnvPrime = 16'777'619u;
uint32_t Fnv1a32(const uint8_t* bytes, size_t length) {
    uint32_t hash = kFnvOffsetBasis;
    for (size_t i = 0; i < length; ++i) hash = (hash ^ bytes[i]) * kFnvPrime;
    return hash;
}

// An entry of the body's teams and player names, of this program's version; its slot, save time
// and date are the caller's to set.
ReplayEntry EntryOfBody(const ReplayBody& body) {
    ReplayEntry entry;
    for (int s = 0; s < kReplaySides; ++s) {
        for (int m = 0; m < kReplayMembers; ++m)
            entry.fighters[s][static_cast<size_t>(m)] = body.members[s][m].fighterId;
        const char* name = body.playerName[s];
        const size_t length = strnlen(name, sizeof body.playerName[s]);
        std::copy_n(name, length, entry.playerName[s].begin());
    }
    entry.version = ReplayManager::kEntryVersion;
    return entry;
}

// The latest a save time may lie past the server's now and still be a real one.
constexpr int64_t kSaveTimeFutureSlackSeconds = 24 * 60 * 60;
// Seconds from 1970 to the first day of 2000 (UTC): no save time is earlier.
constexpr int64_t kEarliestSaveSeconds = 946'684'800;

// The entry's date fields from its save time in local time; all five 0 when it cannot be
// converted.
void SetDateFields(ReplayEntry& entry) {
    const auto time = static_cast<std::time_t>(UnixSecondsFromFileTime(entry.saveTime));
    std::tm local{};
    if (localtime_r(&time, &local) == nullptr) {
        entry.year = entry.month = entry.day = entry.hour = entry.minute = 0;
        return;
    }
    entry.year = local.tm_year + kTmYearBase;
    entry.month = local.tm_mon + kTmMonthBase;
    entry.day = local.tm_mday;
    entry.hour = local.tm_hour;
    entry.minute = local.tm_min;
}

// An entry of a sound slot file: its body's teams and names, and the time the store stamped on
// the file, whatever it is (a file dated 1901 or 1970 shows that date).
ReplayEntry EntryOfSlotFile(int32_t slot, const ReplayBody& body, int64_t stampedSeconds) {
    ReplayEntry entry = EntryOfBody(body);
    entry.slot = slot;
    entry.saveTime = FileTimeFromUnixSeconds(stampedSeconds);
    SetDateFields(entry);
    return entry;
}

// Whether two entries list the same teams.
bool SameTeams(const ReplayEntry& a, const ReplayEntry& b) {
    return std::equal(std::begin(a.fighters), std::end(a.fighters), std::begin(b.fighters));
}

// The index key of position p with the suffix ("R%02X" + suffix).
std::string IndexKey(size_t position, const char* suffix = "") {
    char key[16];
    std::snprintf(key, sizeof key, "R%02X%s", static_cast<unsigned>(position), suffix);
    return key;
}
std::string FighterKey(size_t position, int side, int member) {
    char key[16];
    std::snprintf(key, sizeof key, "R%02XAv%d%d", static_cast<unsigned>(position), side, member);
    return key;
}
// The value of the key; 0 when it is missing.
int32_t ReadKey(const SettingMap& settings, const std::string& key) {
    const auto found = settings.find(key);
    return found == settings.end() ? 0 : found->second;
}

// ---- The validity test ----

using Reason = std::optional<std::string>;

std::string Describe(int side, int member) {
    return "side " + std::to_string(side) + " member " + std::to_string(member);
}
std::string Describe(uint32_t round, int side) {
    return "round " + std::to_string(round) + " side " + std::to_string(side);
}
template <class T>
std::string OutOfRange(const std::string& where, const char* field, T value) {
    return where + " " + field + " " + std::to_string(value) + " out of range";
}

// A member whose fighter the game's data lacks (no bank script) cannot be fought: its battle
// would stop the game. Checked only while a data folder is open.
Reason FindMissingFighter(const ReplayBody& body) {
    if (!GetDataFileOpener()) return std::nullopt;
    for (int s = 0; s < kReplaySides; ++s) {
        for (int m = 0; m < kReplayMembers; ++m) {
            const int32_t fighter = body.members[s][m].fighterId;
            if (!ReplayBattle::Slot().Get().HasFighterData(fighter))
                return Describe(s, m) + " fighter " + std::to_string(fighter) + " is not in this game's data";
        }
    }
    return std::nullopt;
}

// Rule 1 and the stage id's bytes: printable ASCII, the first not blank, NUL padding after it.
Reason CheckStageId(const ReplayBody& body) {
    if (body.stageId[0] == ' ') return "stage id starts with a blank";
    bool padding = false;
    for (size_t i = 0; i < sizeof body.stageId; ++i) {
        const char c = body.stageId[i];
        if (c == '\0' && i > 0) {
            padding = true;
            continue;
        }
        if (padding || c < kFirstPrintable || c > kLastPrintable) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(static_cast<uint8_t>(c)));
            return "stage id byte " + std::to_string(i) + " " + hex +
                   (padding ? " after NUL padding" : " not printable");
        }
    }
    return std::nullopt;
}

// Rule 2, and the round time is one the rooms offer.
Reason CheckRoundTime(const ReplayBody& body) {
    if (body.roundTime == 0) return "round time 0";
    if (std::find(kReplayRoundTimes.begin(), kReplayRoundTimes.end(), body.roundTime) == kReplayRoundTimes.end())
        return "round time " + std::to_string(body.roundTime) + " not 45, 60, 75 or 99";
    return std::nullopt;
}

// Rule 3: three to five rounds.
Reason CheckLastRound(const ReplayBody& body) {
    if (body.lastRound < kLeastLastRound || body.lastRound > kMostLastRound)
        return "last round " + std::to_string(body.lastRound) + " out of range";
    return std::nullopt;
}

// Rules 5 and 6 and the member records' other fields: every fighter id 0..37 (read unsigned, so
// an empty member fails), no fighter twice on a side, colour 0..14, custom values 0..31 for the
// custom colours, alternative flag 0 or 1.
Reason CheckMembers(const ReplayBody& body) {
    for (int s = 0; s < kReplaySides; ++s) {
        for (int m = 0; m < kReplayMembers; ++m) {
            const ReplayMemberRecord& member = body.members[s][m];
            if (static_cast<uint32_t>(member.fighterId) > static_cast<uint32_t>(kReplayFighterLimit))
                return OutOfRange(Describe(s, m), "fighter id", member.fighterId);
        }
        for (int m = 0; m < kReplayMembers; ++m) {
            const int other = (m + 1) % kReplayMembers;
            if (body.members[s][m].fighterId == body.members[s][other].fighterId)
                return "side " + std::to_string(s) + " members " + std::to_string(std::min(m, other)) + " and " +
                       std::to_string(std::max(m, other)) + " both fighter " +
                       std::to_string(body.members[s][m].fighterId);
        }
        for (int m = 0; m < kReplayMembers; ++m) {
            const ReplayMemberRecord& member = body.members[s][m];
            if (member.colour < 0 || member.colour > kReplayColourLimit)
                return OutOfRange(Describe(s, m), "colour", member.colour);
            if (member.colour >= kReplayFirstCustomColour) {
                for (size_t k = 0; k < kReplayCustomValues; ++k) {
                    const int32_t value = member.customValues[k];
                    if (value < 0 || value > kReplayCustomValueLimit)
                        return OutOfRange(Describe(s, m), ("custom value " + std::to_string(k)).c_str(), value);
                }
            }
            if (member.alternative > 1)
                return Describe(s, m) + " alternative flag " + std::to_string(member.alternative) + " not 0 or 1";
        }
    }
    return std::nullopt;
}

// A float field of a round record and its range.
struct GaugeField {
    const char* name;
    float (ReplayRoundRecord::*values)[kReplaySides];
    float limit;
};
constexpr std::array<GaugeField, 2> kGaugeFields = {{
    {"HD ratio", &ReplayRoundRecord::hdRatio, kReplayHdRatioLimit},
    {"power fraction", &ReplayRoundRecord::powerFraction, kReplayPowerFractionLimit},
}};

// Rule 4 and the round-start values of the rounds played: remaining members 1..3 and never more
// than the round before, health 0..full, gauges finite and in range, stocks bounded.
Reason CheckRounds(const ReplayBody& body) {
    const uint32_t last = std::min(body.lastRound, kMostLastRound);
    for (uint32_t r = 0; r <= last; ++r) {
        const ReplayRoundRecord& round = body.rounds[r];
        for (int s = 0; s < kReplaySides; ++s) {
            const std::string where = Describe(r, s);
            const int32_t remaining = round.remainingMembers[s];
            if (remaining == 0) return where + " remaining members 0";
            if (remaining < kLeastRemainingMembers || remaining > kMostRemainingMembers)
                return OutOfRange(where, "remaining members", remaining);
            if (r > 0 && remaining > body.rounds[r - 1].remainingMembers[s])
                return where + " remaining members " + std::to_string(remaining) + " rise from " +
                       std::to_string(body.rounds[r - 1].remainingMembers[s]);
            if (round.health[s] < 0 || round.health[s] > kReplayHealthLimit)
                return OutOfRange(where, "health", round.health[s]);
            for (const GaugeField& field : kGaugeFields) {
                const float value = (round.*field.values)[s];
                if (!std::isfinite(value) || value < 0 || value > field.limit)
                    return OutOfRange(where, field.name, value);
            }
            if (round.powerStocks[s] > kReplayStockLimit)
                return OutOfRange(where, "power stocks", round.powerStocks[s]);
        }
    }
    return std::nullopt;
}

// The checks in the order their reasons are given.
using BodyCheck = Reason (*)(const ReplayBody&);
constexpr std::array<BodyCheck, 5> kBodyChecks = {CheckStageId, CheckRoundTime, CheckLastRound, CheckRounds,
                                                  CheckMembers};

}  // namespace

ReplayOnlineSource::~ReplayOnlineSource() = default;

vorlin::InstallSlot<ReplayOnlineSource>& ReplayOnlineSource::Slot() { return installedReplayOnlineSource; }

ReplayManager& ReplayManager::Instance() {
    static ReplayManager instance;
    return instance;
}

ReplayManager::ReplayManager() = default;
ReplayManager::~ReplayManager() = default;

// ---- The body ----

void ReplayManager::NewBody() {
    body_ = std::make_unique<ReplayBody>();
    std::memcpy(body_->stageId, kReplayBlankStage, sizeof body_->stageId);
    for (auto& side : body_->members)
        for (ReplayMemberRecord& member : side) member.fighterId = kReplayNoMember;
    for (ReplayRoundRecord& round : body_->rounds)
        for (int32_t& remaining : round.remainingMembers) remaining = kReplayMembers;
    random_ = {};
}

// The random states belong to the body and go with it.
void ReplayManager::ReleaseBody() {
    body_.reset();
    random_ = {};
    ReleaseFileBuffer();
}

void ReplayManager::ReleaseFileBuffer() {
    RetireFileBuffer();
    loadedSaveTime_ = 0;
    loadRequested_ = false;
}

// The buffer is freed, unless the store still reads into it or writes from it: then it is kept
// aside until the store is done (the next retirement after that frees it).
void ReplayManager::RetireFileBuffer() {
    const bool storeHoldsBuffer = ContentsStorage::Instance().IsInFlight();
    if (!storeHoldsBuffer) std::vector<uint8_t>().swap(lentBuffer_);
    if (bufferLent_ && storeHoldsBuffer) lentBuffer_.swap(fileBuffer_);
    std::vector<uint8_t>().swap(fileBuffer_);
    bufferLent_ = false;
}

// Without a body there is nothing valid to play; the body in hand must also name only fighters
// this game has.
std::optional<std::string> ReplayManager::FindInvalidity() const {
    if (!body_) return "no replay in hand";
    if (Reason reason = FindInvalidity(*body_)) return reason;
    return FindMissingFighter(*body_);
}

std::optional<std::string> ReplayManager::FindInvalidity(const ReplayBody& body) {
    for (BodyCheck check : kBodyChecks)
        if (Reason reason = check(body)) return reason;
    return std::nullopt;
}

// ---- Random states of the rounds ----

const std::optional<ReplayRoundRandom>& ReplayManager::RoundRandom(int round) const {
    if (round < 0 || round >= kReplayRounds) return kNoRoundRandom;
    return random_[static_cast<size_t>(round)];
}

void ReplayManager::SetRoundRandom(int round, const ReplayRoundRandom& state) {
    if (round < 0 || round >= kReplayRounds) return;
    random_[static_cast<size_t>(round)] = state;
}

// The block of the rounds that have states; nothing when none has.
std::optional<ReplayRandomBlock> ReplayManager::MakeRandomBlock() const {
    ReplayRandomBlock block{};
    for (int r = 0; r < kReplayRounds; ++r) {
        if (!random_[static_cast<size_t>(r)]) continue;
        block.roundMask |= 1u << r;
        block.rounds[r] = *random_[static_cast<size_t>(r)];
    }
    if (block.roundMask == 0) return std::nullopt;
    std::memcpy(block.tag, kReplayRandomTag, sizeof block.tag);
    block.version = kReplayRandomVersion;
    block.checksum = Fnv1a32(reinterpret_cast<const uint8_t*>(&block), offsetof(ReplayRandomBlock, checksum));
    return block;
}

// The states of the block that follows a body, when the bytes hold a sound one; the reason is
// logged once otherwise and the rounds have no states.
void ReplayManager::TakeRandomBlock(const uint8_t* bytes, size_t size) {
    random_ = {};
    ReplayRandomBlock block{};
    const char* fault = nullptr;
    if (size < sizeof block) {
        fault = "it has no room for them";
    } else {
        std::memcpy(&block, bytes, sizeof block);
        const uint32_t checksum =
            Fnv1a32(reinterpret_cast<const uint8_t*>(&block), offsetof(ReplayRandomBlock, checksum));
        if (std::memcmp(block.tag, kReplayRandomTag, sizeof block.tag) != 0) {
            fault = "their block is missing";
        } else if (block.version != kReplayRandomVersion) {
            fault = "their block has an unknown version";
        } else if (block.checksum != checksum) {
            fault = "their block is damaged";
        }
    }
    if (fault) {
        vorlin::DebugLog(vorlin::kLogAlways)
            << "the replay holds no random states (" << fault << "); it plays without them\n";
        return;
    }
    for (int r = 0; r < kReplayRounds; ++r)
        if (block.roundMask & (1u << r)) random_[static_cast<size_t>(r)] = block.rounds[r];
}

// ---- The index ----

void ReplayManager::ClearIndex() { index_.clear(); }

// A slot whose file is there although no entry names it holds what the index could not take when
// it was read (a file that cannot be read, or a thing that is no file): a save would fail there or
// write over it, so the slot is passed by.
int32_t ReplayManager::AllocateSlot() const {
    const ContentsStorage& store = ContentsStorage::Instance();
    for (int32_t slot = 0; slot < kIndexLimit; ++slot)
        if (!IsSlotUsed(slot) && !store.Exists(SlotFileName(static_cast<uint32_t>(slot)))) return slot;
    return kIndexLimit;
}

bool ReplayManager::IsSlotUsed(int32_t slot) const {
    return std::any_of(index_.begin(), index_.end(), [slot](const ReplayEntry& e) { return e.slot == slot; });
}

// The remembered slot is taken again only while it names a slot file that no entry uses: a
// second entry on one slot would save over the first one's file. With no slot left to take, no
// entry is made.
bool ReplayManager::AddEntry(bool reuseSlot, bool temporary) {
    if (!body_) return false;
    if (static_cast<int32_t>(index_.size()) >= kIndexLimit && !temporary) return false;
    ReplayEntry entry = EntryOfBody(*body_);
    entry.saveTime = loadedSaveTime_ != 0 ? loadedSaveTime_ : CurrentFileTime();
    SetDateFields(entry);
    const bool reusable = reuseSlot && rememberedSlot_ && *rememberedSlot_ >= 0 && *rememberedSlot_ < kIndexLimit &&
                          !IsSlotUsed(*rememberedSlot_);
    entry.slot = temporary ? kTemporarySlot : (reusable ? *rememberedSlot_ : AllocateSlot());
    if (entry.slot == kIndexLimit) return false;  // every free slot's place is taken by a file
    index_.push_front(entry);
    return true;
}

// A removal that removes nothing forgets the remembered slot, so that the delete after it
// deletes nothing.
void ReplayManager::RemoveEntry(int32_t position) {
    rememberedSlot_.reset();
    if (position == kTemporarySlot) {
        const auto found =
            std::find_if(index_.begin(), index_.end(), [](const ReplayEntry& e) { return e.slot == kTemporarySlot; });
        if (found == index_.end()) return;
        rememberedSlot_ = kTemporarySlot;
        index_.erase(found);
        return;
    }
    if (position < 0 || position >= static_cast<int32_t>(index_.size()) || position >= kIndexLimit) return;
    const auto at = index_.begin() + position;
    rememberedSlot_ = at->slot;
    index_.erase(at);
}

void ReplayManager::DeleteFile() {
    if (!rememberedSlot_) return;
    const int32_t slot = *rememberedSlot_;
    rememberedSlot_.reset();
    const std::string name = slot == kTemporarySlot ? UploadFileName() : SlotFileName(static_cast<uint32_t>(slot));
    RequestDeleteContents(name);
}

int32_t ReplayManager::FindEntryBySaveTime() const {
    for (size_t p = 0; p < index_.size(); ++p)
        if (index_[p].saveTime == loadedSaveTime_) return static_cast<int32_t>(p);
    return -1;
}

// ---- Files ----

bool ReplayManager::SaveBody() {
    if (!body_ || index_.empty()) return false;
    const ReplayEntry& front = index_.front();
    const bool upload = front.slot == kTemporarySlot;
    std::vector<uint8_t> file =
        upload ? MakeUploadFile(CurrentFileTime(), shim::online::default_client().self_id()) : MakeSlotFile();
    const std::string name = upload ? UploadFileName() : SlotFileName(static_cast<uint32_t>(front.slot));
    if (!upload) {
        body_.reset();
        random_ = {};
    }
    RetireFileBuffer();
    fileBuffer_ = std::move(file);
    bufferLent_ = RequestSaveContents(name, fileBuffer_.data(), static_cast<int32_t>(fileBuffer_.size()));
    savingSlot_ = front.slot;
    return true;
}

// A request the store refused wrote nothing either. The upload file's temporary entry is its
// caller's to remove.
bool ReplayManager::FinishSave() {
    ContentsStorage& store = ContentsStorage::Instance();
    if (store.IsInFlight()) return false;
    const bool written = bufferLent_ && store.Outcome() == ContentsStorage::kStatusSuccess;
    ReleaseFileBuffer();
    const std::optional<int32_t> slot = std::exchange(savingSlot_, std::nullopt);
    if (!slot || *slot == kTemporarySlot) return written;
    const auto entry =
        std::find_if(index_.begin(), index_.end(), [&slot](const ReplayEntry& e) { return e.slot == *slot; });
    if (entry == index_.end()) return written;
    if (!written) {
        index_.erase(entry);
        return false;
    }
    entry->saveTime = FileTimeFromUnixSeconds(store.FileTime(SlotFileName(static_cast<uint32_t>(*slot))));
    SetDateFields(*entry);
    return true;
}

void ReplayManager::RequestLoad(uint32_t position) {
    const uint32_t slot = position < index_.size() ? static_cast<uint32_t>(index_[position].slot) : kMissingSlot;
    RetireFileBuffer();
    loadedSaveTime_ = 0;
    fileBuffer_.assign(static_cast<size_t>(ContentsStorage::kReplayBytes), 0);
    loadingName_ = SlotFileName(slot);
    bufferLent_ = RequestLoadContents(loadingName_, fileBuffer_.data(), static_cast<int32_t>(fileBuffer_.size()));
    loadRequested_ = true;
}

// A read the store refused (auto-save off, another operation) leaves zeros, which fail the
// validity test.
bool ReplayManager::TakeLoadedFile() {
    ContentsStorage& store = ContentsStorage::Instance();
    if (!loadRequested_ || store.IsInFlight()) return false;
    const bool read = bufferLent_ && store.Outcome() == ContentsStorage::kStatusSuccess;
    if (!TakeSlotFile(fileBuffer_)) return false;
    if (read && IsTakenSlotFileDamaged(fileBuffer_)) {
        store.SetAsideDamaged(loadingName_);
        std::fill(fileBuffer_.begin(), fileBuffer_.end(), uint8_t{0});
        TakeSlotFile(fileBuffer_);
    }
    ReleaseFileBuffer();
    return true;
}

bool ReplayManager::IsTakenSlotFileDamaged(std::span<const uint8_t> file) const {
    return !body_ || IsSlotFileDamaged(file, *body_);
}

// The body is the file's, taken already: its validity test is the last check.
bool ReplayManager::IsSlotFileDamaged(std::span<const uint8_t> file, const ReplayBody& body) {
    if (file.size() < kSlotCheckOffset + sizeof kSlotCheckTag + sizeof(uint32_t)) return true;
    if (std::memcmp(file.data() + kSlotCheckOffset, kSlotCheckTag, sizeof kSlotCheckTag) == 0) {
        uint32_t check = 0;
        std::memcpy(&check, file.data() + kSlotCheckOffset + sizeof kSlotCheckTag, sizeof check);
        if (check != SavedFileCrc32(file.first(kSlotCheckOffset))) return true;
    }
    ReplayRandomBlock block{};
    std::memcpy(&block, file.data() + kSlotFileBodyOffset + kReplayBodyBytes + kReplayRandomGap, sizeof block);
    if (std::memcmp(block.tag, kReplayRandomTag, sizeof block.tag) == 0 &&
        (block.version != kReplayRandomVersion ||
         block.checksum != Fnv1a32(reinterpret_cast<const uint8_t*>(&block), offsetof(ReplayRandomBlock, checksum))))
        return true;
    return FindInvalidity(body).has_value();
}

bool ReplayManager::TakeSlotFile(std::span<const uint8_t> file) {
    if (file.size() < static_cast<size_t>(kSlotFileBodyOffset + kReplayBodyBytes)) return false;
    if (!body_) body_ = std::make_unique_for_overwrite<ReplayBody>();
    std::memcpy(body_.get(), file.data() + kSlotFileBodyOffset, sizeof(ReplayBody));
    const size_t blockAt = std::min(size_t{kSlotFileBodyOffset + kReplayBodyBytes + kReplayRandomGap}, file.size());
    TakeRandomBlock(file.data() + blockAt, file.size() - blockAt);
    return true;
}

// The data holds the save time, then the body and what followed it in the upload file.
void ReplayManager::TakeDownloadedReplay() {
    std::optional<std::vector<uint8_t>> data = ReplayOnlineSource::Slot().Get().TakeDownloadedData();
    if (!body_) body_ = std::make_unique_for_overwrite<ReplayBody>();
    std::memset(body_.get(), 0, sizeof(ReplayBody));
    random_ = {};
    if (!data) return;
    constexpr size_t kTimeBytes = sizeof(uint64_t);
    if (data->size() < kTimeBytes + sizeof(ReplayBody)) {
        vorlin::DebugLog(vorlin::kLogAlways) << "the downloaded replay is " << std::to_string(data->size())
                                             << " bytes, too short to hold a replay; it is not taken\n";
        return;
    }
    std::memcpy(&loadedSaveTime_, data->data(), kTimeBytes);
    std::memcpy(body_.get(), data->data() + kTimeBytes, sizeof(ReplayBody));
    const size_t blockAt = kTimeBytes + kReplayBodyBytes + kReplayRandomGap;
    TakeRandomBlock(data->data() + std::min(blockAt, data->size()), data->size() - std::min(blockAt, data->size()));
}

// ---- The index in the progress file ----

// Only slot files are indexed there: a temporary entry would be dropped when read back, and
// writing it could push the 50th saved replay past the keys that are read.
void ReplayManager::StoreIndex(SettingMap* settings) const {
    size_t p = 0;
    for (const ReplayEntry& entry : index_) {
        if (entry.slot < 0 || entry.slot >= kIndexLimit) continue;
        (*settings)[IndexKey(p)] = entry.slot;
        (*settings)[IndexKey(p, "_VER")] = entry.version;
        (*settings)[IndexKey(p, "_TH")] = static_cast<int32_t>(static_cast<uint32_t>(entry.saveTime >> 32));
        (*settings)[IndexKey(p, "_TL")] = static_cast<int32_t>(static_cast<uint32_t>(entry.saveTime));
        for (int s = 0; s < kReplaySides; ++s)
            for (int m = 0; m < kReplayMembers; ++m)
                (*settings)[FighterKey(p, s, m)] = entry.fighters[s][static_cast<size_t>(m)];
        ++p;
    }
}

// Entries naming a slot outside the slot files, or one an earlier position named, are dropped.
// A progress file older than the slot files (one put back from a copy, or one whose save did not
// follow a replay's) lists a slot with the replay it held before, and lacks the newer replays:
// the first is taken from its file and the others are listed from theirs, so that the newest
// replay is never taken for the oldest.
void ReplayManager::LoadIndex(const SettingMap& settings) {
    const ContentsStorage& store = ContentsStorage::Instance();
    if (store.IsActive() || store.Outcome() != ContentsStorage::kStatusSuccess) return;
    index_.clear();
    for (size_t p = 0; p < static_cast<size_t>(kIndexLimit); ++p) {
        const auto found = settings.find(IndexKey(p));
        if (found == settings.end()) continue;
        const int32_t slot = found->second;
        if (slot < 0 || slot >= kIndexLimit || IsSlotUsed(slot)) {
            vorlin::DebugLog(vorlin::kLogAlways)
                << "the replay index entry " << IndexKey(p) << " names slot " << std::to_string(slot) << ", "
                << (slot < 0 || slot >= kIndexLimit ? "no slot file" : "named before") << "; it is dropped\n";
            continue;
        }
        ReplayEntry entry;
        entry.slot = slot;
        entry.version = ReadKey(settings, IndexKey(p, "_VER"));
        entry.saveTime = uint64_t{static_cast<uint32_t>(ReadKey(settings, IndexKey(p, "_TH")))} << 32 |
                         static_cast<uint32_t>(ReadKey(settings, IndexKey(p, "_TL")));
        for (int s = 0; s < kReplaySides; ++s)
            for (int m = 0; m < kReplayMembers; ++m)
                entry.fighters[s][static_cast<size_t>(m)] = ReadKey(settings, FighterKey(p, s, m));
        SetDateFields(entry);
        index_.push_back(entry);
    }
    const auto [dropped, retaken] = CheckListedEntries();
    const size_t unlisted = AddUnlistedSlotFiles();
    SortNewestFirst();
    if (dropped > 0)
        vorlin::DebugLog(vorlin::kLogAlways) << "the progress file lists " << std::to_string(dropped)
                                             << " saved replays whose files are gone; they leave the list\n";
    if (retaken > 0)
        vorlin::DebugLog(vorlin::kLogAlways) << "the progress file lists " << std::to_string(retaken)
                                             << " saved replays other than their files hold; they are listed as "
                                                "the files say\n";
    if (unlisted > 0)
        vorlin::DebugLog(vorlin::kLogAlways) << "the progress file's list of saved replays lacks "
                                             << std::to_string(unlisted)
                                             << " of the replay files found; they are listed again\n";
}

// The index is the slot files found, for a progress file that gave none.
void ReplayManager::RebuildIndex() {
    if (ContentsStorage::Instance().IsActive()) return;
    index_.clear();
    const size_t found = AddUnlistedSlotFiles();
    SortNewestFirst();
    if (found > 0)
        vorlin::DebugLog(vorlin::kLogAlways) << "the list of saved replays is made again from the "
                                             << std::to_string(found) << " replay files found\n";
}

// A file that is there but cannot be checked (it cannot be read, it is no file, or it is
// damaged) leaves its entry as listed: the file stays where it is, and a damaged one is set aside
// when it is played. A sound file agrees with its entry when the teams and the save time (the one
// the store stamped on the file when it was written) are the entry's.
std::pair<size_t, size_t> ReplayManager::CheckListedEntries() {
    ContentsStorage& store = ContentsStorage::Instance();
    size_t dropped = 0, retaken = 0;
    std::vector<uint8_t> file(static_cast<size_t>(ContentsStorage::kReplayBytes));
    const auto body = std::make_unique_for_overwrite<ReplayBody>();
    for (auto entry = index_.begin(); entry != index_.end();) {
        const std::string name = SlotFileName(static_cast<uint32_t>(entry->slot));
        if (!store.Exists(name)) {
            entry = index_.erase(entry);
            ++dropped;
            continue;
        }
        if (store.ReadNow(name, file)) {
            std::memcpy(body.get(), file.data() + kSlotFileBodyOffset, sizeof(ReplayBody));
            if (!IsSlotFileDamaged(file, *body)) {
                const ReplayEntry held = EntryOfSlotFile(entry->slot, *body, store.FileTime(name));
                if (!SameTeams(held, *entry) || held.saveTime != entry->saveTime) {
                    *entry = held;
                    ++retaken;
                }
            }
        }
        ++entry;
    }
    return {dropped, retaken};
}

void ReplayManager::SortNewestFirst() {
    const auto newer = [](const ReplayEntry& a, const ReplayEntry& b) {
        const bool plausibleA = IsPlausibleSaveTime(a.saveTime), plausibleB = IsPlausibleSaveTime(b.saveTime);
        if (plausibleA != plausibleB) return plausibleA;
        return a.saveTime > b.saveTime;
    };
    std::stable_sort(index_.begin(), index_.end(), newer);
}

bool ReplayManager::IsPlausibleSaveTime(uint64_t saveTime) {
    const int64_t seconds = UnixSecondsFromFileTime(saveTime);
    const int64_t now = UnixSecondsFromFileTime(CurrentFileTime());
    return seconds >= kEarliestSaveSeconds && seconds <= now + kSaveTimeFutureSlackSeconds;
}

// Every slot file no entry names is read whole once. One that fails its own check is set aside,
// as a load of it would; one that cannot be read stays where it is, marked so that no save writes
// over it.
size_t ReplayManager::AddUnlistedSlotFiles() {
    ContentsStorage& store = ContentsStorage::Instance();
    if (store.IsActive()) return 0;
    size_t found = 0;
    std::vector<uint8_t> file(static_cast<size_t>(ContentsStorage::kReplayBytes));
    const auto body = std::make_unique_for_overwrite<ReplayBody>();
    for (int32_t slot = 0; slot < kIndexLimit; ++slot) {
        const std::string name = SlotFileName(static_cast<uint32_t>(slot));
        if (IsSlotUsed(slot) || !store.ReadNow(name, file)) continue;
        std::memcpy(body.get(), file.data() + kSlotFileBodyOffset, sizeof(ReplayBody));
        if (IsSlotFileDamaged(file, *body)) {
            store.SetAsideDamaged(name);
            continue;
        }
        index_.push_back(EntryOfSlotFile(slot, *body, store.FileTime(name)));
        ++found;
    }
    return found;
}

bool ReplayManager::IsIndexKey(std::string_view name) {
    static const std::set<std::string, std::less<>> keys = [] {
        std::set<std::string, std::less<>> all;
        for (size_t p = 0; p < static_cast<size_t>(kIndexLimit); ++p) {
            for (const char* suffix : {"", "_VER", "_TH", "_TL"}) all.insert(IndexKey(p, suffix));
            for (int s = 0; s < kReplaySides; ++s)
                for (int m = 0; m < kReplayMembers; ++m) all.insert(FighterKey(p, s, m));
        }
        return all;
    }();
    return keys.contains(name);
}

// ---- File formats ----

std::string ReplayManager::SlotFileName(uint32_t slot) {
    char name[40];
    std::snprintf(name, sizeof name, "%s%02X%s", kReplayFilePrefix, slot, kReplayFileEnding);
    return name;
}

std::string ReplayManager::UploadFileName() {
    char name[40];
    std::snprintf(name, sizeof name, "%s_%s%s", kReplayFilePrefix, kUploadFileKind, kReplayFileEnding);
    return name;
}

// The body and, when a round has states, their block after it; zeros elsewhere.
std::vector<uint8_t> ReplayManager::MakeFile(size_t bodyOffset) const {
    std::vector<uint8_t> file(static_cast<size_t>(ContentsStorage::kReplayBytes), 0);
    if (!body_) return file;
    std::memcpy(file.data() + bodyOffset, body_.get(), sizeof(ReplayBody));
    if (const std::optional<ReplayRandomBlock> block = MakeRandomBlock())
        std::memcpy(file.data() + bodyOffset + kReplayBodyBytes + kReplayRandomGap, &*block, sizeof *block);
    return file;
}

std::vector<uint8_t> ReplayManager::MakeSlotFile() const {
    std::vector<uint8_t> file = MakeFile(kSlotFileBodyOffset);
    const uint32_t check = SavedFileCrc32(std::span(file).first(kSlotCheckOffset));
    std::memcpy(file.data() + kSlotCheckOffset, kSlotCheckTag, sizeof kSlotCheckTag);
    std::memcpy(file.data() + kSlotCheckOffset + sizeof kSlotCheckTag, &check, sizeof check);
    return file;
}

std::vector<uint8_t> ReplayManager::MakeUploadFile(uint64_t saveTime, uint64_t steamId) const {
    std::vector<uint8_t> file = MakeFile(kUploadFileBodyOffset);
    ReplayUploadHeader header{};
    header.headerSize = kReplayUploadHeaderBytes;
    header.bodySize = static_cast<uint32_t>(kReplayBodyBytes);
    header.saveTime[0] = static_cast<uint32_t>(saveTime);
    header.saveTime[1] = static_cast<uint32_t>(saveTime >> 32);
    header.steamId[0] = static_cast<uint32_t>(steamId);
    header.steamId[1] = static_cast<uint32_t>(steamId >> 32);
    std::memcpy(file.data(), &header, sizeof header);
    return file;
}

bool ReplayManager::ReadUploadFile(const uint8_t* bytes, size_t size, uint64_t& saveTime,
                                   std::vector<uint8_t>& bodyAndAfter) {
    if (!bytes || size < kReplayUploadMinimumBytes) return false;
    uint32_t words[3];
    std::memcpy(words, bytes, sizeof words);
    const uint32_t headerSize = words[0];
    if (headerSize < kReplayUploadMinimumBytes || headerSize > size) return false;
    if (words[1] != 0 || words[2] != static_cast<uint32_t>(kReplayBodyBytes)) return false;
    if (size < uint64_t{headerSize} + static_cast<uint64_t>(kReplayBodyBytes)) return false;
    saveTime = 0;
    if (headerSize >= kReplayUploadHeaderBytes)
        std::memcpy(&saveTime, bytes + kReplayUploadSaveTimeOffset, sizeof saveTime);
    bodyAndAfter.assign(bytes + headerSize, bytes + size);
    return true;
}

// The server time is read as unsigned seconds, so that it stays right past 2038.
uint64_t ReplayManager::CurrentFileTime() {
    // Unsigned seconds since 1970 (valid past 2038).
    return FileTimeFromUnixSeconds(int64_t{shim::online::default_client().server_time()});
}

}  // namespace application
