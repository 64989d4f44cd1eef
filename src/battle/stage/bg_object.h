// What a stage background needs from the layers above it: its animated objects (made from object
// banks, stepped and drawn in sets), the owner setting that chooses the cheap or the full
// background, and the fighters the players' controllers hold. The battle side owns these
// interfaces; the game installs the real ones. Until then the neutral services answer banks that
// are ready at once and make no objects, the full background and no fighters.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "assets/file_loaders.h"
#include "base/math_util.h"
#include "base/ref_countable.h"
#include "scene/draw_method.h"
#include "scene/draw_order_table.h"
#include "scene/shader_param.h"

struct lua_State;

namespace application {

class BgObjectCallbacks;
using BgObjectCallbacksPtr = vorlin::VrRefCountablePtr<BgObjectCallbacks>;

// One animated object of a stage, as the stage sees it.
class BgObject {
public:
    virtual ~BgObject() = default;

    // Asked to end (it goes at its next step).
    virtual bool IsDead() const = 0;
    virtual bool IsSleeping() const = 0;
    // A sleeping object neither steps nor draws.
    virtual void SetSleeping(bool sleeping) = 0;
    virtual void PostEvent(int32_t eventId) = 0;
    // The animation rate, 16.16 fixed point (0x10000 normal).
    virtual void SetRate(int32_t rate) = 0;
    virtual int32_t Rate() const = 0;
    // Places the object at its start: position, mirrored horizontally, flipped vertically.
    virtual void Place(const vorlin::Vec3& position, bool mirrored, bool flipped) = 0;
    virtual vorlin::Vec3 Position() const = 0;
    virtual vorlin::Vec3 Velocity() const = 0;
    // -1 while mirrored, else 1.
    virtual float FacingSign() const = 0;
    // The hue shift of its colour parameters, in degrees.
    virtual float HueShift() const = 0;
    // The matrix block the object is projected with.
    virtual void SetProjection(vorlin::VrRefCountablePtr<SceneShaderMatrix> projection) = 0;
    virtual BgObjectCallbacks& Callbacks() const = 0;
};

// The stage's side of one object: told of its registration, its pre-draw and its draw matrix,
// and asked for its draw method.
class BgObjectCallbacks : public vorlin::VrRefCountable<BgObjectCallbacks, vorlin::VrPlainInt> {
public:
    virtual void OnRegister(BgObject& object) = 0;
    virtual void OnBeforeDraw(BgObject& object) = 0;
    virtual DrawMethodPtr SelectDrawMethod(BgObject& object) = 0;
    virtual void OnWorldMatrix(BgObject& object, const vorlin::Matrix4& matrix, DrawOrderTable& table) = 0;
};

// A set of objects that its node steps and draws once per frame; it owns its objects.
class BgObjectSet : public vorlin::VrRefCountable<BgObjectSet, vorlin::VrPlainInt> {
public:
    // Steps every object; objects that end are deleted.
    virtual void Update() {}
    // Facing and movement of every object.
    virtual void UpdateFacing() {}
    // Pre-draw of every awake object, then their draw items.
    virtual void Draw(DrawOrderTable&) {}
    // Every object in order.
    virtual void ForEach(const std::function<void(BgObject&)>&) {}
};
using BgObjectSetPtr = vorlin::VrRefCountablePtr<BgObjectSet>;

// An object bank: the script and sprites of a stage's objects (or of other objects the stage
// preloads).
class BgObjectBank : public vorlin::VrRefCountable<BgObjectBank, vorlin::VrPlainInt> {
public:
    // Adds the bank's load to the set; a failed bank marks the set failed.
    virtual void CollectPendingLoad(FilePollableSet&) const {}
    virtual bool HasFailed() const { return false; }
    // Loaded and compiled: objects can be made.
    virtual bool IsReady() const { return true; }
    // The bank's own Lua state once it is ready, else null.
    virtual lua_State* LuaMain() const { return nullptr; }
    // Takes the bank's texture table (made now when nobody holds it).
    virtual void AcquireTextures() {}
    // Whether the table taken is there and filled.
    virtual bool AreTexturesReady() const { return true; }
    // A new object of the name at the end of the set, made with the callbacks and with sound;
    // null when the bank has none.
    virtual BgObject* CreateObject(BgObjectSet&, std::string_view /*name*/, BgObjectCallbacksPtr) { return nullptr; }
};
using BgObjectBankPtr = vorlin::VrRefCountablePtr<BgObjectBank>;

class BgStageServices {
public:
    virtual ~BgStageServices() = default;

    static BgStageServices& Instance();
    // Null goes back to the neutral services; the object must outlive its use.
    static void Install(BgStageServices* services);

    // The shared bank of the name; deferred: its textures are made on first use.
    virtual BgObjectBankPtr GetBank(std::string_view name, bool deferred);
    virtual BgObjectSetPtr NewObjectSet();
    // Owner setting "BGRenderMethod": 0 the cheap background (first panel only, no objects).
    virtual int32_t BgRenderMethod() const { return 1; }
    // The fighter id that side 0's or side 1's controller holds; -1 when there is none.
    virtual int32_t FighterOfSide(int /*side*/) const { return -1; }
};

}  // namespace application
