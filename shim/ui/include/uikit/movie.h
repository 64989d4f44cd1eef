// Movie definitions and their instances. A definition is what `Loader::create_movie` makes of a
// `.gfx` file: immutable once loaded and usable on any thread, it keeps its parsed movie, its
// fonts, its images, the movies it imports and the loader's slots as they were when it was
// loaded. An instance (`Movie`) plays a definition: its display tree, its timelines and its own
// script state, advanced, called into and displayed by one thread at a time.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "uikit/base.h"
#include "uikit/geom.h"
#include "uikit/image.h"
#include "uikit/value.h"

namespace uikit {

namespace movie_detail {
struct DefContents;
struct MovieInstance;
}  // namespace movie_detail

enum class Slot : uint32_t;  // loader.h
class Movie;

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

    // A new instance of the movie; with init_first_frame its first frame is built now, else at
    // its first advance. Null when the kit heap is exhausted.
    Ref<Movie> create_instance(bool init_first_frame) const;

    // The loaded contents, for the kit's own use.
    const movie_detail::DefContents& contents() const { return *contents_; }

private:
    std::unique_ptr<movie_detail::DefContents> contents_;
};

// The program's answer to a movie's external calls (`ext.call` in its script; slot 9, set on
// instances only). Called on the instance's thread inside an advance or invoke; it may call back
// into the movie, and answers through `movie.set_call_result`.
class ExternalHandler : public Object {
public:
    virtual void call(Movie& movie, const char* method, const Value* args, unsigned count) = 0;
};

// A playing instance of a movie. One thread at a time (the render thread in the game).
class Movie : public Object {
public:
    explicit Movie(std::unique_ptr<movie_detail::MovieInstance> instance);
    ~Movie() override;

    const MovieDef& definition() const;

    // The background is the stage colour with this alpha, clamped to 0..1; 0 draws none.
    void set_background_alpha(float alpha);
    // Stored and handed to the renderer's begin_display.
    void set_viewport(const Viewport& viewport);
    // Overrides the definition's slot for this instance (null empties it); false, with
    // nothing changed, when the object does not fit the slot. `ext_call` exists only here.
    bool set_slot(Slot slot, Ref<Object> object);

    // Builds the first frame if that is not done yet, then steps whole frames for the time
    // given, at most 1 + max_catchup of them; the rest is dropped.
    void advance(float seconds, int max_catchup);
    // True when the root timeline wrapped past its last frame during the last advance.
    bool has_looped() const;
    // The root's frame, zero-based.
    int frame() const;
    // Enters the root frame (clamped to the root's frames): keys, `stop`, `on`. Play or stop is
    // left as it was.
    void goto_frame(int frame);

    // Dotted paths walked from the script's globals.
    bool is_available(const char* path);
    // Calls the function at the path with the arguments; false when it is not a function or
    // fails. `result` may be null; a string result stays valid until the next call into the
    // movie.
    bool invoke(const char* path, Value* result, const Value* args, unsigned count);
    bool get_var(const char* path, Value& out);
    bool set_var(const char* path, const Value& value);
    // The result of the external call being answered; the movie copies what it needs.
    void set_call_result(const Value& value);

    // Draws the movie through the render slot's renderer: nothing without one, or before the
    // first frame is built.
    void display();

    // The instance's insides, for the kit's own use.
    movie_detail::MovieInstance& instance() { return *instance_; }

private:
    std::unique_ptr<movie_detail::MovieInstance> instance_;
};

}  // namespace uikit
