// The recording back end: keeps the OpenGL state a draw would run with and a log of calls, and
// draws nothing. Needs neither a window system nor OpenGL.
#include <GL/glcorearb.h>

#include "backend.h"

namespace gfx::detail {
namespace {

// Answers the device's back-end calls without a GPU: creation calls return fresh ids from one
// shared counter, and selected calls append an entry to the log that `log()` exposes. ApplyState
// and SetFixups add no entry themselves; they update the held state, which Record copies into the
// draw, clear, present, copy and destroy entries. State must therefore be set before the call that
// should show it.
class RecordingBackend final : public GpuBackend {
public:
    bool SupportsCompressed() const override { return true; }
    RecordingLog* log() override { return &log_; }

    // The counter is incremented before use, so the first id is 1. Renderbuffers, buffers and
    // programs draw on it too, so ids also differ between kinds of object.
    uint32_t CreateTexture(const TextureSpec&) override { return ++nextId_; }
    // Logs just the mip level, in `first`; the entry is built without Record, so it carries no
    // copy of the current state.
    void UploadTexture(uint32_t, const TextureSpec&, int level, const uint8_t*) override {
        RecordedCall call;
        call.op = RecordedOp::kUploadTexture;
        call.first = level;
        log_.calls.push_back(call);
    }
    void DestroyTexture(uint32_t) override { log_.calls.push_back(Record(RecordedOp::kDestroyObject)); }
    uint32_t CreateRenderbuffer(Format, int, int) override { return ++nextId_; }
    void DestroyRenderbuffer(uint32_t) override { log_.calls.push_back(Record(RecordedOp::kDestroyObject)); }
    uint32_t CreateBuffer(uint32_t) override { return ++nextId_; }
    void UploadBuffer(uint32_t, uint32_t, const void*, uint32_t) override {}
    void DestroyBuffer(uint32_t) override { log_.calls.push_back(Record(RecordedOp::kDestroyObject)); }

    bool CompileStage(ShaderStage, const std::string& text, std::string* log) override {
        // The composed text holds the stand-in's own main; a shader of the engine brings a second.
        size_t first = text.find("void main");
        // ComposeShader renames the engine's main through a #define, which this plain text search
        // does not expand, so both definitions still match. Text with the epilogue's main alone
        // fails; starting at `first + 1` keeps one match from counting twice.
        if (first != std::string::npos && text.find("void main", first + 1) != std::string::npos) return true;
        if (log) *log = "the shader has no main function";
        return false;
    }
    uint32_t LinkProgram(const std::string&, const std::string&, std::string*) override { return ++nextId_; }
    void DestroyProgram(uint32_t) override {}

    void BindTargets(const TargetSet& targets) override {
        RecordedCall call;
        call.op = RecordedOp::kBindTargets;
        // Counts the colour slots in use; `mode` becomes 1 with a depth target and 0 without. Two
        // colours plus depth give count 2, mode 1.
        for (const Attachment& a : targets.color) call.count += a.kind != Attachment::kNone;
        call.mode = targets.depth.kind != Attachment::kNone;
        log_.calls.push_back(call);
    }
    // Replaces the whole state, `alpha_ref` included, so a reference set by an earlier SetFixups
    // is overwritten.
    void ApplyState(const GlState& state) override { state_ = state; }
    void BindTexture(int stage, uint32_t, const SamplerSpec& sampler) override {
        RecordedCall call;
        call.op = RecordedOp::kBindTexture;
        call.mode = static_cast<uint32_t>(stage);
        call.sampler[0] = sampler.mag;
        call.sampler[1] = sampler.min;
        call.sampler[2] = sampler.wrap_s;
        call.sampler[3] = sampler.wrap_t;
        log_.calls.push_back(call);
    }
    void UseProgram(uint32_t) override {}
    void UploadConstants(ShaderStage, int, int, const float*) override {}
    // The reference arrives on the 0..255 scale the pixel epilogue compares in and is kept as a
    // fraction: 51 becomes 0.2.
    void SetFixups(float, float, float alpha_ref) override { state_.alpha_ref = alpha_ref / 255.0f; }
    void SetVertexInput(const VertexInput&) override {}
    void Draw(uint32_t mode, int first, int count) override {
        RecordedCall call = Record(RecordedOp::kDraw);
        call.mode = mode;
        call.first = first;
        call.count = count;
        log_.calls.push_back(call);
    }
    void Clear(uint32_t bits, uint32_t argb, float depth, int stencil, const int rect[4]) override {
        RecordedCall call = Record(RecordedOp::kClear);
        call.mode = bits;
        call.color = argb;
        call.depth = depth;
        call.stencil = stencil;
        // The clear rectangle goes into this entry's copy of the state only; the scissor that
        // later draws record is unchanged.
        call.state.scissor_test = true;
        for (int i = 0; i < 4; ++i) call.state.scissor[i] = rect[i];
        log_.calls.push_back(call);
    }
    void Present(const Attachment& shown, int, int, int, int) override {
        RecordedCall call = Record(RecordedOp::kPresent);
        call.mode = shown.kind;
        log_.calls.push_back(call);
    }
    void CopyColor(const Attachment&, const Attachment&, int width, int height) override {
        RecordedCall call = Record(RecordedOp::kCopy);
        // The size is kept as an area: 640 by 480 gives 307200.
        call.count = width * height;
        log_.calls.push_back(call);
    }
    void SetSwapInterval(int) override {}
    // Nothing is rendered, so reading back reports failure and leaves the caller's buffer
    // untouched.
    bool ReadPixels(const Attachment&, int, int, uint32_t*) override { return false; }

private:
    RecordedCall Record(RecordedOp op) const {
        RecordedCall call;
        call.op = op;
        call.state = state_;
        return call;
    }

    RecordingLog log_;
    GlState state_;
    uint32_t nextId_ = 0;
};

}  // namespace

std::unique_ptr<GpuBackend> MakeRecordingBackend() { return std::make_unique<RecordingBackend>(); }

}  // namespace gfx::detail
