// The sound kit's route to the data files: files that read automatic streams of the stream
// manager and remove the masks of scrambled files on the way.
#include "assets/data_files.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "snd/stream.h"

namespace application {
namespace {

// The stream's declared throughput: 1 MiB per second.
constexpr float kBytesPerMs = 1048.576f;

// A 64-bit position or length on the 32-bit face of a file: values past its range answer the
// largest it holds, never a wrapped one (-1 stays the error answer).
int32_t Saturated(int64_t value) { return static_cast<int32_t>(std::min<int64_t>(value, INT32_MAX)); }

// A data file read from an automatic stream. One thread at a time reads it.
class GFileAkStream final : public uikit::File {
public:
    GFileAkStream(const char* path, uint8_t priority) : path_(path), priority_(priority) { Open(); }
    ~GFileAkStream() override { close(); }

    const char* path() override { return path_.c_str(); }
    bool is_valid() override { return stream_ != nullptr; }
    bool is_writable() override { return false; }
    int32_t tell() override { return Saturated(position_); }
    int64_t tell64() override { return position_; }
    int32_t length() override { return Saturated(length64()); }
    int64_t length64() override { return size_; }
    int32_t error_code() override { return error_; }

    // The refusal stays in error_, which nothing here resets, so read, seek64 and bytes_available
    // answer -1 from then on.
    int32_t write(const void*, int32_t) override {
        error_ = uikit::file_write_refused;
        return -1;
    }

    int32_t read(void* buffer, int32_t count) override;
    int32_t skip(int32_t count) override;

    // A seek may leave position_ past size_, and the comparison then answers 0 instead of a
    // negative count.
    int32_t bytes_available() override {
        if (!stream_ || error_ != uikit::file_ok) return -1;
        return position_ < size_ ? Saturated(size_ - position_) : 0;
    }

    bool flush() override { return stream_ && error_ == uikit::file_ok; }
    int32_t seek(int32_t offset, int origin) override { return Saturated(seek64(offset, origin)); }
    int64_t seek64(int64_t offset, int origin) override;
    bool change_size(int32_t) override { return false; }
    int32_t copy_from(uikit::File&, int32_t) override { return -1; }
    bool close() override;

private:
    void Open();
    void ReleaseBuffer();
    // Makes a failure stick: error_ keeps the code, and later reads and seeks stop at their first
    // test.
    int32_t Fail() {
        error_ = uikit::file_io_error;
        return -1;
    }

    std::string path_;
    snd::AutoStream* stream_ = nullptr;
    uint8_t priority_;
    uint8_t mask_ = 0;
    int32_t error_ = uikit::file_ok;
    int64_t size_ = 0;
    // The reader's own place in the file, in bytes from its start. It may lie inside the held
    // buffer or past the end, so it can differ from where the stream stands.
    int64_t position_ = 0;
    const uint8_t* buffer_ = nullptr;  // the held buffer of the stream
    uint32_t bufferSize_ = 0;
};

// Opens the stream synchronously; a refusal leaves the file invalid with its error code.
void GFileAkStream::Open() {
    snd::StreamHints hints;
    hints.bytes_per_ms = kBytesPerMs;
    hints.loop_start = 0;
    hints.loop_end = 0;
    hints.min_buffers = 0;
    hints.priority = priority_;
    snd::Result result = snd::open_auto_stream(path_.c_str(), nullptr, hints, nullptr, true, &stream_);
    if (result != snd::Result::ok) {
        stream_ = nullptr;
        error_ = result == snd::Result::not_found ? uikit::file_not_found : uikit::file_io_error;
        return;
    }
    // The stream was opened under the path as given; only afterwards does path_ take the scramble
    // name. For "ui/a.png" path() then answers "ui/a.kzr", and the mask is the one for "kzr".
    path_ = DataFileScrambleName(path_);
    mask_ = DataFileMask(path_);
    snd::StreamInfo info;
    stream_->info(&info);
    size_ = info.size;
    stream_->start();
}

void GFileAkStream::ReleaseBuffer() {
    // The buffer belongs to the stream, so it has to go back while stream_ is still alive.
    if (buffer_) stream_->release_buffer();
    buffer_ = nullptr;
    bufferSize_ = 0;
}

int32_t GFileAkStream::read(void* buffer, int32_t count) {
    if (!stream_ || error_ != uikit::file_ok) return -1;
    if (count < 0) return Fail();
    if (position_ >= size_) return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    int32_t delivered = 0;
    while (delivered < count) {
        if (!buffer_) {
            const void* data = nullptr;
            uint32_t bytes = 0;
            snd::Result result = stream_->next_buffer(true, &data, &bytes);
            if (result == snd::Result::end_of_data) break;
            if (result != snd::Result::ok) {
                ReleaseBuffer();
                return Fail();
            }
            // Success without data ends the read like the end of the file does: the caller gets
            // the bytes delivered so far.
            if (!data) break;
            buffer_ = static_cast<const uint8_t*>(data);
            bufferSize_ = bytes;
        }
        int64_t start = static_cast<int64_t>(stream_->buffer_position());
        int64_t end = start + bufferSize_;
        // Guards the copy offset below. With 4096 bytes held from 8192 and position_ 9000, the
        // copy starts at offset 808 and takes at most 3288 bytes; a count of 4000 gets the other
        // 712 from the next buffer.
        if (position_ < start || position_ > end) return Fail();
        int32_t n = static_cast<int32_t>(std::min<int64_t>(end - position_, count - delivered));
        std::memcpy(out, buffer_ + (position_ - start), static_cast<size_t>(n));
        // Only the caller's copy is unmasked. The held buffer stays as stored, so seeking back
        // within it and reading again gives the same bytes.
        ApplyDataFileMask(mask_, out, static_cast<size_t>(n));
        out += n;
        delivered += n;
        position_ += n;
        if (position_ == end) ReleaseBuffer();
    }
    return delivered;
}

int64_t GFileAkStream::seek64(int64_t offset, int origin) {
    if (!stream_ || error_ != uikit::file_ok) return -1;
    if (origin < uikit::seek_start || origin > uikit::seek_end) return -1;
    // Indexed by origin, so the order must match the seek constants. With size_ 1000, an offset of
    // -100 from the end gives 900.
    const int64_t bases[] = {0, position_, size_};
    int64_t target;
    if (__builtin_add_overflow(bases[origin], offset, &target) || target < 0) return Fail();
    position_ = target;
    if (buffer_) {
        int64_t start = static_cast<int64_t>(stream_->buffer_position());
        // A target inside the held buffer needs no stream seek. The buffer's end is excluded
        // because no byte is left to read there.
        if (target >= start && target < start + bufferSize_) return target;
        ReleaseBuffer();
    }
    uint64_t reached = 0;
    // The stream goes no further than size_, while position_ keeps the full target and read
    // answers 0 there. The value in reached is not needed, as read takes its offset from
    // buffer_position.
    if (stream_->seek(static_cast<uint64_t>(std::min(target, size_)), &reached) != snd::Result::ok) return Fail();
    return target;
}

int32_t GFileAkStream::skip(int32_t count) {
    // Answers the distance moved, even past the end: at 90 of 100 bytes, skipping 50 returns 50.
    const int64_t before = position_;
    if (seek64(count, uikit::seek_current) < 0) return -1;
    return static_cast<int32_t>(position_ - before);
}

bool GFileAkStream::close() {
    if (!stream_) return true;
    // The buffer goes back before the stream is stopped and destroyed. Clearing stream_ afterwards
    // lets the destructor call close again without effect.
    ReleaseBuffer();
    stream_->stop();
    stream_->destroy();
    stream_ = nullptr;
    return true;
}

}  // namespace

uikit::Ref<GFxFileOpenerAkStream> GFxFileOpenerAkStream::Create(uint8_t priority) {
    return uikit::Ref<GFxFileOpenerAkStream>::adopt(new (std::nothrow) GFxFileOpenerAkStream(priority));
}

uikit::Ref<uikit::File> GFxFileOpenerAkStream::open(const char* path) {
    // A null path becomes an empty one, since a std::string cannot be built from a null pointer.
    return uikit::make_ref<GFileAkStream>(path ? path : "", priority_);
}

}  // namespace application
