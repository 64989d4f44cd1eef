// The movie node's draw item's hold on its movie instance: a weak reference, turned into a strong
// one only while the item draws, so that the draw list never keeps a movie alive that its node
// has let go of.
#pragma once

#include "uikit/base.h"
#include "uikit/movie.h"

namespace application {

class GfxMovieWeakRef {
public:
    GfxMovieWeakRef() = default;
    explicit GfxMovieWeakRef(const uikit::Ref<uikit::Movie>& movie) : movie_(movie) {}

    // Displays the movie while it lives and answers true. Once it is gone the reference is
    // dropped and nothing is drawn, now and on every later call. Render thread.
    bool Display() {
        uikit::Ref<uikit::Movie> movie = movie_.lock();
        if (!movie) {
            movie_ = nullptr;
            return false;
        }
        movie->display();
        return true;
    }

private:
    uikit::Weak<uikit::Movie> movie_;
};

}  // namespace application
