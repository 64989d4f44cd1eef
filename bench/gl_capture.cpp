// The kept OpenGL calls: the entry points this program defines over the driver's (each calls the
// driver's own, found past this program, and keeps the call), the stream's layout and the replay.
//
// A kept call is its op word, its arguments as words (floats by their bits) and, for calls that
// pass data, a word count and the data padded to whole words. Object names are kept as the
// engine's context gave them; the replay maps them to the names its own context gives.
#include "gl_capture.h"

// Records the program's OpenGL calls as they run and plays them back in another context. An
// interposed call runs the driver's function first, then passes its op and words through Keep or
// KeepWithData to the one shared Keeper, which appends them to its pieces under a mutex while
// keeping is on. TakeKept joins the pieces into one Stream, and Replayer::Replay decodes that word
// by word in the order it was written. SideReplay owns the second window and puts the engine's
// context back after using its own. Streams must be replayed in the order taken, since later ones
// use names made in earlier ones.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

namespace gl_capture {
namespace {

// The driver's own entry point of that name, found once.
#define DRIVER(name)                                                                            \
    ([]() {                                                                                     \
        static const auto entry = reinterpret_cast<decltype(&::name)>(dlsym(RTLD_NEXT, #name)); \
        return entry;                                                                           \
    }())

// The first word of a kept call. The values are just positions in this list, so a stream is
// readable only by code built with the same order. A new op needs an entry point that keeps it and
// a case in Replay reading exactly the same words: the switch has no default, so the arguments of
// an op without a case would be taken for ops.
enum class Op : uint32_t {
    kActiveTexture,
    kAttachShader,
    kBindBuffer,
    kBindFramebuffer,
    kBindRenderbuffer,
    kBindSampler,
    kBindTexture,
    kBindVertexArray,
    kBlendEquationSeparate,
    kBlendFuncSeparate,
    kBlitFramebuffer,
    kClear,
    kClearColor,
    kClearDepth,
    kClearStencil,
    kClipControl,
    kColorMask,
    kCompileShader,
    kCullFace,
    kDeleteShader,
    kDeleteProgram,
    kDepthFunc,
    kDepthMask,
    kDepthRange,
    kDisable,
    kDisableVertexAttribArray,
    kDrawArrays,
    kEnable,
    kEnableVertexAttribArray,
    kFramebufferRenderbuffer,
    kFramebufferTexture2D,
    kFrontFace,
    kLinkProgram,
    kPixelStorei,
    kPolygonMode,
    kReadBuffer,
    kRenderbufferStorage,
    kSamplerParameteri,
    kScissor,
    kStencilFuncSeparate,
    kStencilMask,
    kStencilOpSeparate,
    kTexParameteri,
    kUniform1f,
    kUniform1i,
    kUniform4f,
    kUseProgram,
    kVertexAttribPointer,
    kViewport,
    kViewportIndexedf,
    // Names made and deleted.
    kGenBuffers,
    kGenFramebuffers,
    kGenRenderbuffers,
    kGenSamplers,
    kGenTextures,
    kGenVertexArrays,
    kCreateProgram,
    kCreateShader,
    kDeleteBuffers,
    kDeleteFramebuffers,
    kDeleteRenderbuffers,
    kDeleteTextures,
    // Calls with data.
    kBufferData,
    kBufferSubData,
    kCompressedTexImage2D,
    kCompressedTexSubImage2D,
    kTexImage2D,
    kTexSubImage2D,
    kTexParameteriv,
    kSamplerParameterfv,
    kUniform4fv,
    kShaderSource,
    kBindAttribLocation,
    kBindFragDataLocation,
    kDrawBuffers,
    // Has no arguments. Put counts these to learn how many frames a span holds, and the replay
    // answers one by swapping its own window.
    kPresent,
};

// The kinds of object names the replay maps.
enum Kind { kBuffer, kFramebuffer, kRenderbuffer, kSampler, kTexture, kVertexArray, kProgram, kShader, kKinds };

// Copies the bits instead of converting the value, so Float gives back exactly the same number:
// 1.0f becomes 0x3F800000, where a cast would give 1 and lose fractions. memcpy is used because
// reading a float through an integer pointer is undefined in C++.
uint32_t Word(float value) {
    uint32_t word;
    std::memcpy(&word, &value, sizeof word);
    return word;
}

// The data size of a call kept without a data part.
constexpr size_t kNoData = ~size_t{0};

// Undoes Word bit for bit.
float Float(uint32_t word) {
    float value;
    std::memcpy(&value, &word, sizeof value);
    return value;
}

// Words a piece of the kept stream holds unless one call needs more.
constexpr size_t kPieceWords = size_t{1} << 20;

// The stream being kept, and the unpacking state that sizes texel data. The stream is kept in
// pieces, each call whole in one: a full piece is followed by a new one instead of growing, so
// keeping never copies what it kept before, and emptied pieces are used again with their pages
// already touched.
struct Keeper {
    // Guards all the other members. It is not recursive, so code holding it must not call Keep or
    // KeepWithData, which lock it themselves.
    std::mutex mutex;
    std::atomic<bool> keeping{false};  // read first without the lock, so that calls not kept cost nothing
    // Pieces holding kept calls, oldest first; only the last one is appended to, so joining them
    // in this order gives the calls in the order they were kept.
    std::vector<Stream> pieces;
    // Empty pieces that still own their memory. Take leaves them sorted by capacity, smallest
    // first, and Room takes them from the back.
    std::vector<Stream> spare;
    int framesKept = 0;      // presents kept since the last take
    size_t largestSpan = 0;  // words of the largest span taken
    // These two start at OpenGL's own initial values and follow glPixelStorei from then on, so
    // TexelBytes is right even for a program that never sets them.
    GLint unpackRowLength = 0;
    GLint unpackAlignment = 4;
    // Run after each of the engine's presents, whether or not keeping is on; may be empty.
    std::function<void()> presentObserver;

    // The piece that has room for a call of `words` words.
    Stream& Room(size_t words) {
        // Only the last piece is tried, since filling an earlier one would break the order of
        // calls. Room left over in a piece passed by stays unused until the piece is emptied.
        if (!pieces.empty() && pieces.back().capacity() - pieces.back().size() >= words) return pieces.back();
        Stream piece;
        // The last spare is the largest, so if it is too small no other would do and a new piece
        // is reserved.
        if (!spare.empty() && spare.back().capacity() >= words) {
            piece.swap(spare.back());
            spare.pop_back();
        } else {
            // A call larger than a usual piece gets one of its own size. A 1024 x 1024 upload of
            // four-byte texels has 1,048,576 words of data, and its op, seven arguments, data flag
            // and byte count make 1,048,586, ten more than kPieceWords.
            piece.reserve(std::max(words, kPieceWords));
        }
        pieces.push_back(std::move(piece));
        return pieces.back();
    }

    // Keeps a call, with its data unless `bytes` is kNoData.
    void Put(Op op, std::initializer_list<uint32_t> arguments, const void* data, size_t bytes) {
        // A call kept with kNoData has no data part at all, while one with a null pointer has a
        // single 0 word in its place. The replay has to tell them apart by op, as nothing in the
        // stream marks the first kind.
        const bool withData = bytes != kNoData;
        // Counts the flag word, then for data that is not null the byte count and the padded
        // payload. Five bytes take 1 + 1 + 2 = 4 words, so a call with three arguments and five
        // bytes takes 1 + 3 + 4 = 8 in all.
        const size_t dataWords = withData ? 1 + (data ? 1 + (bytes + 3) / 4 : 0) : 0;
        if (op == Op::kPresent) ++framesKept;
        // The whole size is asked for before the first word is written, so the appends below stay
        // within the piece's capacity and never move it.
        Stream& piece = Room(1 + arguments.size() + dataWords);
        piece.push_back(static_cast<uint32_t>(op));
        piece.insert(piece.end(), arguments);
        if (!withData) return;
        // 1 says that a byte count and payload follow, 0 that the caller passed null, as when
        // storage is allocated without contents.
        piece.push_back(data ? 1 : 0);
        if (!data) return;
        // The exact byte count is kept, not the padded one; the reader rounds it up again to find
        // the next call.
        piece.push_back(static_cast<uint32_t>(bytes));
        const size_t at = piece.size();
        // Zeroes the new words first, so the padding bytes after the copied data have a fixed
        // value.
        piece.resize(at + (bytes + 3) / 4, 0);
        if (bytes) std::memcpy(piece.data() + at, data, bytes);
    }

    // The kept pieces as one stream. The pieces are emptied for use again, and spare room is
    // made, its pages touched, for twice the largest of the spans taken so far and of
    // `framesToCome` frames as large as those taken now.
    Stream Take(int framesToCome) {
        // The sum is taken first so that the joined stream is allocated once, at its exact size.
        size_t words = 0;
        for (const Stream& piece : pieces) words += piece.size();
        Stream taken;
        taken.reserve(words);
        for (Stream& piece : pieces) {
            taken.insert(taken.end(), piece.begin(), piece.end());
            // clear drops the words but keeps the capacity, which is what makes the piece worth
            // moving to the spares.
            piece.clear();
            spare.push_back(std::move(piece));
        }
        pieces.clear();
        // A span without a present counts as one frame, which also avoids dividing by zero.
        const size_t perFrame = words / static_cast<size_t>(std::max(framesKept, 1));
        largestSpan = std::max(largestSpan, words);
        framesKept = 0;
        // With 5,000,000 words over 10 frames, a frame averages 500,000. For 60 frames to come
        // that is 30,000,000 words, more than the span itself, so 60,000,000 words of spare room
        // are wanted. largestSpan is never lowered, so a small span does not reduce what is wanted
        // later.
        const size_t wanted = 2 * std::max(largestSpan, perFrame * static_cast<size_t>(std::max(framesToCome, 1)));
        size_t room = 0;
        for (const Stream& piece : spare) room += piece.capacity();
        while (room < wanted) {
            Stream piece;
            // resize writes a zero to each word and so touches the pages, which reserve alone
            // would not do. The clear after it keeps that memory, and the cost is paid here
            // instead of in the middle of a kept frame.
            piece.resize(kPieceWords);
            piece.clear();
            room += piece.capacity();
            spare.push_back(std::move(piece));
        }
        // The largest pieces are used first.
        std::sort(spare.begin(), spare.end(),
                  [](const Stream& a, const Stream& b) { return a.capacity() < b.capacity(); });
        return taken;
    }

    // Bytes of a width x height block of texels as the driver reads it under the unpacking state.
    size_t TexelBytes(GLsizei width, GLsizei height, GLenum format, GLenum type) const {
        // Formats not named below count as four components, as RGBA and BGRA have.
        size_t components = 4;
        if (format == GL_RED || format == GL_DEPTH_COMPONENT || format == GL_RED_INTEGER) components = 1;
        if (format == GL_RG) components = 2;
        if (format == GL_RGB || format == GL_BGR) components = 3;
        // One byte per component unless the type says otherwise; the checks that follow replace
        // this.
        size_t pixel = components;
        if (type == GL_UNSIGNED_SHORT || type == GL_SHORT || type == GL_HALF_FLOAT) pixel = components * 2;
        if (type == GL_FLOAT || type == GL_UNSIGNED_INT || type == GL_INT) pixel = components * 4;
        // Packed types hold a whole texel in one value, so the component count no longer matters.
        // These checks come after the per-component ones to have the last word: GL_RGB with 5_6_5
        // is 2 bytes, not 3.
        if (type == GL_UNSIGNED_SHORT_5_6_5 || type == GL_UNSIGNED_SHORT_4_4_4_4 ||
            type == GL_UNSIGNED_SHORT_4_4_4_4_REV || type == GL_UNSIGNED_SHORT_1_5_5_5_REV ||
            type == GL_UNSIGNED_SHORT_5_5_5_1)
            pixel = 2;
        if (type == GL_UNSIGNED_INT_8_8_8_8 || type == GL_UNSIGNED_INT_8_8_8_8_REV ||
            type == GL_UNSIGNED_INT_2_10_10_10_REV || type == GL_UNSIGNED_INT_24_8)
            pixel = 4;
        // Must come before the sum below, where a height of 0 would turn height - 1 into a huge
        // size.
        if (width <= 0 || height <= 0) return 0;
        const size_t alignment = static_cast<size_t>(std::max(unpackAlignment, 1));
        // A row length above zero gives the distance between rows in the caller's memory, which
        // may be wider than the block uploaded.
        const size_t row = static_cast<size_t>(unpackRowLength > 0 ? unpackRowLength : width) * pixel;
        // Rounds the row up to the unpack alignment. Three GL_RGB byte texels make 9 bytes, and
        // with alignment 4 the next row starts at 12.
        const size_t pitch = (row + alignment - 1) / alignment * alignment;
        // The last row counts only its own texels, without padding or the rest of a longer row,
        // since the caller's buffer may end there and Put copies exactly this many bytes. Three by
        // two GL_RGB byte texels with alignment 4 give 12 + 9 = 21; two by two RGBA bytes with row
        // length 5 give 20 + 8 = 28.
        return pitch * static_cast<size_t>(height - 1) + static_cast<size_t>(width) * pixel;
    }
};

// Made at first use, so an OpenGL call from another file's static initialisation still finds a
// ready Keeper. C++ makes this first use safe between threads.
Keeper& TheKeeper() {
    static Keeper keeper;
    return keeper;
}

// Keeps a call of plain arguments while keeping is on.
void Keep(Op op, std::initializer_list<uint32_t> arguments) {
    Keeper& k = TheKeeper();
    // A relaxed read is enough because it only decides whether to take the lock; the flag is read
    // again under it.
    if (!k.keeping.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::mutex> lock(k.mutex);
    // The second look matters when StopKeeping ran between the first look and the lock: once
    // StopKeeping has returned, no call is added until keeping starts again.
    if (k.keeping) k.Put(op, arguments, nullptr, kNoData);
}

// Keeps a call with data while keeping is on; a null pointer keeps no data.
void KeepWithData(Op op, std::initializer_list<uint32_t> arguments, const void* data, size_t bytes) {
    Keeper& k = TheKeeper();
    // Tested before the lock and again after it, as in Keep. The caller has already worked out
    // `bytes` by now, so that cost is paid with keeping off too.
    if (!k.keeping.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::mutex> lock(k.mutex);
    if (!k.keeping) return;
    k.Put(op, arguments, data, bytes);
}

// The count is kept as an argument and again as the byte count of the data, since the replay reads
// it before it reaches the names. Two names give six words: op, 2, 1, 8 and the names. `n` must
// not be negative, as it is widened to an unsigned size.
void KeepNames(Op op, GLsizei n, const GLuint* names) {
    KeepWithData(op, {static_cast<uint32_t>(n)}, names, static_cast<size_t>(n) * sizeof(GLuint));
}

// Lets signed arguments stand in the braced word lists, where a narrowing conversion would not
// compile. The replay casts back, so -1 travels as 4294967295 and returns as -1.
uint32_t U(GLint value) { return static_cast<uint32_t>(value); }

}  // namespace

// Does not empty the pieces: calls left from before a StopKeeping and not yet taken stay in front
// of the new ones.
void StartKeeping() {
    Keeper& k = TheKeeper();
    std::lock_guard<std::mutex> lock(k.mutex);
    k.keeping = true;
}

// The calls kept so far stay until TakeKept. After the return no other thread is still adding one,
// because adding happens under the same lock.
void StopKeeping() {
    Keeper& k = TheKeeper();
    std::lock_guard<std::mutex> lock(k.mutex);
    k.keeping = false;
}

// May be called with keeping on: the calls kept afterwards begin the next stream. The lock is held
// through the joining and the touching of spare pages, so another thread's kept call waits for
// both.
Stream TakeKept(int framesToCome) {
    Keeper& k = TheKeeper();
    std::lock_guard<std::mutex> lock(k.mutex);
    return k.Take(framesToCome);
}

// Replaces the observer before it; an empty function turns observing off. A present that has
// already copied the old observer may still run it after this returns.
void SetPresentObserver(std::function<void()> observer) {
    Keeper& k = TheKeeper();
    std::lock_guard<std::mutex> lock(k.mutex);
    k.presentObserver = std::move(observer);
}

// The replay's map from the kept names to its own, by kind.
struct Replayer::Names {
    // One table per kind, indexed directly by the kept name, because OpenGL may give the same
    // number to a buffer and a texture. It relies on drivers giving small numbers: a table is as
    // long as its largest kept name plus one.
    std::array<std::vector<GLuint>, kKinds> names;

    // Returns 0 for a name never set. Name 0 itself comes back as 0, so a kept bind of 0 still
    // unbinds or selects the default framebuffer.
    GLuint operator()(Kind kind, uint32_t kept) const {
        const std::vector<GLuint>& of = names[kind];
        return kept < of.size() ? of[kept] : 0;
    }
    // Grows the table as needed, with zeros in the gaps: setting name 5 in an empty table makes it
    // six long. A name that the engine's driver gives again after a deletion overwrites its old
    // entry.
    void Set(Kind kind, uint32_t kept, GLuint own) {
        std::vector<GLuint>& of = names[kind];
        if (kept >= of.size()) of.resize(kept + 1, 0);
        of[kept] = own;
    }
};

// The name tables are made once here and last as long as the Replayer, so objects made by one
// stream can be used by the next. The window is only pointed to and must outlive this.
Replayer::Replayer(SDL_Window* window, std::function<void()> presented)
    : window_(window), presented_(std::move(presented)), names_(std::make_unique<Names>()) {}

// Defined here because Names is complete only in this file, and a unique_ptr needs the complete
// type to delete it.
Replayer::~Replayer() = default;

// Issues the stream's calls on whatever context is current, so the caller must have made the
// replay's own current. They go through DRIVER instead of the entry points below, which would keep
// them a second time.
void Replayer::Replay(const Stream& stream) {
    Names& name = *names_;
    size_t at = 0;
    // No end check is made: the stream must consist of whole calls, as Put writes them.
    auto next = [&]() { return stream[at++]; };
    auto i = [&]() { return static_cast<GLint>(stream[at++]); };
    auto f = [&]() { return Float(stream[at++]); };
    // The data of a call with data: null when none was kept; `at` moves past it.
    auto data = [&]() -> const void* {
        if (next() == 0) return nullptr;
        const uint32_t bytes = next();
        // Points into the stream without copying. The payload starts on a word boundary, so the
        // callers may read it as names, integers or floats, and it stays valid as long as the
        // stream does.
        const void* start = stream.data() + at;
        // Rounds up just as Put did: five bytes take two words, and one word less would leave `at`
        // on the payload's tail instead of the next op.
        at += (bytes + 3) / 4;
        return start;
    };
    // Names made by a call with data: the kept names, mapped to those the driver makes now.
    auto made = [&](Kind kind, void (*make)(GLsizei, GLuint*)) {
        // The count comes before the data in the stream, so it must be read first.
        const GLsizei n = i();
        const auto* kept = static_cast<const GLuint*>(data());
        std::vector<GLuint> own(static_cast<size_t>(n));
        // Just as many names are made as the engine made, even if no kept names came with the
        // call.
        make(n, own.data());
        for (GLsizei k = 0; k < n && kept; ++k) name.Set(kind, kept[k], own[static_cast<size_t>(k)]);
    };
    auto deleted = [&](Kind kind, void (*remove)(GLsizei, const GLuint*)) {
        const GLsizei n = i();
        const auto* kept = static_cast<const GLuint*>(data());
        std::vector<GLuint> own(static_cast<size_t>(n));
        // A name the replay never made becomes 0, which OpenGL's delete calls ignore. The table
        // entry is left as it is until the kept name is made again.
        for (GLsizei k = 0; k < n && kept; ++k) own[static_cast<size_t>(k)] = name(kind, kept[k]);
        remove(n, own.data());
    };
    while (at < stream.size()) {
        // Each case must use up exactly the words its entry point kept, in the same order; one
        // word too many or too few shifts the reading of everything after it.
        switch (static_cast<Op>(next())) {
            case Op::kActiveTexture:
                DRIVER(glActiveTexture)(next());
                break;
            case Op::kAttachShader: {
                // C++ does not fix the order in which a call's arguments are evaluated, so the
                // earlier words are read into locals and at most one read is left inside the call
                // itself. Two reads there could swap the arguments.
                const GLuint program = name(kProgram, next());
                DRIVER(glAttachShader)(program, name(kShader, next()));
                break;
            }
            case Op::kBindBuffer: {
                const GLenum target = next();
                DRIVER(glBindBuffer)(target, name(kBuffer, next()));
                break;
            }
            case Op::kBindFramebuffer: {
                const GLenum target = next();
                DRIVER(glBindFramebuffer)(target, name(kFramebuffer, next()));
                break;
            }
            case Op::kBindRenderbuffer: {
                const GLenum target = next();
                DRIVER(glBindRenderbuffer)(target, name(kRenderbuffer, next()));
                break;
            }
            case Op::kBindSampler: {
                const GLuint unit = next();
                DRIVER(glBindSampler)(unit, name(kSampler, next()));
                break;
            }
            case Op::kBindTexture: {
                const GLenum target = next();
                DRIVER(glBindTexture)(target, name(kTexture, next()));
                break;
            }
            case Op::kBindVertexArray:
                DRIVER(glBindVertexArray)(name(kVertexArray, next()));
                break;
            case Op::kBlendEquationSeparate: {
                const GLenum rgb = next();
                DRIVER(glBlendEquationSeparate)(rgb, next());
                break;
            }
            case Op::kBlendFuncSeparate: {
                // Declarators separated by commas are evaluated from left to right, so several
                // reads in one declaration keep the stream's order.
                const GLenum a = next(), b = next(), c = next();
                DRIVER(glBlendFuncSeparate)(a, b, c, next());
                break;
            }
            case Op::kBlitFramebuffer: {
                GLint v[8];
                for (GLint& value : v) value = i();
                const GLbitfield mask = next();
                DRIVER(glBlitFramebuffer)(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], mask, next());
                break;
            }
            case Op::kClear:
                DRIVER(glClear)(next());
                break;
            case Op::kClearColor: {
                const float r = f(), g = f(), b = f();
                DRIVER(glClearColor)(r, g, b, f());
                break;
            }
            case Op::kClearDepth:
                // Kept as a float in one word and widened to the double this call takes.
                DRIVER(glClearDepth)(f());
                break;
            case Op::kClearStencil:
                DRIVER(glClearStencil)(i());
                break;
            case Op::kClipControl: {
                const GLenum origin = next();
                DRIVER(glClipControl)(origin, next());
                break;
            }
            case Op::kColorMask: {
                const auto r = static_cast<GLboolean>(next()), g = static_cast<GLboolean>(next()),
                           b = static_cast<GLboolean>(next());
                DRIVER(glColorMask)(r, g, b, static_cast<GLboolean>(next()));
                break;
            }
            case Op::kCompileShader:
                DRIVER(glCompileShader)(name(kShader, next()));
                break;
            case Op::kCullFace:
                DRIVER(glCullFace)(next());
                break;
            case Op::kDeleteShader:
                DRIVER(glDeleteShader)(name(kShader, next()));
                break;
            case Op::kDeleteProgram:
                DRIVER(glDeleteProgram)(name(kProgram, next()));
                break;
            case Op::kDepthFunc:
                DRIVER(glDepthFunc)(next());
                break;
            case Op::kDepthMask:
                DRIVER(glDepthMask)(static_cast<GLboolean>(next()));
                break;
            case Op::kDepthRange: {
                const float nearValue = f();
                DRIVER(glDepthRange)(nearValue, f());
                break;
            }
            case Op::kDisable:
                DRIVER(glDisable)(next());
                break;
            case Op::kDisableVertexAttribArray:
                DRIVER(glDisableVertexAttribArray)(next());
                break;
            case Op::kDrawArrays: {
                const GLenum mode = next();
                const GLint first = i();
                DRIVER(glDrawArrays)(mode, first, i());
                // Counts draws over all streams replayed, as it is not reset here.
                ++draws_;
                break;
            }
            case Op::kEnable:
                DRIVER(glEnable)(next());
                break;
            case Op::kEnableVertexAttribArray:
                DRIVER(glEnableVertexAttribArray)(next());
                break;
            case Op::kFramebufferRenderbuffer: {
                const GLenum target = next(), attachment = next(), kind = next();
                DRIVER(glFramebufferRenderbuffer)(target, attachment, kind, name(kRenderbuffer, next()));
                break;
            }
            case Op::kFramebufferTexture2D: {
                const GLenum target = next(), attachment = next(), kind = next();
                const GLuint texture = name(kTexture, next());
                DRIVER(glFramebufferTexture2D)(target, attachment, kind, texture, i());
                break;
            }
            case Op::kFrontFace:
                DRIVER(glFrontFace)(next());
                break;
            case Op::kLinkProgram:
                DRIVER(glLinkProgram)(name(kProgram, next()));
                break;
            case Op::kPixelStorei: {
                // The unpack settings are replayed too, so the replay's driver steps through kept
                // texels with the same row length and alignment that sized them.
                const GLenum parameter = next();
                DRIVER(glPixelStorei)(parameter, i());
                break;
            }
            case Op::kPolygonMode: {
                const GLenum face = next();
                DRIVER(glPolygonMode)(face, next());
                break;
            }
            case Op::kReadBuffer:
                DRIVER(glReadBuffer)(next());
                break;
            case Op::kRenderbufferStorage: {
                const GLenum target = next(), format = next();
                const GLsizei width = i();
                DRIVER(glRenderbufferStorage)(target, format, width, i());
                break;
            }
            case Op::kSamplerParameteri: {
                const GLuint sampler = name(kSampler, next());
                const GLenum parameter = next();
                DRIVER(glSamplerParameteri)(sampler, parameter, i());
                break;
            }
            case Op::kScissor: {
                const GLint x = i(), y = i(), w = i();
                DRIVER(glScissor)(x, y, w, i());
                break;
            }
            case Op::kStencilFuncSeparate: {
                const GLenum face = next(), func = next();
                const GLint ref = i();
                DRIVER(glStencilFuncSeparate)(face, func, ref, next());
                break;
            }
            case Op::kStencilMask:
                DRIVER(glStencilMask)(next());
                break;
            case Op::kStencilOpSeparate: {
                const GLenum face = next(), fail = next(), depthFail = next();
                DRIVER(glStencilOpSeparate)(face, fail, depthFail, next());
                break;
            }
            case Op::kTexParameteri: {
                const GLenum target = next(), parameter = next();
                DRIVER(glTexParameteri)(target, parameter, i());
                break;
            }
            case Op::kUniform1f: {
                // Locations are used as kept, with no map like the one for names, so the replay
                // depends on its context giving the same locations to the same programs.
                const GLint location = i();
                DRIVER(glUniform1f)(location, f());
                break;
            }
            case Op::kUniform1i: {
                const GLint location = i();
                DRIVER(glUniform1i)(location, i());
                break;
            }
            case Op::kUniform4f: {
                const GLint location = i();
                const float x = f(), y = f(), z = f();
                DRIVER(glUniform4f)(location, x, y, z, f());
                break;
            }
            case Op::kUseProgram:
                DRIVER(glUseProgram)(name(kProgram, next()));
                break;
            case Op::kVertexAttribPointer: {
                const GLuint index = next();
                const GLint size = i();
                const GLenum type = next();
                const auto normalized = static_cast<GLboolean>(next());
                const GLsizei stride = i();
                // The word is a byte offset into the bound buffer, which OpenGL takes in the form
                // of a pointer: a kept 16 becomes the address 16.
                DRIVER(glVertexAttribPointer)
                (index, size, type, normalized, stride, reinterpret_cast<const void*>(static_cast<uintptr_t>(next())));
                break;
            }
            case Op::kViewport: {
                const GLint x = i(), y = i(), w = i();
                DRIVER(glViewport)(x, y, w, i());
                break;
            }
            case Op::kViewportIndexedf: {
                const GLuint index = next();
                const float x = f(), y = f(), w = f();
                DRIVER(glViewportIndexedf)(index, x, y, w, f());
                break;
            }
            case Op::kGenBuffers:
                made(kBuffer, DRIVER(glGenBuffers));
                break;
            case Op::kGenFramebuffers:
                made(kFramebuffer, DRIVER(glGenFramebuffers));
                break;
            case Op::kGenRenderbuffers:
                made(kRenderbuffer, DRIVER(glGenRenderbuffers));
                break;
            case Op::kGenSamplers:
                made(kSampler, DRIVER(glGenSamplers));
                break;
            case Op::kGenTextures:
                made(kTexture, DRIVER(glGenTextures));
                break;
            case Op::kGenVertexArrays:
                made(kVertexArray, DRIVER(glGenVertexArrays));
                break;
            case Op::kCreateProgram:
                // Adds the pair to the map from both sides: the kept name from the stream and the
                // new one from the driver. The two arguments do not depend on each other's order,
                // as only one of them reads the stream.
                name.Set(kProgram, next(), DRIVER(glCreateProgram)());
                break;
            case Op::kCreateShader: {
                // The type stands before the name and is needed to make the shader, so it is read
                // in a statement of its own.
                const GLenum type = next();
                name.Set(kShader, next(), DRIVER(glCreateShader)(type));
                break;
            }
            case Op::kDeleteBuffers:
                deleted(kBuffer, DRIVER(glDeleteBuffers));
                break;
            case Op::kDeleteFramebuffers:
                deleted(kFramebuffer, DRIVER(glDeleteFramebuffers));
                break;
            case Op::kDeleteRenderbuffers:
                deleted(kRenderbuffer, DRIVER(glDeleteRenderbuffers));
                break;
            case Op::kDeleteTextures:
                deleted(kTexture, DRIVER(glDeleteTextures));
                break;
            case Op::kBufferData: {
                // The usage is kept ahead of the size, unlike the order of the OpenGL call,
                // because the data has to come last in the stream.
                const GLenum target = next(), usage = next();
                const auto size = static_cast<GLsizeiptr>(next());
                // With null data this only allocates `size` bytes, which is why the size is an
                // argument of its own and not taken from the data part.
                DRIVER(glBufferData)(target, size, data(), usage);
                break;
            }
            case Op::kBufferSubData: {
                const GLenum target = next();
                const auto offset = static_cast<GLintptr>(next());
                const auto size = static_cast<GLsizeiptr>(next());
                DRIVER(glBufferSubData)(target, offset, size, data());
                break;
            }
            case Op::kCompressedTexImage2D: {
                const GLenum target = next();
                const GLint level = i();
                const GLenum format = next();
                const GLsizei w = i(), h = i(), size = i();
                // The border is not in the stream; 0 is the only value the core profile accepts.
                DRIVER(glCompressedTexImage2D)(target, level, format, w, h, 0, size, data());
                break;
            }
            case Op::kCompressedTexSubImage2D: {
                const GLenum target = next();
                const GLint level = i(), x = i(), y = i();
                const GLsizei w = i(), h = i();
                const GLenum format = next();
                const GLsizei size = i();
                DRIVER(glCompressedTexSubImage2D)(target, level, x, y, w, h, format, size, data());
                break;
            }
            case Op::kTexImage2D: {
                const GLenum target = next();
                const GLint level = i(), internal = i();
                const GLsizei w = i(), h = i();
                const GLenum format = next(), type = next();
                // Null data allocates the image without contents, as for a render target, and then
                // no payload was kept.
                DRIVER(glTexImage2D)(target, level, internal, w, h, 0, format, type, data());
                break;
            }
            case Op::kTexSubImage2D: {
                const GLenum target = next();
                const GLint level = i(), x = i(), y = i();
                const GLsizei w = i(), h = i();
                const GLenum format = next(), type = next();
                DRIVER(glTexSubImage2D)(target, level, x, y, w, h, format, type, data());
                break;
            }
            case Op::kTexParameteriv: {
                const GLenum target = next(), parameter = next();
                DRIVER(glTexParameteriv)(target, parameter, static_cast<const GLint*>(data()));
                break;
            }
            case Op::kSamplerParameterfv: {
                const GLuint sampler = name(kSampler, next());
                const GLenum parameter = next();
                DRIVER(glSamplerParameterfv)(sampler, parameter, static_cast<const GLfloat*>(data()));
                break;
            }
            case Op::kUniform4fv: {
                const GLint location = i();
                const GLsizei count = i();
                DRIVER(glUniform4fv)(location, count, static_cast<const GLfloat*>(data()));
                break;
            }
            case Op::kShaderSource: {
                const GLuint shader = name(kShader, next());
                // The kept text ends in a zero byte, so its length can be found here without a
                // word of its own.
                const auto* text = static_cast<const GLchar*>(data());
                const GLint length = text ? static_cast<GLint>(std::strlen(text)) : 0;
                DRIVER(glShaderSource)(shader, 1, &text, &length);
                break;
            }
            case Op::kBindAttribLocation: {
                const GLuint program = name(kProgram, next());
                const GLuint index = next();
                DRIVER(glBindAttribLocation)(program, index, static_cast<const GLchar*>(data()));
                break;
            }
            case Op::kBindFragDataLocation: {
                const GLuint program = name(kProgram, next());
                const GLuint colour = next();
                DRIVER(glBindFragDataLocation)(program, colour, static_cast<const GLchar*>(data()));
                break;
            }
            case Op::kDrawBuffers: {
                const GLsizei n = i();
                DRIVER(glDrawBuffers)(n, static_cast<const GLenum*>(data()));
                break;
            }
            case Op::kPresent:
                // Swaps the replay's window, not the one the engine presented. The driver's
                // function is called directly, so this swap is neither kept nor reported to the
                // engine's present observer.
                DRIVER(SDL_GL_SwapWindow)(window_);
                if (presented_) presented_();
                break;
        }
    }
}

bool SideReplay::Open(int width, int height, std::function<void()> presented, std::string& error) {
    // Opening again does nothing and reports success; the new size and `presented` are ignored.
    if (window_.context) return true;
    SDL_Window* engineWindow = SDL_GL_GetCurrentWindow();
    SDL_GLContext engineContext = SDL_GL_GetCurrentContext();
    const bool opened = window_.Open("replay", width, height, false);
    // The context current before the opening is restored ahead of the check for failure, so the
    // engine goes on drawing into its own in both cases.
    SDL_GL_MakeCurrent(engineWindow, engineContext);
    if (!opened) {
        error = "the replay's OpenGL context could not be made";
        return false;
    }
    // Made only once the window is open, so it never holds a window without a context.
    replayer_ = std::make_unique<Replayer>(window_.window, std::move(presented));
    return true;
}

SideReplay::~SideReplay() {
    if (!window_.context) return;
    // Read before anything is closed, so that the context in use can be made current again at the
    // end.
    SDL_Window* currentWindow = SDL_GL_GetCurrentWindow();
    SDL_GLContext currentContext = SDL_GL_GetCurrentContext();
    const SDL_GLContext own = window_.context;
    // The Replayer goes first because it holds a pointer to the window closed next.
    replayer_.reset();
    window_.Close();
    // If the replay's own context was the current one it is gone by now and must not be made
    // current again; with no context current before, there is nothing to restore.
    if (currentContext && currentContext != own) SDL_GL_MakeCurrent(currentWindow, currentContext);
}

// Needs an Open that succeeded, since `replayer_` is null until then. The calling thread's context
// is swapped for the replay's and put back, so the caller can go on with its own OpenGL calls
// afterwards.
void SideReplay::Replay(const Stream& stream) {
    SDL_Window* engineWindow = SDL_GL_GetCurrentWindow();
    SDL_GLContext engineContext = SDL_GL_GetCurrentContext();
    SDL_GL_MakeCurrent(window_.window, window_.context);
    replayer_->Replay(stream);
    // Waits until the replayed commands are complete, so a caller timing this function measures
    // their execution and not just their queueing. It acts on the current context and so must come
    // before the switch back.
    DRIVER(glFinish)();
    SDL_GL_MakeCurrent(engineWindow, engineContext);
}

}  // namespace gl_capture

// The entry points the graphics stand-in calls, each the driver's own with the call kept.
using gl_capture::Op;
using gl_capture::U;
using gl_capture::Word;

extern "C" {

// Stands for the plain arguments' entry points below: the driver is called through DRIVER, as
// calling the function by its name would enter this one again without end. Keep is found without
// its namespace because its Op argument belongs to the same one.
void glActiveTexture(GLenum texture) {
    DRIVER(glActiveTexture)(texture);
    Keep(Op::kActiveTexture, {texture});
}
void glAttachShader(GLuint program, GLuint shader) {
    DRIVER(glAttachShader)(program, shader);
    Keep(Op::kAttachShader, {program, shader});
}
void glBindBuffer(GLenum target, GLuint buffer) {
    DRIVER(glBindBuffer)(target, buffer);
    Keep(Op::kBindBuffer, {target, buffer});
}
void glBindFramebuffer(GLenum target, GLuint framebuffer) {
    DRIVER(glBindFramebuffer)(target, framebuffer);
    Keep(Op::kBindFramebuffer, {target, framebuffer});
}
void glBindRenderbuffer(GLenum target, GLuint renderbuffer) {
    DRIVER(glBindRenderbuffer)(target, renderbuffer);
    Keep(Op::kBindRenderbuffer, {target, renderbuffer});
}
// `unit` is an index from 0 and is replayed unchanged; only the sampler is an object name that the
// replay maps.
void glBindSampler(GLuint unit, GLuint sampler) {
    DRIVER(glBindSampler)(unit, sampler);
    Keep(Op::kBindSampler, {unit, sampler});
}
void glBindTexture(GLenum target, GLuint texture) {
    DRIVER(glBindTexture)(target, texture);
    Keep(Op::kBindTexture, {target, texture});
}
void glBindVertexArray(GLuint array) {
    DRIVER(glBindVertexArray)(array);
    Keep(Op::kBindVertexArray, {array});
}
void glBlendEquationSeparate(GLenum rgb, GLenum alpha) {
    DRIVER(glBlendEquationSeparate)(rgb, alpha);
    Keep(Op::kBlendEquationSeparate, {rgb, alpha});
}
void glBlendFuncSeparate(GLenum srcRgb, GLenum dstRgb, GLenum srcAlpha, GLenum dstAlpha) {
    DRIVER(glBlendFuncSeparate)(srcRgb, dstRgb, srcAlpha, dstAlpha);
    Keep(Op::kBlendFuncSeparate, {srcRgb, dstRgb, srcAlpha, dstAlpha});
}
void glBlitFramebuffer(GLint sx0, GLint sy0, GLint sx1, GLint sy1, GLint dx0, GLint dy0, GLint dx1, GLint dy1,
                       GLbitfield mask, GLenum filter) {
    DRIVER(glBlitFramebuffer)(sx0, sy0, sx1, sy1, dx0, dy0, dx1, dy1, mask, filter);
    Keep(Op::kBlitFramebuffer, {U(sx0), U(sy0), U(sx1), U(sy1), U(dx0), U(dy0), U(dx1), U(dy1), mask, filter});
}
void glClear(GLbitfield mask) {
    DRIVER(glClear)(mask);
    Keep(Op::kClear, {mask});
}
void glClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
    DRIVER(glClearColor)(r, g, b, a);
    Keep(Op::kClearColor, {Word(r), Word(g), Word(b), Word(a)});
}
// The driver gets the full double, while the stream keeps it as a float to fit one word. The usual
// 0 and 1 come through exactly.
void glClearDepth(GLdouble depth) {
    DRIVER(glClearDepth)(depth);
    Keep(Op::kClearDepth, {Word(static_cast<float>(depth))});
}
void glClearStencil(GLint s) {
    DRIVER(glClearStencil)(s);
    Keep(Op::kClearStencil, {U(s)});
}
void glClipControl(GLenum origin, GLenum depth) {
    DRIVER(glClipControl)(origin, depth);
    Keep(Op::kClipControl, {origin, depth});
}
void glColorMask(GLboolean r, GLboolean g, GLboolean b, GLboolean a) {
    DRIVER(glColorMask)(r, g, b, a);
    Keep(Op::kColorMask, {r, g, b, a});
}
void glCompileShader(GLuint shader) {
    DRIVER(glCompileShader)(shader);
    Keep(Op::kCompileShader, {shader});
}
void glCullFace(GLenum mode) {
    DRIVER(glCullFace)(mode);
    Keep(Op::kCullFace, {mode});
}
void glDeleteShader(GLuint shader) {
    DRIVER(glDeleteShader)(shader);
    Keep(Op::kDeleteShader, {shader});
}
void glDeleteProgram(GLuint program) {
    DRIVER(glDeleteProgram)(program);
    Keep(Op::kDeleteProgram, {program});
}
void glDepthFunc(GLenum func) {
    DRIVER(glDepthFunc)(func);
    Keep(Op::kDepthFunc, {func});
}
void glDepthMask(GLboolean flag) {
    DRIVER(glDepthMask)(flag);
    Keep(Op::kDepthMask, {flag});
}
// Both ends are narrowed to floats for the stream, as in glClearDepth.
void glDepthRange(GLdouble nearValue, GLdouble farValue) {
    DRIVER(glDepthRange)(nearValue, farValue);
    Keep(Op::kDepthRange, {Word(static_cast<float>(nearValue)), Word(static_cast<float>(farValue))});
}
void glDisable(GLenum cap) {
    DRIVER(glDisable)(cap);
    Keep(Op::kDisable, {cap});
}
void glDisableVertexAttribArray(GLuint index) {
    DRIVER(glDisableVertexAttribArray)(index);
    Keep(Op::kDisableVertexAttribArray, {index});
}
void glDrawArrays(GLenum mode, GLint first, GLsizei count) {
    DRIVER(glDrawArrays)(mode, first, count);
    Keep(Op::kDrawArrays, {mode, U(first), U(count)});
}
void glEnable(GLenum cap) {
    DRIVER(glEnable)(cap);
    Keep(Op::kEnable, {cap});
}
void glEnableVertexAttribArray(GLuint index) {
    DRIVER(glEnableVertexAttribArray)(index);
    Keep(Op::kEnableVertexAttribArray, {index});
}
void glFramebufferRenderbuffer(GLenum target, GLenum attachment, GLenum kind, GLuint renderbuffer) {
    DRIVER(glFramebufferRenderbuffer)(target, attachment, kind, renderbuffer);
    Keep(Op::kFramebufferRenderbuffer, {target, attachment, kind, renderbuffer});
}
void glFramebufferTexture2D(GLenum target, GLenum attachment, GLenum kind, GLuint texture, GLint level) {
    DRIVER(glFramebufferTexture2D)(target, attachment, kind, texture, level);
    Keep(Op::kFramebufferTexture2D, {target, attachment, kind, texture, U(level)});
}
void glFrontFace(GLenum mode) {
    DRIVER(glFrontFace)(mode);
    Keep(Op::kFrontFace, {mode});
}
void glLinkProgram(GLuint program) {
    DRIVER(glLinkProgram)(program);
    Keep(Op::kLinkProgram, {program});
}
void glPixelStorei(GLenum parameter, GLint value) {
    DRIVER(glPixelStorei)(parameter, value);
    gl_capture::Keeper& k = gl_capture::TheKeeper();
    {
        // The unpack state is followed with keeping off too, since keeping may start after the
        // program has set it. The block ends before Keep, which takes the same lock and would
        // otherwise wait for itself.
        std::lock_guard<std::mutex> lock(k.mutex);
        if (parameter == GL_UNPACK_ROW_LENGTH) k.unpackRowLength = value;
        if (parameter == GL_UNPACK_ALIGNMENT) k.unpackAlignment = value;
    }
    Keep(Op::kPixelStorei, {parameter, U(value)});
}
void glPolygonMode(GLenum face, GLenum mode) {
    DRIVER(glPolygonMode)(face, mode);
    Keep(Op::kPolygonMode, {face, mode});
}
void glReadBuffer(GLenum source) {
    DRIVER(glReadBuffer)(source);
    Keep(Op::kReadBuffer, {source});
}
void glRenderbufferStorage(GLenum target, GLenum format, GLsizei width, GLsizei height) {
    DRIVER(glRenderbufferStorage)(target, format, width, height);
    Keep(Op::kRenderbufferStorage, {target, format, U(width), U(height)});
}
void glSamplerParameteri(GLuint sampler, GLenum parameter, GLint value) {
    DRIVER(glSamplerParameteri)(sampler, parameter, value);
    Keep(Op::kSamplerParameteri, {sampler, parameter, U(value)});
}
void glScissor(GLint x, GLint y, GLsizei width, GLsizei height) {
    DRIVER(glScissor)(x, y, width, height);
    Keep(Op::kScissor, {U(x), U(y), U(width), U(height)});
}
void glStencilFuncSeparate(GLenum face, GLenum func, GLint ref, GLuint mask) {
    DRIVER(glStencilFuncSeparate)(face, func, ref, mask);
    Keep(Op::kStencilFuncSeparate, {face, func, U(ref), mask});
}
void glStencilMask(GLuint mask) {
    DRIVER(glStencilMask)(mask);
    Keep(Op::kStencilMask, {mask});
}
void glStencilOpSeparate(GLenum face, GLenum fail, GLenum depthFail, GLenum pass) {
    DRIVER(glStencilOpSeparate)(face, fail, depthFail, pass);
    Keep(Op::kStencilOpSeparate, {face, fail, depthFail, pass});
}
void glTexParameteri(GLenum target, GLenum parameter, GLint value) {
    DRIVER(glTexParameteri)(target, parameter, value);
    Keep(Op::kTexParameteri, {target, parameter, U(value)});
}
void glUniform1f(GLint location, GLfloat value) {
    DRIVER(glUniform1f)(location, value);
    Keep(Op::kUniform1f, {U(location), Word(value)});
}
void glUniform1i(GLint location, GLint value) {
    DRIVER(glUniform1i)(location, value);
    Keep(Op::kUniform1i, {U(location), U(value)});
}
void glUniform4f(GLint location, GLfloat x, GLfloat y, GLfloat z, GLfloat w) {
    DRIVER(glUniform4f)(location, x, y, z, w);
    Keep(Op::kUniform4f, {U(location), Word(x), Word(y), Word(z), Word(w)});
}
void glUseProgram(GLuint program) {
    DRIVER(glUseProgram)(program);
    Keep(Op::kUseProgram, {program});
}
void glVertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                           const void* pointer) {
    DRIVER(glVertexAttribPointer)(index, size, type, normalized, stride, pointer);
    // The pointer is kept as a number of 32 bits, which suits offsets into a bound buffer; the
    // memory of a client-side array would not be kept.
    Keep(Op::kVertexAttribPointer,
         {index, U(size), type, normalized, U(stride), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer))});
}
void glViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    DRIVER(glViewport)(x, y, width, height);
    Keep(Op::kViewport, {U(x), U(y), U(width), U(height)});
}
void glViewportIndexedf(GLuint index, GLfloat x, GLfloat y, GLfloat w, GLfloat h) {
    DRIVER(glViewportIndexedf)(index, x, y, w, h);
    Keep(Op::kViewportIndexedf, {index, Word(x), Word(y), Word(w), Word(h)});
}

// The driver has to run first in the Gen calls, because it fills in the names that are then kept.
void glGenBuffers(GLsizei n, GLuint* names) {
    DRIVER(glGenBuffers)(n, names);
    gl_capture::KeepNames(Op::kGenBuffers, n, names);
}
void glGenFramebuffers(GLsizei n, GLuint* names) {
    DRIVER(glGenFramebuffers)(n, names);
    gl_capture::KeepNames(Op::kGenFramebuffers, n, names);
}
void glGenRenderbuffers(GLsizei n, GLuint* names) {
    DRIVER(glGenRenderbuffers)(n, names);
    gl_capture::KeepNames(Op::kGenRenderbuffers, n, names);
}
void glGenSamplers(GLsizei n, GLuint* names) {
    DRIVER(glGenSamplers)(n, names);
    gl_capture::KeepNames(Op::kGenSamplers, n, names);
}
void glGenTextures(GLsizei n, GLuint* names) {
    DRIVER(glGenTextures)(n, names);
    gl_capture::KeepNames(Op::kGenTextures, n, names);
}
void glGenVertexArrays(GLsizei n, GLuint* names) {
    DRIVER(glGenVertexArrays)(n, names);
    gl_capture::KeepNames(Op::kGenVertexArrays, n, names);
}
// One name is returned instead of filling an array, so it is kept as a plain argument with no data
// part.
GLuint glCreateProgram() {
    const GLuint program = DRIVER(glCreateProgram)();
    Keep(Op::kCreateProgram, {program});
    return program;
}
GLuint glCreateShader(GLenum type) {
    const GLuint shader = DRIVER(glCreateShader)(type);
    Keep(Op::kCreateShader, {type, shader});
    return shader;
}
// Keeps the engine's names; the replay turns them into its own before deleting. The driver only
// reads the array, so it still holds the names when they are kept.
void glDeleteBuffers(GLsizei n, const GLuint* names) {
    DRIVER(glDeleteBuffers)(n, names);
    gl_capture::KeepNames(Op::kDeleteBuffers, n, names);
}
void glDeleteFramebuffers(GLsizei n, const GLuint* names) {
    DRIVER(glDeleteFramebuffers)(n, names);
    gl_capture::KeepNames(Op::kDeleteFramebuffers, n, names);
}
void glDeleteRenderbuffers(GLsizei n, const GLuint* names) {
    DRIVER(glDeleteRenderbuffers)(n, names);
    gl_capture::KeepNames(Op::kDeleteRenderbuffers, n, names);
}
void glDeleteTextures(GLsizei n, const GLuint* names) {
    DRIVER(glDeleteTextures)(n, names);
    gl_capture::KeepNames(Op::kDeleteTextures, n, names);
}

// The size is kept both as an argument and as the data's byte count, because with null data only
// the argument is there to say how much to allocate. The data is copied into the stream, so the
// caller may change or free it after the return.
void glBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
    DRIVER(glBufferData)(target, size, data, usage);
    gl_capture::KeepWithData(Op::kBufferData, {target, usage, static_cast<uint32_t>(size)}, data,
                             static_cast<size_t>(size));
}
// Offset and size are narrowed to 32 bits each, so the stream describes buffers below 4 GiB.
void glBufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, const void* data) {
    DRIVER(glBufferSubData)(target, offset, size, data);
    gl_capture::KeepWithData(Op::kBufferSubData, {target, static_cast<uint32_t>(offset), static_cast<uint32_t>(size)},
                             data, static_cast<size_t>(size));
}
void glCompressedTexImage2D(GLenum target, GLint level, GLenum format, GLsizei width, GLsizei height, GLint border,
                            GLsizei size, const void* data) {
    DRIVER(glCompressedTexImage2D)(target, level, format, width, height, border, size, data);
    // Compressed data comes with its size, so the unpack state is not needed to find how many
    // bytes to copy.
    gl_capture::KeepWithData(Op::kCompressedTexImage2D, {target, U(level), format, U(width), U(height), U(size)}, data,
                             static_cast<size_t>(size));
}
void glCompressedTexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei width, GLsizei height,
                               GLenum format, GLsizei size, const void* data) {
    DRIVER(glCompressedTexSubImage2D)(target, level, x, y, width, height, format, size, data);
    gl_capture::KeepWithData(Op::kCompressedTexSubImage2D,
                             {target, U(level), U(x), U(y), U(width), U(height), format, U(size)}, data,
                             static_cast<size_t>(size));
}
void glTexImage2D(GLenum target, GLint level, GLint internal, GLsizei width, GLsizei height, GLint border,
                  GLenum format, GLenum type, const void* data) {
    DRIVER(glTexImage2D)(target, level, internal, width, height, border, format, type, data);
    // The call does not say how many bytes it reads, so the size is worked out from the block, the
    // format and the unpack state in force now. With null data the result goes unused, as only the
    // flag is kept.
    size_t bytes = 0;
    {
        gl_capture::Keeper& k = gl_capture::TheKeeper();
        // Held just for the reading of the unpack state, and released before KeepWithData locks
        // the same mutex.
        std::lock_guard<std::mutex> lock(k.mutex);
        bytes = k.TexelBytes(width, height, format, type);
    }
    gl_capture::KeepWithData(Op::kTexImage2D, {target, U(level), U(internal), U(width), U(height), format, type}, data,
                             bytes);
}
void glTexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                     GLenum type, const void* data) {
    DRIVER(glTexSubImage2D)(target, level, x, y, width, height, format, type, data);
    size_t bytes = 0;
    {
        // The size is that of the block being replaced, not of the whole texture; the lock's scope
        // ends before the keeping, as in glTexImage2D.
        gl_capture::Keeper& k = gl_capture::TheKeeper();
        std::lock_guard<std::mutex> lock(k.mutex);
        bytes = k.TexelBytes(width, height, format, type);
    }
    gl_capture::KeepWithData(Op::kTexSubImage2D, {target, U(level), U(x), U(y), U(width), U(height), format, type},
                             data, bytes);
}
void glTexParameteriv(GLenum target, GLenum parameter, const GLint* values) {
    DRIVER(glTexParameteriv)(target, parameter, values);
    // OpenGL reads four values for these two parameters and one for the others used here. The
    // count must match what the caller's array holds, as that many values are copied.
    const size_t count = parameter == GL_TEXTURE_SWIZZLE_RGBA || parameter == GL_TEXTURE_BORDER_COLOR ? 4 : 1;
    gl_capture::KeepWithData(Op::kTexParameteriv, {target, parameter}, values, count * sizeof(GLint));
}
void glSamplerParameterfv(GLuint sampler, GLenum parameter, const GLfloat* values) {
    DRIVER(glSamplerParameterfv)(sampler, parameter, values);
    // The border colour has four floats; other sampler parameters have one, so copying four would
    // read past the caller's value.
    const size_t count = parameter == GL_TEXTURE_BORDER_COLOR ? 4 : 1;
    gl_capture::KeepWithData(Op::kSamplerParameterfv, {sampler, parameter}, values, count * sizeof(GLfloat));
}
void glUniform4fv(GLint location, GLsizei count, const GLfloat* values) {
    DRIVER(glUniform4fv)(location, count, values);
    // Each vector has four floats: a count of 3 copies 48 bytes, and the kept call takes 1 + 2 + 2
    // + 12 = 17 words.
    gl_capture::KeepWithData(Op::kUniform4fv, {U(location), U(count)}, values,
                             static_cast<size_t>(count) * 4 * sizeof(GLfloat));
}
void glShaderSource(GLuint shader, GLsizei count, const GLchar* const* strings, const GLint* lengths) {
    DRIVER(glShaderSource)(shader, count, strings, lengths);
    // The pieces are joined into one text, so the stream needs neither their number nor their
    // lengths. A null `lengths` or a negative entry means that the string ends at its zero byte:
    // "abcdef" with length 3 and "xy" with -1 give "abcxy".
    std::string text;
    for (GLsizei k = 0; k < count; ++k)
        text.append(strings[k], lengths && lengths[k] >= 0 ? static_cast<size_t>(lengths[k]) : std::strlen(strings[k]));
    // The zero byte at the end is kept as well, since the replay measures the text with strlen:
    // "abcxy" is kept as 6 bytes.
    gl_capture::KeepWithData(Op::kShaderSource, {shader}, text.c_str(), text.size() + 1);
}
void glBindAttribLocation(GLuint program, GLuint index, const GLchar* name) {
    DRIVER(glBindAttribLocation)(program, index, name);
    // The name is kept with its zero byte, because the replay hands the driver a pointer straight
    // into the stream.
    gl_capture::KeepWithData(Op::kBindAttribLocation, {program, index}, name, std::strlen(name) + 1);
}
void glBindFragDataLocation(GLuint program, GLuint colour, const GLchar* name) {
    DRIVER(glBindFragDataLocation)(program, colour, name);
    gl_capture::KeepWithData(Op::kBindFragDataLocation, {program, colour}, name, std::strlen(name) + 1);
}
void glDrawBuffers(GLsizei n, const GLenum* buffers) {
    DRIVER(glDrawBuffers)(n, buffers);
    // `n` goes along as an argument because the replay passes it to the driver before the buffers
    // are looked at; each buffer is an enum value and needs no mapping.
    gl_capture::KeepWithData(Op::kDrawBuffers, {U(n)}, buffers, static_cast<size_t>(n) * sizeof(GLenum));
}

// The engine's present: the driver's swap, the frame's end kept, then the observer.
void SDL_GL_SwapWindow(SDL_Window* window) {
    // The engine's frame reaches the screen before the keeping and the observer, so their time
    // falls after the swap.
    DRIVER(SDL_GL_SwapWindow)(window);
    // Kept before the observer runs, so a stream taken by the observer ends with this present and
    // holds the frame whole.
    Keep(Op::kPresent, {});
    std::function<void()> observer;
    {
        gl_capture::Keeper& k = gl_capture::TheKeeper();
        // The observer is copied under the lock and run after its release. It may therefore call
        // TakeKept, StopKeeping or SetPresentObserver, which would otherwise wait for a lock their
        // own thread holds.
        std::lock_guard<std::mutex> lock(k.mutex);
        observer = k.presentObserver;
    }
    // Runs on the presenting thread, with the engine's present not yet returned, so a long
    // observer delays the next frame.
    if (observer) observer();
}

}  // extern "C"
