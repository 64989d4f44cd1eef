// Movie definitions: what `Loader::create_movie` makes of a `.gfx` file. A definition is
// immutable once loaded and may be used on any thread; it keeps its parsed movie, its fonts, its
// images, the movies it imports and the loader's slots as they were when it was loaded.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "uikit/base.h"
#include "uikit/image.h"

namespace uikit {

namespace movie_detail {
struct DefContents;
}

// Something a movie exports by name. So far only images.
class Resource : public Object {
public:
    // The image, or null when the resource is none or the image could not be loaded.
    virtual ImageSource* image() { return nullptr; }
};

// A loaded movie.
class MovieDef : public Object {
public:
    explicit MovieDef(std::unique_ptr<movie_detail::DefContents> contents);
    ~MovieDef() override;

    // The stage size and frame rate.
    float width() const;
    float height() const;
    float fps() const;
    // Frames of the root timeline.
    int frame_count() const;
    // The path the movie was loaded from, as given.
    const std::string& path() const;
    // The resource exported under the name, or null.
    Ref<Resource> find_export(std::string_view name) const;

    // The loaded contents, for the kit's own use.
    const movie_detail::DefContents& contents() const { return *contents_; }

private:
    std::unique_ptr<movie_detail::DefContents> contents_;
};

}  // namespace uikit
