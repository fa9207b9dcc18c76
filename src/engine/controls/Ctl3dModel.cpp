/*
 * Holds two frame procedures: a view that renders an animated model with its own camera and light
 * in the cache-draw message, and a frame whose content is one graphics model. The Ctl3dModel
 * functions pack their arguments into messages, which OnControl turns into changes of
 * Ctl3dModelState; OnCacheDraw later draws from that state and needs both a model and a light. The
 * drag model has no state object, as the frame's data word is itself the handle it owns. Several
 * messages carry pointers to the sender's locals, so they must be handled before FrameSendMessage
 * returns.
 */
#include "engine/controls/Ctl3dModel.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "engine/controls/CtlInstance.h"
#include "frames/FrApi.h"
#include "frames/FrCache.h"
#include "frames/FrContent.h"
#include "frames/FrGraphics.h"
#include "frames/FrMouse.h"
#include "graphics/core/GrDev.h"
#include "graphics/core/GrModel.h"
#include "graphics/core/GrTrans.h"
#include "graphics/material/GrLight.h"
#include "models/MdlBuild.h"
#include "models/MdlSeq.h"
#include "models/ModelApi.h"

namespace ICtl3dModel {

constexpr u32 kModelFlags = 50;
constexpr float kFieldOfView = 0.5236f;  // 30 degrees
constexpr float kDistance = 1000.0f;
constexpr u32 kClearFlags = 2;

// What the last draw could not do, so a view left without its model or
// light logs once rather than every frame.
enum : u32 {
    WARN_NO_MODEL = 1,
    WARN_NO_LIGHT = 2,
    WARN_NO_PARTS = 4,
};

// Owns the light, zone and model handles until they are replaced or the state is destroyed. parts
// is rebuilt by each draw that gets past Ready.
struct Ctl3dModelState {
    u32 frameId;
    float eye[3];
    float target[3];
    HGrLight light;
    HGrLightZone lightZone;
    HModel model;
    ModelRenderList parts;
    u32 warned;

    ~Ctl3dModelState() {
        HandleClose(light);
        HandleClose(lightZone);
        HandleClose(model);
    }

    void OnAttach(const FrMsgInfo*, uintptr_t) { FrameEnableCacheDraw(frameId, 1); }

    // Replaces the light rather than changing it. With both intensities 0 the view is left without
    // one, and Ready then refuses to draw; the old zone stays until the next light or the
    // destructor.
    void SetLight(const Ctl3dModelLight& r) {
        HandleClose(light);
        light = nullptr;
        // A new setting earns a new log line if the light is still missing at the next draw.
        warned &= ~WARN_NO_LIGHT;
        if (r.mainIntensity == 0 && r.secondIntensity == 0) return;
        HandleClose(lightZone);
        lightZone = GrLightZoneCreate(0);
        light = GrLightCreateInZone(lightZone, GR_LIGHT_DIRECTIONAL, r.mainColor, r.mainIntensity);
        GrLightSetDirection(light, {r.direction[0], r.direction[1], r.direction[2]}, 0);
        // One light carries both colours: the main one is given at creation, the second here.
        GrLightSetColor(light, r.secondColor, r.secondIntensity);
        // On only while the model is drawn.
        GrLightDisable(light);
    }

    void SetModel(const char16_t* name) {
        HandleClose(model);
        model = nullptr;
        parts.clear();
        warned &= ~(WARN_NO_MODEL | WARN_NO_PARTS);
        static const float kOrigin[3] = {0, 0, 0};
        model = ModelCreate(name, kOrigin, kModelFlags, nullptr);
        // The trial render below starts from an identity model transform, so nothing left on that
        // matrix gets into the parts.
        GrTransIdentity(GR_TRANS_MODEL);
        // Rendered once at time 0, so a model without parts is logged when it is set rather than
        // at its first draw.
        ModelRender(model, &parts, 0, 0);
        // A model file without geometry draws nothing; it is no reason to stop.
        if (parts.empty())
            LogPrintA(1, "Ctl3dModel: the model produced no parts");
        else
            GrModelSetTransform(parts[0], 0);
    }

    // Returns false so that Ready can pass the result straight on. With warned at 0, a missing
    // model logs and sets bit 1; the following draws find the bit set and stay silent until
    // SetModel clears it.
    bool Warn(u32 what, const char* text) {
        if (!(warned & what)) LogPrintA(1, "Ctl3dModel: frame %u draws nothing: %s", frameId, text);
        warned |= what;
        return false;
    }

    bool Ready() {
        if (!model) return Warn(WARN_NO_MODEL, "no model");
        if (!light) return Warn(WARN_NO_LIGHT, "no light");
        return true;
    }

    void OnCacheDraw(const FrMsgInfo*, uintptr_t wparam, uintptr_t) {
        if (!Ready()) return;
        const float seconds = reinterpret_cast<const FrCacheDrawMsg*>(wparam)->seconds;
        // Emptied first so the test below judges this draw's parts and not those of the last.
        parts.clear();
        ModelRender(model, &parts, seconds, 0);
        if (parts.empty()) {
            Warn(WARN_NO_PARTS, "the model has no parts");
            return;
        }
        warned &= ~WARN_NO_PARTS;
        const FrGraphicsServices& gr = FrGr();
        // Both matrices are saved here and restored at the end. The early returns lie above this
        // point, so pushes and pops stay paired; a return added further down would have to pop
        // them.
        GrTransPush(GR_TRANS_PROJECTION);
        GrTransPush(GR_TRANS_VIEW);
        GrTransIdentity(GR_TRANS_PROJECTION);
        GrTransIdentity(GR_TRANS_VIEW);
        // Up is negative z, so a point with a smaller z appears higher in the picture.
        static const float kUp[3] = {0, 0, -1};
        GrTransLookAt(GR_TRANS_VIEW, eye, target, kUp);
        FrameSetPerspective(frameId, kFieldOfView, kDistance);
        const u32 count = u32(parts.size());
        // The parts take their view after the camera matrices have been set, and the light zone
        // that SetLight made for this frame's light.
        gr.GrModelsSetView(count, parts.data());
        GrModelsSetLightZone(count, parts.data(), lightZone);
        static const u32 kBlack = 0;
        gr.GrDeviceClear(nullptr, kClearFlags, &kBlack);
        GrLightEnable(light);
        // The model is drawn with its own fog settings, all zero; the pop after rendering brings
        // back the fog that was in force.
        GrDevicePushFog(nullptr);
        GrDeviceSetFog(nullptr, &kBlack, 0, 0);
        GrDeviceSetHaze(nullptr, 0, 0);
        gr.GrDeviceRender(nullptr, count, parts.data(), 0);
        GrLightDisable(light);
        GrDevicePopFog(nullptr);
        GrTransPop(GR_TRANS_PROJECTION, 1);
        GrTransPop(GR_TRANS_VIEW, 1);
    }

    void OnControl(const FrMsgInfo* info, uintptr_t wparam, uintptr_t) {
        // The pointer is read as floats by the eye and target cases alone; the others cast wparam
        // to their own type.
        const float* p = reinterpret_cast<const float*>(wparam);
        switch (info->code) {
            case CTL_3DMODEL_MSG_SET_EYE: eye[0] = p[0], eye[1] = p[1], eye[2] = p[2]; break;
            case CTL_3DMODEL_MSG_SET_TARGET: target[0] = p[0], target[1] = p[1], target[2] = p[2]; break;
            case CTL_3DMODEL_MSG_SET_LIGHT: SetLight(*reinterpret_cast<const Ctl3dModelLight*>(wparam)); break;
            case CTL_3DMODEL_MSG_SET_MODEL: SetModel(reinterpret_cast<const char16_t*>(wparam)); break;
            case CTL_3DMODEL_MSG_PLAY: {
                const auto* m = reinterpret_cast<const Ctl3dModelPlayMsg*>(wparam);
                // Without a model the request is dropped, not kept for later, so a sequence has to
                // be played after the model is set.
                if (model) ModelPlaySequence(model, m->sequence, m->flags);
                break;
            }
            default: break;
        }
    }
};

}  // namespace ICtl3dModel

using namespace ICtl3dModel;

u32 Ctl3dModelProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return CtlInstance<Ctl3dModelState>::Proc(info, wparam, lparam);
}

void Ctl3dModelSetEye(u32 frame, const float* point) {
    FrameSendMessage(frame, CTL_3DMODEL_MSG_SET_EYE, reinterpret_cast<uintptr_t>(point), 0);
}

void Ctl3dModelSetTarget(u32 frame, const float* point) {
    FrameSendMessage(frame, CTL_3DMODEL_MSG_SET_TARGET, reinterpret_cast<uintptr_t>(point), 0);
}

void Ctl3dModelSetLight(u32 frame, const float* direction, const u8* mainColor, float mainIntensity,
                        const u8* secondColor, float secondIntensity) {
    Ctl3dModelLight r{};
    // Copies four bytes of each colour, so both arrays need four even though the light does not
    // read the last.
    for (u32 i = 0; i < 4; ++i) r.secondColor[i] = secondColor[i], r.mainColor[i] = mainColor[i];
    r.secondIntensity = secondIntensity;
    r.mainIntensity = mainIntensity;
    for (u32 i = 0; i < 3; ++i) r.direction[i] = direction[i];
    FrameSendMessage(frame, CTL_3DMODEL_MSG_SET_LIGHT, reinterpret_cast<uintptr_t>(&r), 0);
}

void Ctl3dModelSetModel(u32 frame, const char16_t* name) {
    FrameSendMessage(frame, CTL_3DMODEL_MSG_SET_MODEL, reinterpret_cast<uintptr_t>(name), 0);
}

void Ctl3dModelPlay(u32 frame, u32 sequence, u32 flags) {
    // The initialiser follows the struct's field order, flags first, which is the reverse of this
    // function's parameters.
    const Ctl3dModelPlayMsg m{flags, sequence};
    FrameSendMessage(frame, CTL_3DMODEL_MSG_PLAY, reinterpret_cast<uintptr_t>(&m), 0);
}

// --- The drag model ---

namespace ICtlDragModel {

// Used as a layer number when content is added and as bit 1 << 4 = 16 when a paint's layers are
// tested.
constexpr u32 kLayer = 4;
constexpr u32 MSG_SET_MODEL = 64;

}  // namespace ICtlDragModel

u32 CtlDragModelProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t) {
    using namespace ICtlDragModel;
    // The data word holds the frame's own reference to the model.
    switch (info->code) {
        case FrMsgAttach: {
            FrameSetMouseFlags(info->frameId, 0, ~0u);
            // At attach wparam points to the creation parameter, not to a model. A null pointer
            // and a zero parameter both mean no model.
            const auto model = reinterpret_cast<HHandle>(wparam ? *reinterpret_cast<const uintptr_t*>(wparam) : 0);
            *info->data = reinterpret_cast<uintptr_t>(model ? HandleDuplicate(model) : nullptr);
            break;
        }
        case FrMsgPaint: {
            const auto model = reinterpret_cast<HHandle>(*info->data);
            // The model goes on layer 4, so only a paint that rebuilds layer 4 may add it.
            if (model && (reinterpret_cast<const FrPaintInfo*>(wparam)->layers & (1u << kLayer)))
                FrameAddContent(info->frameId, 1, &model, kLayer);
            break;
        }
        // Gives back the reference taken at attach or by the last MSG_SET_MODEL.
        case FrMsgDetach:
            HandleClose(reinterpret_cast<HHandle>(*info->data));
            *info->data = 0;
            break;
        case MSG_SET_MODEL: {
            KV_ASSERTM(info->flags & FR_HANDLER_ATTACHED, "CtlDragModel: no state");
            // The old reference goes before the new one is taken. If the same model is set again,
            // the sender's own reference has to keep it alive in between.
            HandleClose(reinterpret_cast<HHandle>(*info->data));
            const HHandle model = wparam ? *reinterpret_cast<const HHandle*>(wparam) : nullptr;
            *info->data = reinterpret_cast<uintptr_t>(model ? HandleDuplicate(model) : nullptr);
            // Drops the picture of the old model; the next paint of the layer adds the new one, or
            // nothing for null.
            FrameClearContent(info->frameId);
            break;
        }
        default: break;
    }
    return 0;
}

void CtlDragModelSetModel(u32 frame, HHandle model) {
    // Sends the address of the handle because the procedure reads the model through wparam, as it
    // does at attach.
    FrameSendMessage(frame, ICtlDragModel::MSG_SET_MODEL, reinterpret_cast<uintptr_t>(&model), 0);
}
