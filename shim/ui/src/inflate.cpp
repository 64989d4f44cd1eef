// The zlib inflater (slot 29) for compressed movie files.
#include <zlib.h>

#include <algorithm>

#include "uikit/codecs.h"

namespace uikit {
namespace {

// Output is made in pieces of this many bytes.
constexpr size_t kInflatePiece = 64 * 1024;

class ZlibInflaterImpl final : public ZlibInflater {
public:
    bool inflate(const uint8_t* in, size_t size, size_t limit, std::string& out) override {
        out.clear();
        z_stream stream{};
        if (inflateInit(&stream) != Z_OK) return false;
        stream.next_in = const_cast<Bytef*>(in);
        int status = Z_OK;
        size_t fed = 0;
        while (status == Z_OK && out.size() < limit) {
            if (stream.avail_in == 0 && fed < size) {
                // avail_in is an unsigned int, so input beyond UINT32_MAX bytes is handed over in
                // several pieces, each once zlib has used up the one before.
                const size_t piece = std::min<size_t>(size - fed, UINT32_MAX);
                stream.next_in = const_cast<Bytef*>(in + fed);
                stream.avail_in = static_cast<uInt>(piece);
                fed += piece;
            }
            const size_t before = out.size();
            // The last piece shrinks so the output never passes the limit: with a limit of 100000,
            // a full first piece of 65536 leaves room for 34464.
            const size_t room = std::min(kInflatePiece, limit - before);
            out.resize(before + room);
            stream.next_out = reinterpret_cast<Bytef*>(out.data() + before);
            stream.avail_out = static_cast<uInt>(room);
            status = ::inflate(&stream, Z_NO_FLUSH);
            // avail_out is the room zlib left unused, so this cuts the string back to the bytes
            // really written.
            out.resize(before + room - stream.avail_out);
            // No progress with all the input given: the stream ends early.
            if (status == Z_BUF_ERROR && stream.avail_in == 0 && fed == size) break;
            if (status == Z_BUF_ERROR) status = Z_OK;
        }
        inflateEnd(&stream);
        // Reaching the limit counts as success even if the stream has more to give; the caller
        // then gets just the first limit bytes.
        return status == Z_STREAM_END || out.size() >= limit;
    }
};

}  // namespace

Ref<ZlibInflater> make_zlib_inflater() { return make_ref<ZlibInflaterImpl>(); }

}  // namespace uikit
