// The UI kit's URL builder, in its first, neutral form: the kit's default rule.
#pragma once

#include <string>

#include "uikit/image.h"

namespace application {

// The kit asks it for the path of every image file and imported movie a movie names (the
// loader's URL-builder slot); so far the path is the referring movie's folder followed by the
// name, as the kit would build it without a builder.
class GFX_URLBuilder final : public uikit::UrlBuilder {
public:
    void build(std::string& out, const uikit::UrlRequest& request) override;
};

}  // namespace application
