// The media generator's Ogg Vorbis writer: libvorbisenc at a VBR quality, no comment tags and a
// fixed stream serial, so that the same PCM always gives the same file.
#include <vorbis/vorbisenc.h>

#include <algorithm>

#include "mediagen/mediagen.h"

namespace application::mediagen {

namespace {

// Frames handed to the encoder at a time.
constexpr uint32_t kChunkFrames = 1024;

// The encoder's state, torn down in reverse order of setting up.
class Encoder {
public:
    Encoder() {
        vorbis_info_init(&info_);
        vorbis_comment_init(&comment_);
    }
    ~Encoder() {
        if (streamReady_) ogg_stream_clear(&stream_);
        if (blockReady_) vorbis_block_clear(&block_);
        if (dspReady_) vorbis_dsp_clear(&dsp_);
        vorbis_comment_clear(&comment_);
        vorbis_info_clear(&info_);
    }
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    bool Start(const Pcm& pcm, float quality, uint32_t serial, std::string& why) {
        if (vorbis_encode_init_vbr(&info_, pcm.channels, static_cast<long>(pcm.rate), quality) != 0) {
            why = "the Vorbis encoder refuses rate " + std::to_string(pcm.rate) + ", " + std::to_string(pcm.channels) +
                  " channel(s), quality " + std::to_string(quality);
            return false;
        }
        dspReady_ = vorbis_analysis_init(&dsp_, &info_) == 0;
        blockReady_ = dspReady_ && vorbis_block_init(&dsp_, &block_) == 0;
        streamReady_ = blockReady_ && ogg_stream_init(&stream_, static_cast<int>(serial)) == 0;
        if (!streamReady_) {
            why = "the Vorbis encoder did not start";
            return false;
        }
        ogg_packet id, comments, codebooks;
        vorbis_analysis_headerout(&dsp_, &comment_, &id, &comments, &codebooks);
        ogg_stream_packetin(&stream_, &id);
        ogg_stream_packetin(&stream_, &comments);
        ogg_stream_packetin(&stream_, &codebooks);
        // The headers end a page of their own, as the format asks.
        ogg_page page;
        while (ogg_stream_flush(&stream_, &page) != 0) Put(page);
        return true;
    }

    // Hands the PCM over in chunks, then the end of the stream.
    void Feed(const Pcm& pcm) {
        const uint32_t frames = pcm.Frames();
        for (uint32_t at = 0; at < frames; at += kChunkFrames) {
            const uint32_t count = std::min(kChunkFrames, frames - at);
            float** buffer = vorbis_analysis_buffer(&dsp_, static_cast<int>(count));
            for (uint32_t i = 0; i < count; ++i)
                for (uint8_t c = 0; c < pcm.channels; ++c) buffer[c][i] = pcm.samples[(at + i) * pcm.channels + c];
            vorbis_analysis_wrote(&dsp_, static_cast<int>(count));
            Drain();
        }
        vorbis_analysis_wrote(&dsp_, 0);
        Drain();
    }

    std::vector<uint8_t> Take() { return std::move(bytes_); }

private:
    void Put(const ogg_page& page) {
        bytes_.insert(bytes_.end(), page.header, page.header + page.header_len);
        bytes_.insert(bytes_.end(), page.body, page.body + page.body_len);
    }

    // Encodes every block that is ready and writes the pages that fill.
    void Drain() {
        while (vorbis_analysis_blockout(&dsp_, &block_) == 1) {
            vorbis_analysis(&block_, nullptr);
            vorbis_bitrate_addblock(&block_);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp_, &packet) == 1) {
                ogg_stream_packetin(&stream_, &packet);
                ogg_page page;
                while (ogg_stream_pageout(&stream_, &page) != 0) Put(page);
            }
        }
        ogg_page page;
        if (ogg_stream_eos(&stream_))
            while (ogg_stream_flush(&stream_, &page) != 0) Put(page);
    }

    vorbis_info info_;
    vorbis_comment comment_;
    vorbis_dsp_state dsp_;
    vorbis_block block_;
    ogg_stream_state stream_;
    bool dspReady_ = false, blockReady_ = false, streamReady_ = false;
    std::vector<uint8_t> bytes_;
};

}  // namespace

bool EncodeVorbis(const Pcm& pcm, float quality, uint32_t serial, std::vector<uint8_t>& ogg, std::string& why) {
    if (pcm.channels < 1 || pcm.channels > 2 || pcm.Frames() == 0) {
        why = "nothing to encode";
        return false;
    }
    Encoder encoder;
    if (!encoder.Start(pcm, quality, serial, why)) return false;
    encoder.Feed(pcm);
    ogg = encoder.Take();
    return true;
}

}  // namespace application::mediagen
