/*
 * Shows a card for each sex, with the live character drawn into a texture where the device allows
 * it and a fixed picture where it does not. Attach creates the targets, previews and pictures and
 * then the cards; Refresh dresses the previews from the context, and Draw renders them into the
 * targets. When the device's reset count changes, Draw makes new targets and gives the cards their
 * new materials. Targets and their materials are file-wide, while quads, pictures and previews
 * belong to a Step. A picked card sets the sex in the context.
 */
#include "ui/charcreate/CrSex.h"

#include <cmath>
#include <vector>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Handle.h"
#include "base/rtl/Log.h"
#include "base/rtl/RtlMath.h"
#include "frames/FrApi.h"
#include "frames/FrText.h"
#include "graphics/core/GrDev.h"
#include "graphics/core/GrGeoset.h"
#include "graphics/core/GrModel.h"
#include "graphics/core/GrTrans.h"
#include "graphics/material/GrMaterial.h"
#include "graphics/texture/GrTexture.h"
#include "models/ModelApi.h"
#include "text/TextApi.h"
#include "ui/UiApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/charcreate/CrArt.h"
#include "ui/charcreate/CrChapter.h"
#include "ui/charcreate/CrContext.h"
#include "ui/charcreate/CrMsg.h"
#include "ui/pregame/UiCardSelect.h"
#include "ui/pregame/UiChModel.h"
#include "ui/UiCharModel.h"

const u32 kCrSexPictures[2] = {164467, 164465};

namespace ICrSex {
constexpr u32 kTargetSize[2] = {256, 512};
constexpr u32 kCaptions[2] = {421, 420};
constexpr u32 kHeadPoint = 36543;
constexpr float kFieldOfView = 0.3126070f;
constexpr float kDepth = 1000;

// Shared by every sex step.
HHandle s_targets[2] = {};
HHandle s_targetMaterials[2] = {};
// The device's reset count for which the targets were last made; Draw compares it to notice that
// they are out of date.
u32 s_frameCount = 0;

// Each array is indexed by sex. The models and points are scratch lists that Draw clears and
// refills, kept here so that their memory is reused.
struct Step : UiCtlInstance {
    HHandle quads[2] = {};
    HHandle pictures[2] = {};
    UiChModel* previews[2] = {};
    CrContext* context = nullptr;
    ModelRenderList models;
    std::vector<Vec3> points;
    u32 targets = 0;
};

// Clearing the handles matters as much as closing them: a null target makes CardMaterial choose
// the picture, stops Draw and lets CreateTargets try again.
void ReleaseTargets() {
    for (HHandle* h : {&s_targets[0], &s_targets[1], &s_targetMaterials[0], &s_targetMaterials[1]})
        if (*h) {
            HandleClose(*h);
            *h = nullptr;
        }
}

// A material with a program must be prepared by the device; one without has
// nothing to prepare.
bool Prepared(HHandle material) {
    CRefObject* object = HandleGetObject(material, FourCC("grmt"));
    return object && (!GrMatHasProgram(object) || GrDevicePrepareMaterial(nullptr, material));
}

// A lost or refusing device is no broken invariant: the cards fall back to
// the pictures.
void CreateTargets() {
    // Ends with both targets and both materials or with none: each failure releases everything, so
    // the two cards never differ in kind.
    GrDeviceFlush(nullptr);
    for (u32 s = 0; s < 2; ++s) {
        if (s_targets[s]) continue;
        s_targets[s] = GrTextureCreateTarget(kTargetSize, 1);
        GrDeviceFlush(nullptr);
        // Binding the new target and flushing is the test that the device accepts it; creation
        // alone does not show that.
        if (s_targets[s]) GrDeviceSetRenderTarget(nullptr, s_targets[s], 0);
        if (!s_targets[s] || !GrDeviceFlush(nullptr)) {
            LogPrintA(2, "CrSex: no render target, the cards show their pictures");
            // The device goes back to its default target before the handles are closed, so it is
            // not left bound to a texture being released.
            GrDeviceSetRenderTarget(nullptr, nullptr, 1);
            ReleaseTargets();
            return;
        }
        s_targetMaterials[s] = CrMaterialCreate(s_targets[s], 0, 384, 384);
        if (!s_targetMaterials[s] || !Prepared(s_targetMaterials[s])) {
            LogPrintA(2, "CrSex: the device cannot prepare a target's material, the cards show their pictures");
            GrDeviceSetRenderTarget(nullptr, nullptr, 1);
            ReleaseTargets();
            return;
        }
    }
    GrDeviceSetRenderTarget(nullptr, nullptr, 1);
    GrDeviceFlush(nullptr);
    if (!GrDeviceApplySettings(nullptr)) {
        LogPrintA(2, "CrSex: device settings not applied, the cards show their pictures");
        ReleaseTargets();
    }
}

// The caller borrows the handle and must not close it. It can be null if neither the target nor
// the picture exists.
HHandle CardMaterial(const Step* s, u32 sex) {
    return s_targetMaterials[sex] ? s_targetMaterials[sex] : s->pictures[sex];
}

// Builds a square from -1 to 1 out of two triangles. The texture's v runs against y, so the corner
// at y = -1 has v = 1 and the picture stands upright. The caller owns the model.
HHandle CreateQuad(HHandle material) {
    // x, y, z, u, v
    const float v[4][5] = {{-1, -1, 0, 0, 1}, {1, -1, 0, 1, 1}, {-1, 1, 0, 0, 0}, {1, 1, 0, 1, 0}};
    static const u16 kIndices[6] = {0, 2, 3, 0, 3, 1};
    HHandle geoset = GrGeosetCreate(4, 257, v, 6, kIndices, 0);
    if (!geoset) return nullptr;
    HHandle model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    // Closed before the model is tested, so the geoset is not leaked when the model could not be
    // created.
    HandleClose(geoset);
    if (!model) return nullptr;
    // The quad gets an identity transform and the view current at this moment, and the pop gives
    // the caller its own model matrix back.
    GrTransPush(GR_TRANS_MODEL);
    GrTransIdentity(GR_TRANS_MODEL);
    GrModelSetTransform(model, 0);
    GrTransPop(GR_TRANS_MODEL, 1);
    GrModelsSetView(1, &model);
    return model;
}

// A dye id as the preview's colour preset (any other value: a random one).
u32 PresetOfDye(u32 dye) {
    // The first preset that matches wins.
    for (u32 i = 0; i < 8; ++i)
        if (CrContextPresetDye(i) == dye) return i;
    return 8;
}

// Gives both previews the look and outfit for the present context. With CR_OPTION_VARIANT the
// chapter is chapterIndex + 1, so index 0 gives chapter 1; otherwise it is chapterChoice, where 0
// is also taken as 1.
void Refresh(Step* s) {
    const CrContext* c = s->context;
    u32 chapter = (c->options & CR_OPTION_VARIANT) ? c->chapterIndex + 1 : c->chapterChoice;
    if (chapter == 0) chapter = 1;
    const u32 cards = FrameGetChild(s->frameId, kCrSexCards);
    for (u32 sex = 0; sex < 2; ++sex) {
        s->previews[sex]->SetAppearance(CrContextAppearanceOfSex(c, sex));
        // Slot 0's dye stands for the whole outfit.
        s->previews[sex]->SetOutfit(chapter, PresetOfDye(CrContextSlotDye(c, 0)));
        if (cards) FrameSendMessage(cards, UiCardSelectEnableCard, sex, 0);
    }
}

// Does nothing while the step is hidden or was attached without target support. The transforms,
// the render target and the viewer position are shared state, so each pass sets them up and puts
// the matrices and target back.
void Draw(Step* s, float seconds) {
    if (!FrameIsDisplayed(s->frameId) || !s->targets) return;
    const u32 frames = GrDeviceGetResetCount(nullptr);
    if (frames != s_frameCount) {
        s_frameCount = frames;
        ReleaseTargets();
        CreateTargets();
        if (const u32 cards = FrameGetChild(s->frameId, kCrSexCards))
            for (u32 sex = 0; sex < 2; ++sex) {
                // The cards were given materials that have just been released, so each must get
                // its new one, or its picture if the targets could not be made again.
                const UiCardSelectMaterial m{sex, CardMaterial(s, sex)};
                FrameSendMessage(cards, UiCardSelectSetCardMaterial, uintptr_t(&m), 0);
            }
    }
    // Without targets the cards show their pictures and there is nothing to render until the reset
    // count changes again.
    if (!s_targets[0]) return;
    for (u32 sex = 0; sex < 2; ++sex) {
        if (!s_targets[sex]) break;
        s->points.clear();
        s->previews[sex]->GetAttachPoints(kHeadPoint, &s->points, nullptr);
        const Vec3 p = s->points.empty() ? Vec3{0, 0, 0} : s->points[0];
        // The head point serves as the sign that the model has a pose: an empty list and a point
        // at the origin both count as not found.
        const bool found = p.x != 0 || p.y != 0 || p.z != 0;
        GrTransPush(GR_TRANS_PROJECTION);
        GrTransPush(GR_TRANS_VIEW);
        GrTransIdentity(GR_TRANS_VIEW);
        // The camera stands about 67 units from the head along y and looks at it almost level, 1.4
        // against 0.7 in z. Up is negative z.
        const float eye[3] = {p.x, p.y + 67.06707f, p.z + 1.401402f};
        const float target[3] = {p.x, p.y, p.z + 0.700701f};
        const float up[3] = {0, 0, -1};
        GrTransLookAt(GR_TRANS_VIEW, eye, target, up);
        GrTransIdentity(GR_TRANS_PROJECTION);
        UiViewportSetPerspective(float(kTargetSize[0]), float(kTargetSize[1]), kFieldOfView, kDepth);
        float centre[3], ray[3];
        // Read from the camera just set, so this has to follow both the view and the projection;
        // the models are then told the viewer's position and direction.
        GrTransScreenToWorld(centre, 0, 0, 0);
        GrTransScreenToRay(ray, 0, 0);
        ModelViewChanged(centre[0], centre[1], centre[2], ray[0], ray[1], ray[2]);
        GrTransPush(GR_TRANS_MODEL);
        GrTransIdentity(GR_TRANS_MODEL);
        s->models.clear();
        // Called even when the head was not found, so the preview goes on advancing; its models
        // are then dropped from the list below.
        s->previews[sex]->Update(seconds, &s->models);
        if (found && !s->models.empty()) {
            GrModelsSetView(u32(s->models.size()), s->models.data());
            UiCharModelSetLightZone(u32(s->models.size()), s->models.data());
        } else {
            s->models.clear();
        }
        // Added after the list may have been cleared, so the picture is drawn into the target even
        // without a character. It skips GrModelsSetView, having had its view set in CreateQuad.
        if (s->quads[sex]) s->models.push_back(s->quads[sex]);
        GrDeviceFlush(nullptr);
        GrDeviceSetRenderTarget(nullptr, s_targets[sex], 1);
        const u32 clear = 0;
        GrDeviceClear(nullptr, 2, &clear);
        if (!s->models.empty()) GrDeviceRender(nullptr, u32(s->models.size()), s->models.data(), 0);
        GrDeviceSetRenderTarget(nullptr, nullptr, 1);
        GrDeviceFlush(nullptr);
        // Popped in the reverse order of the pushes, so the rest of the frame is drawn with the
        // matrices it had.
        GrTransPop(GR_TRANS_MODEL, 1);
        GrTransPop(GR_TRANS_VIEW, 1);
        GrTransPop(GR_TRANS_PROJECTION, 1);
    }
}

// The order counts: targets come before the cards, which ask CardMaterial for their material, and
// the previews before Refresh, which uses them unchecked.
void Attach(Step* s) {
    UiCharModelAcquire();
    // Without the capability bit, no targets are made, Draw returns at once and the cards keep
    // their pictures.
    s->targets = (GrDeviceGetSetting(nullptr, GR_SETTING_CAPS) & kCrSexTargetBit) ? 1 : 0;
    if (s->targets) {
        s_frameCount = GrDeviceGetResetCount(nullptr);
        CreateTargets();
    }
    for (u32 sex = 0; sex < 2; ++sex) {
        s->previews[sex] = new UiChModel;
        // The reference taken here is given back by Release in Detach.
        s->previews[sex]->AddRef();
        s->pictures[sex] = CrFileMaterial(kCrSexPictures[sex], 0, 0, 384, 448, 1);
        if (s->pictures[sex]) s->quads[sex] = CreateQuad(s->pictures[sex]);
    }
    const UiCardSelectParams params{0.4f, 0.8f, -0.2f, 0, 1.0f, 4};
    const u32 cards = FrameCreate(s->frameId, 128, kCrSexCards, UiCardSelectProc, uintptr_t(&params), nullptr);
    if (cards) {
        FrameSetFont(cards, 9);
        for (u32 sex = 0; sex < 2; ++sex) {
            const UiCardSelectCard card{1, CardMaterial(s, sex), {0, 0, 1, 1}};
            FrameSendMessage(cards, UiCardSelectAddCard, uintptr_t(&card), 0);
            const UiCardSelectText caption{sex, 0, cards, CrText(kCaptions[sex])};
            FrameSendMessage(cards, UiCardSelectSetCardText, uintptr_t(&caption), 0);
        }
        // Card index and sex are the same number, 0 or 1, here and in the notifications.
        FrameSendMessage(cards, UiCardSelectSetSelected, s->context->sex, 0);
    }
    Refresh(s);
    FrameRegisterNotify(s->frameId, FrMsgDraw);
    FrameRegisterNotify(s->frameId, CR_MSG_PROFESSION_CHANGED);
}

// Undoes Attach: the step's own handles and previews first, then the file-wide targets, and last
// the hold taken by UiCharModelAcquire. Quads and pictures can be null when their creation failed,
// so each is tested.
void Detach(Step* s) {
    for (u32 sex = 0; sex < 2; ++sex) {
        if (s->quads[sex]) HandleClose(s->quads[sex]);
        if (s->pictures[sex]) HandleClose(s->pictures[sex]);
        if (s->previews[sex]) s->previews[sex]->Release();
    }
    ReleaseTargets();
    UiCharModelRelease();
}

class CStep : public Step {
public:
    void OnAttach(uintptr_t w) override {
        context = reinterpret_cast<CrContext*>(*reinterpret_cast<const uintptr_t*>(w));
        KV_ASSERTM(context, "CrSex: no context");
        Attach(this);
    }
    void OnDetach() override { Detach(this); }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (n->childId != kCrSexCards || n->code != kUiCardSelectNotifySelect) return;
        const auto* r = reinterpret_cast<const u32*>(n->wparam);
        // There are only two cards, so an index above 1 is ignored and never reaches the context.
        if (!r || r[1] > 1) return;
        CrContextSetSex(context, r[1]);
        // A nonzero r[0] means the card was confirmed and not just selected; the parent is told
        // after the sex has been set.
        if (r[0]) FrameNotifyParent(frameId, kCrStepNotifyConfirmed, 0, 0);
    }
    void OnDraw(uintptr_t w) override {
        if (w) Draw(this, reinterpret_cast<const FrDrawMsg*>(w)->seconds);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != CR_MSG_PROFESSION_CHANGED) return FrameDefProc(info, w, l);
        // The previews' outfit and appearance come from the context, so a new profession means
        // dressing them again.
        Refresh(this);
        return 0;
    }
};
}  // namespace ICrSex

using namespace ICrSex;

u32 CrSexHasTarget(u32 sex) {
    // The range test comes first, so a sex above 1 never indexes the array and answers 0.
    return sex < 2 && s_targets[sex] ? 1 : 0;
}

// Lends the material without passing ownership. It turns null when the targets are released, so it
// should not be kept across a draw.
const void* CrSexTargetMaterial(u32 sex) {
    return sex < 2 ? s_targetMaterials[sex] : nullptr;
}

u32 CrSexProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CStep>::Proc(info, w, l);
}
