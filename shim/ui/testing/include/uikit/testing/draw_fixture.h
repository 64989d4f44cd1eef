// The display fixture shared by the kit's drawing tests and the program's renderer tests: a
// movie with every kind of drawn object, and an image loader that answers one small image.
#pragma once

#include <cstdint>
#include <utility>

#include "uikit/image.h"
#include "uikit/loader.h"

namespace uikit::testing {

// A rounded card, an image, a gradient, an outlined text, a panel masked twice (a clip inside a
// masked clip with a mask of its own), an `add` square and a `screen` square, on a 320 x 240
// stage.
inline constexpr const char* kDrawMovie = R"(gfx 1
stage 320 240 bg #203040
image pic url "test://pic"
symbol Inner
  rect box 0 0 10 10
  ellipse dot 5 5 4 4 fill #FFFF00
  mask box
end
symbol Panel
  rect window 0 0 50 50
  use inner Inner 2 2
  mask window
end
root
  rect card 10 20 100 50 fill #3060C0 line #FFFFFF radius 8
  bitmap photo pic 120 20
  gradient fade 0 100 64 16 #FF0000 #0000FF
  text title 10 150 200 30 font "DejaVu Sans" size 16 color #FFFFFF outline 1 #000000 "Hi"
  use panel Panel 200 100
  rect glow 0 0 20 20 fill #FF0000 blend add
  rect soft 0 0 20 20 fill #00FF00 alpha 0.5 blend screen
end
)";

// A 2x2 RGBA image (bytes 0x10 to 0x1F) for every url.
class DrawImageLoader final : public ImageLoader {
public:
    Ref<ImageSource> load(const char*) override {
        DecodedImage image{ImageFormat::rgba32, 2, 2, {}};
        for (uint8_t i = 0; i < 16; ++i) image.pixels.push_back(static_cast<uint8_t>(0x10 + i));
        return make_ref<ImageSourceBase>(std::move(image));
    }
};

}  // namespace uikit::testing
