// Movie definitions: the loaded contents of a `.gfx` file and what they answer.
#include "movie_def_local.h"

namespace uikit {

MovieDef::MovieDef(std::unique_ptr<movie_detail::DefContents> contents) : contents_(std::move(contents)) {}

MovieDef::~MovieDef() {
    // The body runs before contents_ is destroyed, so the loader state it shares is still
    // reachable; passing `this` leaves the entry alone when another definition now holds the key.
    if (!contents_->share_key.empty()) loader_detail::forget_shared(*contents_->loader, contents_->share_key, this);
}

float MovieDef::width() const { return contents_->model.width; }
float MovieDef::height() const { return contents_->model.height; }
float MovieDef::fps() const { return contents_->model.fps; }
int MovieDef::frame_count() const { return contents_->model.root.frames; }
const std::string& MovieDef::path() const { return contents_->path; }

Ref<Resource> MovieDef::find_export(std::string_view name) const {
    for (const gfx::ExportDef& exported : contents_->model.exports) {
        if (exported.name != name) continue;
        const size_t index = static_cast<size_t>(exported.image_id);
        // A listed name without a loaded image gets a plain Resource, not the null of an unknown
        // name; after a fonts-only load images is empty, so even id 0 lands here (0 >= 0).
        if (exported.image_id < 0 || index >= contents_->images.size()) return make_ref<Resource>();
        return contents_->images[index];
    }
    return nullptr;
}

}  // namespace uikit
