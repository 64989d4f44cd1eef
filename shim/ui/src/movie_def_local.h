// Insides of the loader and of movie definitions: the slot table and its snapshots, the loader's
// shared state (which definitions keep alive), and what a loaded definition holds.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gfx_model.h"
#include "uikit/loader.h"
#include "uikit/movie.h"

namespace uikit::loader_detail {

struct SlotEntry {
    Slot slot;
    Ref<Object> object;
};
// The loader's slots, or a copy of them taken when a load starts.
using SlotTable = std::vector<SlotEntry>;

// False when the object's type does not fit the slot (the loader's slots: never ext_call).
bool FitsSlot(Slot slot, const Object& object);

// The object in the slot, or null.
Ref<Object> find_slot(const SlotTable& table, Slot slot);
template <class T>
Ref<T> slot_as(const SlotTable& table, Slot slot) {
    Ref<Object> object = find_slot(table, slot);
    return Ref<T>::retain(dynamic_cast<T*>(object.get()));
}

// The loader's state. Definitions hold it, so it outlives the Loader object while they live.
struct LoaderCore {
    mutable std::mutex mutex;  // slots and glyphs
    SlotTable slots;
    GlyphCacheConfig glyphs;
    std::mutex share_mutex;  // shared
    // Live definitions by share key; an entry is dropped by its definition's destructor, and a
    // lookup takes a reference only while the count has not reached 0.
    std::map<std::string, MovieDef*> shared;
};

// Drops the definition's share entry, if it is still the one under its key.
void forget_shared(LoaderCore& core, const std::string& key, const MovieDef* movie);

}  // namespace uikit::loader_detail

namespace uikit::movie_detail {

// An image of a movie: its source, null when it draws nothing.
class ImageResource final : public Resource {
public:
    explicit ImageResource(Ref<ImageSource> source) : source_(std::move(source)) {}
    ImageSource* image() override { return source_.get(); }

private:
    Ref<ImageSource> source_;
};

// False with the reason when the file is neither PNG nor JPEG, or its decoder is missing.
bool has_decoder(std::string_view bytes, const PngDecoder* png, const JpegDecoder* jpeg, std::string& error);
// Decodes an image file with the decoder its first bytes call for; false with the reason.
bool decode_image_file(std::string_view bytes, PngDecoder* png, JpegDecoder* jpeg, DecodedImage& out,
                       std::string& error);
// An image whose file is decoded (and halved to max_side) when it is first used; it draws
// nothing when the file cannot be decoded.
Ref<ImageSource> make_lazy_image(std::string bytes, Ref<PngDecoder> png, Ref<JpegDecoder> jpeg, int max_side);

struct DefContents {
    std::string path;
    gfx::MovieModel model;
    std::vector<MovieFont> fonts;            // as model.fonts, with the files found
    std::vector<Ref<ImageResource>> images;  // as model.images; empty for a fonts-only load
    std::vector<Ref<MovieDef>> imports;      // as model.imports; null: an empty clip
    loader_detail::SlotTable slots;          // the snapshot the movie was loaded with
    std::shared_ptr<loader_detail::LoaderCore> loader;
    std::string share_key;  // empty when the definition is not in the cache
};

}  // namespace uikit::movie_detail
