// A fighter's figure as its manifest declares it: a skeleton of bones dressed in shapes, named
// poses that set the bones' directions, the frames made from the poses, the effect sprites drawn
// beside them and the colour sets of its palettes.
//
//   # a comment
//   bank NAME                         the object bank written ("fighter/00")
//   fighter ID                        the fighter id its palettes are named by (-1: no palettes)
//   canvas W H X Y                    a frame's size in pixels and its ground point (from the top left)
//   slots NAME...                     the colour slots, in palette order
//   colour N SLOT=RRGGBB...           colour set N (0 to 9) of the palettes
//   bone NAME PARENT LENGTH [DEGREES] a bone starting where PARENT ends ("-": the root, at the hip),
//                                     pointing DEGREES in a pose that does not set it
//   shape BONE capsule R0 R1 SLOT LAYER   a limb: a rounded segment along the bone, radius R0 to R1
//   shape BONE circle R SLOT LAYER        a ball at the bone's end
//   pose NAME [from=POSE] [root=X,Y] [BONE=DEGREES]...   bone directions (0 forward, 90 up); the
//                                     root is the hip above the ground point; without a root the
//                                     figure stands on the ground point with its lowest part
//   include FILE                      the lines of another manifest file (shared poses)
//   body NAME                         the next fighter's body in a bank that draws several (the
//                                     menus' banks): the bones, shapes and poses so far are set
//                                     aside and the frames that follow are named NAME/FRAME
//   frame NAME POSE                   one image of the pose
//   frames NAME POSE_A POSE_B N       N images NAME1..NAMEn going from POSE_A to POSE_B
//   effect NAME KIND SIZE INNER OUTER [COUNT]   a full-colour sprite: KIND orb, burst, ring or dust
//   script FILE                       a script appended to the generated bank script, in order
//
// Lengths and radii are 0 to 4096 pixels, roots and ground points lie within 4096 pixels, angles
// within ten turns either way; includes nest at most 4 deep and a manifest makes at most 256 in
// all. A number outside these, or one that is no finite number, is an error naming its value.
//
// Layers order the shapes back to front; shapes of a layer below 2 take the slot's shadow colour
// as their base, which sets the far limbs back.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace application::sprite_gen {

struct Bone {
    std::string name;
    int parent = -1;  // index of the parent bone, -1 for the root
    float length = 0;
    float degrees = 0;  // the direction in poses that do not set one
};

enum class ShapeKind { kCapsule, kCircle };

struct Shape {
    int bone = 0;
    ShapeKind kind = ShapeKind::kCapsule;
    float r0 = 0;
    float r1 = 0;
    int slot = 0;
    int layer = 0;
};

struct Pose {
    float rootX = 0;
    float rootY = 0;
    bool grounded = true;  // rootY is found by standing the figure on the ground point
    std::vector<float> degrees;  // one direction a bone
};

// The bones and the shapes over them of one fighter's body.
struct Body {
    std::vector<Bone> bones;
    std::vector<Shape> shapes;
};

struct Frame {
    std::string name;
    Pose pose;
    int body = -1;  // index into Figure::bodies; -1: the figure's own bones and shapes
};

enum class EffectKind { kOrb, kBurst, kRing, kDust };

struct Effect {
    std::string name;
    EffectKind kind = EffectKind::kOrb;
    int size = 0;  // radius in pixels
    uint32_t inner = 0;  // RRGGBB
    uint32_t outer = 0;
    int count = 8;  // spikes of a burst, puffs of a dust cloud
};

struct Figure {
    std::string bank;
    int fighter = -1;
    int width = 0;
    int height = 0;
    int groundX = 0;
    int groundY = 0;
    std::vector<std::string> slots;
    std::map<int, std::vector<uint32_t>> colours;  // colour set -> RRGGBB by slot
    std::vector<Bone> bones;  // the body being declared (the only one without a body line)
    std::vector<Shape> shapes;
    std::map<std::string, Pose> poses;
    std::vector<Body> bodies;  // bodies set aside by body lines, the last one included at the end
    std::string framePrefix;   // "NAME/" after a body line
    std::vector<Frame> frames;
    std::vector<Effect> effects;
    std::vector<std::string> scripts;  // paths beside the manifest
};

// The figure that draws the frame: the figure itself, or a copy wearing the frame's body.
Figure FigureOfFrame(const Figure& figure, const Frame& frame);

// Reads a manifest. Answers false with "FILE:LINE: reason" on the first error.
bool ReadFigure(const std::string& path, Figure& figure, std::string& error);

}  // namespace application::sprite_gen
