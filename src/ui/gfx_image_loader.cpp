// The UI kit's image loader: installed exports first, then the table of named pictures.
#include "ui/gfx_image_loader.h"

#include <cstring>
#include <string_view>

#include "ui/gimage_info_named_rt.h"

namespace application {
namespace {

constexpr const char* kSchemeEnd = "://";

// The image names that show a render target, searched in this order.
constexpr struct {
    // Compared whole and case-sensitively with the name after the scheme. Several images may share
    // one target: select_dot_01, order_dot_1_01 and customize_dot all show gfx_ui_dot1_1_dst.
    std::string_view image;
    const char* renderTarget;
} kNamedImages[] = {
    {"select_dot_01", "gfx_ui_dot1_1_dst"},  {"select_dot_02", "gfx_ui_dot2_1_dst"},
    {"order_dot_1_01", "gfx_ui_dot1_1_dst"}, {"order_dot_1_02", "gfx_ui_dot1_2_dst"},
    {"order_dot_1_03", "gfx_ui_dot1_3_dst"}, {"order_dot_2_01", "gfx_ui_dot2_1_dst"},
    {"order_dot_2_02", "gfx_ui_dot2_2_dst"}, {"order_dot_2_03", "gfx_ui_dot2_3_dst"},
    {"customize_dot", "gfx_ui_dot1_1_dst"},  {"customize_dot_f", "gfx_ui_dot1_2_dst"},
};

// Constant-initialised, so the slot exists before any dynamic initialiser runs.
constinit vorlin::InstallSlot<ExportedImages> installedExports;

}  // namespace

ExportedImages::~ExportedImages() = default;

// The base class exports nothing, which sends every name on to the table in `load`.
uikit::Ref<uikit::ImageSource> ExportedImages::Find(std::string_view) { return nullptr; }

vorlin::InstallSlot<ExportedImages>& ExportedImages::Slot() { return installedExports; }

uikit::Ref<uikit::ImageSource> GFX_ImageLoader::load(const char* url) {
    const char* schemeEnd = url ? std::strstr(url, kSchemeEnd) : nullptr;
    if (!schemeEnd) return nullptr;
    const std::string_view name = schemeEnd + std::strlen(kSchemeEnd);
    // An export hides a table row of the same name.
    if (uikit::Ref<uikit::ImageSource> exported = ExportedImages::Slot().Get().Find(name)) return exported;
    for (const auto& row : kNamedImages)
        if (row.image == name) return uikit::make_ref<GImageInfoNamedRt>(row.renderTarget);
    return nullptr;
}

}  // namespace application
