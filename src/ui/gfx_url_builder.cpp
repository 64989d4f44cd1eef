// The UI kit's URL builder, in its first, neutral form: the kit's default rule.
#include "ui/gfx_url_builder.h"

namespace application {

void GFX_URLBuilder::build(std::string& out, const uikit::UrlRequest& request) { default_build(out, request); }

}  // namespace application
