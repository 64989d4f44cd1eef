// The writer's manifest: a small text file that declares a container's textures and images.
//
//   # a comment
//   texture NAME FORMAT STORAGE SIDE TILES   FORMAT L8, DXT1, DXT3 or DXT5; STORAGE zip or raw;
//                                            SIDE texels a page side; TILES tiles a page side
//   page TEXTURE FILE.png                    a whole page from an image of SIDE x SIDE pixels
//   sprite TEXTURE FILE.png [X Y]            cuts the image into tiles of the texture, packs the
//                                            tiles that are not empty into its pages and adds a
//                                            NORMAL image of one primitive a tile; X Y place the
//                                            image's top-left corner (y grows downwards)
//   image KIND                               starts an image of primitives given one by one
//   prim X Y W H TEXTURE TILE [TEXTURE2 TILE2]   the second texture only in DBLPLT and MAPPLT images
//
// L8 textures take paletted images (their indices are stored; every image of one texture must
// carry the same palette) or grey images (their levels are stored); DXT textures take any image.
// An empty tile is one whose texels are all 0 (L8) or all transparent (DXT). Files are found
// beside the manifest.
#pragma once

#include <string>

#include "pcs/pcs_writer.h"

namespace application::pcs_tools {

// Reads the manifest and the images it names into a container description. Answers false with
// "FILE:LINE: reason" on the first error.
bool BuildFromManifest(const std::string& manifestPath, ContainerSpec& container, std::string& error);

}  // namespace application::pcs_tools
