// Sprite drawing of .pcs images (PCSTextureSet::DrawImage): each visible primitive binds the page
// textures its tiles live on and draws its four prebuilt vertices as one quad, through a ring of
// 32 small dynamic vertex buffers that the program makes at start-up.
#pragma once

namespace application {

// Makes the sprite vertex arrays before the first frame (a start-up list entry).
void DynamicVArrayStartup();

}  // namespace application
