// Stage services over animation objects: each stage object is an AnimObj whose hook hands its
// registration, pre-draw, draw-method choice and draw matrix to the stage's callbacks through a
// view of the object.
#include "game/stage_objects.h"

#include "battle/stage/bg_object.h"
#include "fighter/objects/anim_obj.h"
#include "fighter/objects/anim_obj_bank.h"
#include "fighter/player_port.h"

namespace application {
namespace {

// The stage's view of one animation object; empty once the object is gone.
class StageObjectView final : public BgObject {
public:
    // Keeps only a reference to the callbacks; the hook that contains this view holds the counted
    // pointer behind it.
    explicit StageObjectView(BgObjectCallbacks& callbacks) : callbacks_(callbacks) {}

    void Attach(AnimObj* object) { object_ = object; }
    AnimObj* Object() const { return object_; }

    // An object asked to end already counts as dead here, even while it is still attached and its
    // other accessors still answer from it.
    bool IsDead() const override { return !object_ || (object_->FlagsB() & kAnimEndRequested); }
    bool IsSleeping() const override { return object_ && (object_->FlagsA() & kAnimSleeping); }
    void SetSleeping(bool sleeping) override {
        if (object_) object_->SetFlagsA(kAnimSleeping, sleeping);
    }
    void PostEvent(int32_t eventId) override {
        if (object_) object_->PostEvent(eventId);
    }
    void SetRate(int32_t rate) override {
        if (object_) object_->SetRate(rate);
    }
    // With no object attached the view reports the normal rate, so a caller reading it gets a
    // neutral value instead of zero.
    int32_t Rate() const override { return object_ ? object_->Rate() : AnimObj::kNormalRate; }
    // The object's vertical scale is its own business: only the mirroring is taken.
    void Place(const vorlin::Vec3& position, bool mirrored, bool /*flipped*/) override {
        if (!object_) return;
        object_->SetPosition(position);
        object_->SetMirror(mirrored);
    }
    vorlin::Vec3 Position() const override { return object_ ? object_->Position() : vorlin::Vec3{0, 0, 0}; }
    vorlin::Vec3 Velocity() const override { return object_ ? object_->Velocity() : vorlin::Vec3{0, 0, 0}; }
    // Facing is read from the sign of the horizontal scale: -1.5 gives -1, while 1.5, 0 or no
    // object gives 1.
    float FacingSign() const override { return object_ && object_->Scale().x < 0 ? -1.0f : 1.0f; }
    float HueShift() const override { return object_ ? object_->Property(kPropHue) : 0.0f; }
    void SetProjection(vorlin::VrRefCountablePtr<SceneShaderMatrix> projection) override {
        if (object_) object_->SetView(std::move(projection));
    }
    BgObjectCallbacks& Callbacks() const override { return callbacks_; }

private:
    BgObjectCallbacks& callbacks_;
    // Not owned. It is set while the object is registered and null before and after, which is why
    // each accessor tests it first.
    AnimObj* object_ = nullptr;
};

// The hook of a stage object: it forwards to the stage's callbacks and makes no children.
class StageObjectHook final : public AnimObjHook {
public:
    explicit StageObjectHook(BgObjectCallbacksPtr callbacks) : callbacks_(std::move(callbacks)), view_(*callbacks_) {}

    // The view is attached before the callback runs, so the stage can already place or configure
    // the object through it during registration.
    void OnRegister(AnimObj& object) override {
        view_.Attach(&object);
        callbacks_->OnRegister(view_);
    }
    // From here on the view answers with its defaults and ignores setters, so a stage still
    // holding it does not reach the departed object.
    void OnUnregister(AnimObj&) override { view_.Attach(nullptr); }
    void OnBeforeDraw(AnimObj&) override { callbacks_->OnBeforeDraw(view_); }
    // The stage chooses from the view alone; the draw arguments are not passed on, and the last
    // one, a reference, is left as it came.
    DrawMethodPtr SelectDrawMethod(AnimObj&, int32_t, uint32_t, uint32_t, int32_t&) override {
        return callbacks_->SelectDrawMethod(view_);
    }
    AnimObjHookPtr GetChildHook(AnimObj&, int32_t) override { return {}; }
    void OnWorldMatrix(AnimObj&, vorlin::Matrix4& matrix, DrawOrderTable& table) override {
        callbacks_->OnWorldMatrix(view_, matrix, table);
    }

    StageObjectView& View() { return view_; }

private:
    // Must stay declared before view_: members are initialised in declaration order, and view_
    // binds to the object this pointer holds.
    BgObjectCallbacksPtr callbacks_;
    StageObjectView view_;
};

class StageObjectSet final : public BgObjectSet {
public:
    void Update() override { list_->Update(); }
    void UpdateFacing() override { list_->UpdateFacing(); }
    void Draw(DrawOrderTable& table) override { list_->Draw(table); }
    void ForEach(const std::function<void(BgObject&)>& visit) override {
        struct Visitor final : AnimObjList::Traverser {
            explicit Visitor(const std::function<void(BgObject&)>& v) : visit(v) {}
            void Visit(AnimObj& object) override {
                // The cast gives null for an object with any other kind of hook, and such objects
                // are skipped.
                if (auto* hook = dynamic_cast<StageObjectHook*>(&object.Hook())) visit(hook->View());
            }
            // Refers to the caller's function without copying it, so the visitor is good only
            // during this one ForEach call.
            const std::function<void(BgObject&)>& visit;
        } visitor(visit);
        list_->Traverse(visitor);
    }
    AnimObjList& List() { return *list_; }

private:
    AnimObjListPtr list_ = vorlin::VrMakeRef<AnimObjList>();
};

class StageBank final : public BgObjectBank {
public:
    explicit StageBank(AnimObjBankPtr bank) : bank_(std::move(bank)) {}

    void CollectPendingLoad(FilePollableSet& set) const override { bank_->CollectPendingLoad(set); }
    // While the bank is in any state other than failed or ready, both this and IsReady are false,
    // so a waiting caller has to test both.
    bool HasFailed() const override { return bank_->GetStatus() == kLoadFailed; }
    bool IsReady() const override { return bank_->GetStatus() == kLoadReady; }
    lua_State* LuaMain() const override { return bank_->GetStatus() == kLoadReady ? bank_->LuaMain() : nullptr; }
    void AcquireTextures() override { textures_ = bank_->GetTexTable(); }
    // Stays false until AcquireTextures has been called and yielded a table; after that it follows
    // the table's fill status.
    bool AreTexturesReady() const override {
        return textures_ && textures_->GetFillStatus() == pcsdata_detail::kFillDone;
    }
    // Makes the object in a list of its own, then joins that list to the set's. Null means the
    // bank made nothing, and the set is then unchanged. The caller does not own the returned view:
    // it is part of the hook, and the local reference to the hook ends on return, so the view
    // lasts only as long as another reference keeps the hook.
    BgObject* CreateObject(BgObjectSet& set, std::string_view name, BgObjectCallbacksPtr callbacks) override {
        auto hook = vorlin::VrMakeRef<StageObjectHook>(std::move(callbacks));
        AnimObjListPtr made = bank_->CreateObject(hook, name, true);
        if (!made || made->IsEmpty()) return nullptr;
        // The cast is unchecked, so the set must be one that NewObjectSet made.
        static_cast<StageObjectSet&>(set).List().Splice(*made);
        return &hook->View();
    }

private:
    AnimObjBankPtr bank_;
    vorlin::VrRefCountablePtr<PCSTextureSet> textures_;
};

class GameStageServices final : public BgStageServices {
public:
    BgObjectBankPtr GetBank(std::string_view name, bool deferred) override {
        // Each call wraps the bank anew, so textures acquired through one wrapper do not make
        // another wrapper of the same name report them ready.
        return vorlin::VrMakeRef<StageBank>(deferred ? AnimObjBank::GetDeferred(name) : AnimObjBank::Get(name));
    }
    BgObjectSetPtr NewObjectSet() override { return vorlin::VrMakeRef<StageObjectSet>(); }
    int32_t FighterOfSide(int side) const override { return PlayerPort::Instance().Controller(side).FighterId(); }
};

}  // namespace

void InstallStageServices() {
    // A function-local static is built on the first call and lasts until the program exits, so the
    // installed pointer stays valid and a repeated call installs the same object.
    static GameStageServices services;
    BgStageServices::Install(&services);
}

}  // namespace application
