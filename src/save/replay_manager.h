// The replay store: one replay body in memory, the index of at most 50 saved replays, and the
// moves of a body between memory and its files (the slot files and the upload file in the
// save-data store) and downloaded leaderboard replays. The index is no file of its own: it travels
// as keys inside the progress file, and the slot files give it again when that file gives none.
// Recording and playing a body back are the replay steps' (replay_recording.h); the script table
// "Replay" calls both. Render thread only.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/setting_record.h"
#include "save/replay_body.h"

namespace application {

// One saved replay in the index.
struct ReplayEntry {
    int32_t slot = 0;  // file number 0..49; kTemporarySlot for the upload file
    std::array<int32_t, kReplayMembers> fighters[kReplaySides] = {};
    std::array<char, 16> playerName[kReplaySides] = {};  // empty for entries read from the progress file
    int32_t version = 1;
    uint64_t saveTime = 0;  // FILETIME
    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0;  // the save time in local time
};

class ReplayManager {
public:
    // Saved replays the index holds at most, and the slot of a temporary entry (the upload file).
    static constexpr int32_t kIndexLimit = 50;
    static constexpr int32_t kTemporarySlot = -1;
    // The slot a load names for a position outside the index; no save writes it.
    static constexpr uint32_t kMissingSlot = 255;
    // The version of every entry this program makes.
    static constexpr int32_t kEntryVersion = 1;

    // The store, made on first use.
    static ReplayManager& Instance();

    ReplayManager(const ReplayManager&) = delete;
    ReplayManager& operator=(const ReplayManager&) = delete;

    // ---- The body ----

    // Replaces the body by a new one (blank stage, no members, three remaining members a side in
    // every round, no input) and forgets its random states.
    void NewBody();
    // The body in hand, or null.
    ReplayBody* Body() { return body_.get(); }
    const ReplayBody* Body() const { return body_.get(); }
    // Frees the body and the file buffer; the loaded save time becomes 0.
    void ReleaseBody();
    // Frees the file buffer; the loaded save time becomes 0.
    void ReleaseFileBuffer();
    // The reason the body in hand fails the validity test (the failed check, for messages), or
    // nothing when it passes; while a data folder is open its fighters must also be in the game's
    // data.
    std::optional<std::string> FindInvalidity() const;
    bool IsBodyInvalid() const { return FindInvalidity().has_value(); }
    // The validity test of any body (the store's and the tools').
    static std::optional<std::string> FindInvalidity(const ReplayBody& body);

    // ---- Random states of the rounds ----

    // The game's random states at round r's first input pair, when the body has them.
    const std::optional<ReplayRoundRandom>& RoundRandom(int round) const;
    void SetRoundRandom(int round, const ReplayRoundRandom& state);

    // ---- The index ----

    void ClearIndex();
    const std::deque<ReplayEntry>& Entries() const { return index_; }
    // The lowest slot no entry uses and no file holds (0 for an empty index and no slot files;
    // kIndexLimit when none is left).
    int32_t AllocateSlot() const;
    // An entry of the body and the loaded save time at the front; false (nothing changes) when
    // the entry is not temporary and the index is full or no slot is left for it.
    bool AddEntry(bool reuseSlot, bool temporary);
    // Removes the entry at the position (-1: the first temporary entry) and remembers its slot;
    // a position outside the index removes nothing and forgets the remembered slot.
    void RemoveEntry(int32_t position);
    // Deletes the file of the remembered slot, then forgets it; with none remembered, nothing.
    void DeleteFile();
    // The position of the first entry with the loaded save time, -1 when none.
    int32_t FindEntryBySaveTime() const;

    // ---- Files ----

    // Writes the body to the file of the front entry (a slot file frees the body; the upload
    // file keeps it). False (nothing done) without a body or an entry.
    bool SaveBody();
    // Ends the save SaveBody asked for, once the store has finished it, and frees the file
    // buffer: true when its file was written. A written slot file's entry takes the time the
    // store stamped on the file, so that the entry and its file agree when the index is read
    // again; the entry of a slot file that was not written leaves the index. While the store is
    // still at it, false and the index stays as it is.
    bool FinishSave();
    // Asks the store to read the file of the entry at the position into the file buffer.
    void RequestLoad(uint32_t position);
    // The file buffer's body (and random states) becomes the body; the buffer is freed. False
    // (nothing done) without a preceding load whose read has finished. A file read whole that is
    // damaged (its check, its random states' block or the validity test fails) is set aside by
    // the store and gives a blank body, which fails the test.
    bool TakeLoadedFile();
    // Whether the slot file whose bytes were just taken (TakeSlotFile, unscrambled) is damaged:
    // its own check (files written before it have none), its random states' block or the taken
    // body's validity test fails.
    bool IsTakenSlotFileDamaged(std::span<const uint8_t> file) const;
    // The bytes of a slot file as the store reads it (unscrambled) become the body and its random
    // states; false (nothing done) when they are too short to hold a body. The body in hand, if
    // any, is written over in place: a list browsed replay by replay does not churn its memory.
    bool TakeSlotFile(std::span<const uint8_t> file);
    // The downloaded replay (a save time, then the body) becomes the body; a zeroed body when
    // nothing waits.
    void TakeDownloadedReplay();

    // The save time of the replay in hand (FILETIME; 0: none).
    uint64_t LoadedSaveTime() const { return loadedSaveTime_; }
    void SetLoadedSaveTime(uint64_t time) { loadedSaveTime_ = time; }

    // ---- The index in the progress file ----

    // Sets the index keys of every entry in the settings.
    void StoreIndex(SettingMap* settings) const;
    // Rebuilds the index from the settings' index keys, while the store is idle and its last
    // operation succeeded, and makes it agree with the slot files: each listed entry is checked
    // against its file (an entry whose file is gone leaves the index; one whose file holds
    // another replay is taken from the file), and the sound slot files the keys do not name are
    // added as `RebuildIndex` adds them, so that a progress file older than the replays loses
    // none of them. The index is then newest first.
    void LoadIndex(const SettingMap& settings);
    // Rebuilds the index from the slot files found, for a progress file that gave none (missing,
    // damaged or unreadable), while the store is idle: each slot file that passes its own check
    // becomes an entry (its teams and player names from its body, its save time the one the store
    // stamped on the file), newest first; one that fails it is set aside by the store.
    void RebuildIndex();
    // Whether a save time can be a real one: not before the year 2000 and not more than a day
    // past the server's now. Entries of other times keep and show them, but are listed after
    // every entry of a real time.
    static bool IsPlausibleSaveTime(uint64_t saveTime);
    // Whether the name is one of the index keys `StoreIndex` writes.
    static bool IsIndexKey(std::string_view name);

    // ---- Recording ----

    // Writes the match header into the body: the room's round time and members' names, and the
    // stage id's first four bytes (NUL-padded). Defined with the replay steps (replay_recording.cpp).
    void WriteGameHeader(std::string_view stage);
    // Set while a round is recorded or played back.
    bool IsRecording() const { return recording_; }
    void SetRecording(bool on) { recording_ = on; }

    // ---- File formats (the store's, the tools' and the tests') ----

    // "\replays\REPLAY" + slot as two upper-case hexadecimal digits + ".INF".
    static std::string SlotFileName(uint32_t slot);
    // "\replays\REPLAY_dummy.INF".
    static std::string UploadFileName();
    // A file of the store's replay length holding the body (and its random states) at the kind's
    // offset; the upload file also gets its header.
    std::vector<uint8_t> MakeSlotFile() const;
    std::vector<uint8_t> MakeUploadFile(uint64_t saveTime, uint64_t steamId) const;
    // Reads a downloaded upload file: false when the reader refuses it, else the save time and
    // the bytes from the body on.
    static bool ReadUploadFile(const uint8_t* bytes, size_t size, uint64_t& saveTime,
                               std::vector<uint8_t>& bodyAndAfter);
    // The current time (the server's) as a FILETIME.
    static uint64_t CurrentFileTime();

private:
    ReplayManager();
    ~ReplayManager();

    // Frees the file buffer, or keeps it aside while the store still reads into or writes from it.
    void RetireFileBuffer();
    bool IsSlotUsed(int32_t slot) const;
    // Adds an entry for each slot file no entry names that passes its own check; answers how many
    // were added.
    size_t AddUnlistedSlotFiles();
    // Checks each listed entry against its slot file; answers how many entries were dropped (their
    // file gone) and how many were taken from their file (it holds another replay).
    std::pair<size_t, size_t> CheckListedEntries();
    // Orders the index newest first: entries of plausible save times by their times, then the
    // others by theirs; entries of one time keep their order.
    void SortNewestFirst();
    // Whether a slot file (unscrambled) whose body is `body` is damaged: its own check (files
    // written before it have none), its random states' block or the body's validity test fails.
    static bool IsSlotFileDamaged(std::span<const uint8_t> file, const ReplayBody& body);
    // The random-state block of the rounds that have states; nothing when none has.
    std::optional<ReplayRandomBlock> MakeRandomBlock() const;
    // Takes the rounds' states from the bytes after a body (none when the block is unsound).
    void TakeRandomBlock(const uint8_t* bytes, size_t size);
    // A replay file with the body (and its random states) at the offset; zeros elsewhere.
    std::vector<uint8_t> MakeFile(size_t bodyOffset) const;

    std::unique_ptr<ReplayBody> body_;
    std::array<std::optional<ReplayRoundRandom>, kReplayRounds> random_;
    std::deque<ReplayEntry> index_;
    bool recording_ = false;
    std::vector<uint8_t> fileBuffer_;
    uint64_t loadedSaveTime_ = 0;
    std::optional<int32_t> rememberedSlot_;  // none until a removal, and after each delete
    std::optional<int32_t> savingSlot_;      // the slot of the save SaveBody asked for, until FinishSave
    bool loadRequested_ = false;
    std::string loadingName_;          // the slot file of the last load request
    bool bufferLent_ = false;          // the store accepted a request on the file buffer
    std::vector<uint8_t> lentBuffer_;  // a retired buffer the store may still use
};

}  // namespace application
