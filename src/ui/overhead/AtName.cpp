/*
 * Builds a plate of two text lines over an agent and fades it by the agent's distance from the
 * camera. Attaching runs Init, which creates both lines before Apply fills them from the payload;
 * later set messages run Apply again on the same frame. Measure and Size use the same margins, so
 * a change to one needs the matching change in the other. The tick drives Fade while the no-fade
 * preference is off, and Apply leaves its choices in the named and flags fields for Layout and
 * Paint.
 */
#include "ui/overhead/AtName.h"

#include "avatars/AvApi.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "engine/controls/CtlTextMl.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "platform/storage/File.h"
#include "prefs/PrApi.h"
#include "text/TextApi.h"
#include "ui/overhead/AtBase.h"
#include "ui/world/GmCam.h"

namespace {

constexpr u32 kPrefNoFade = 60;
constexpr u32 kBackgroundFile = 143005;

void SetLine(u32 line, const char16_t* text);

class CAtName : public CAtAvoid {
public:
    // Without a name the plate has nothing to show.
    u32 Layout() override {
        // Returning 0 keeps the base layout from running for a nameless plate, and the flag test
        // avoids hiding one that is already hidden.
        if (!named) {
            if (!(flags & AT_HIDDEN)) Hide();
            return 0;
        }
        return CAtBase::Layout();
    }
    void Apply(const AtNameDesc& d) {
        named = d.name != nullptr;
        if (!named) LogPrintA(2, "AtName: a plate for agent %u without a name", d.agent);
        const u32 name = FrameGetChild(frameId, 0), desc = FrameGetChild(frameId, 1);
        if (!name || !desc) return;
        SetLine(name, d.name);
        // A colour with zero alpha counts as not given and leaves the line's present colour:
        // 0x00FF0000 is skipped, 0xFFFF0000 is set.
        if (d.nameColour >> 24) CtlTextMlSetTextColor(name, &d.nameColour);
        CtlTextMlSetFlags(name, d.nameFlags | 0x10);
        FrameSetFont(name, d.nameFont);
        const bool line2 = d.description && d.description[0];
        FrameShow(desc, line2 ? 1 : 0);
        if (line2) {
            SetLine(desc, d.description);
            if (d.descriptionColour >> 24) CtlTextMlSetTextColor(desc, &d.descriptionColour);
            FrameSetFont(desc, d.descriptionFont);
        }
        FrameSetLayer(frameId, d.layer);
        // Each flag is set or cleared afresh, so an update can also switch one off. Layer -2 sets
        // AT_DARK, layer -3 clears it.
        flags = d.layer > -3 ? flags | AT_DARK : flags & ~AT_DARK;
        flags = d.background ? flags | AT_BACKGROUND : flags & ~AT_BACKGROUND;
        flags = d.interactive ? flags | AT_INTERACTIVE : flags & ~AT_INTERACTIVE;
    }
    // Runs at attach and again when the preference changes. With fading off the alpha must go back
    // to 1, or the last faded value would stay; with fading on, Fade runs at once instead of
    // waiting for a tick.
    void FadeSetup() {
        if (PrGetFlag(kPrefNoFade)) {
            FrameUnregisterNotify(frameId, FrMsgTick);
            FrameSetAlpha(frameId, 1.0f);
        } else {
            FrameRegisterNotify(frameId, FrMsgTick);
            Fade();
        }
    }
    void Fade() {
        Vec3 eye{}, target{}, p{};
        float fov = 0;
        GmCamComputeView(&eye, &target, &fov);
        // While the agent has no position the plate keeps its last alpha.
        if (!AvGetPosition(&p, agent)) return;
        const float dx = p.x - eye.x, dy = p.y - eye.y, dz = p.z - eye.z;
        FrameSetAlpha(frameId, AtNameDistanceAlpha(dx * dx + dy * dy + dz * dz));
    }
    bool named = false;
};

// A coded text goes to the line as it is; plain text as a literal.
void SetLine(u32 line, const char16_t* text) {
    if (!text || !text[0]) text = TextChars(TextGet(1));
    else if (!TextIsCodedString(text)) text = TextChars(TextFormat(8, {TextStr(7, text)}));
    CtlTextMlSetText(line, text);
}

void Init(CAtName* a, const AtNameDesc* d) {
    KV_ASSERTM(d, "AtName");
    a->agent = d->agent;
    // Both lines must exist before Apply, which gives up early if either child is missing.
    for (u32 id : {0u, 1u}) {
        const u32 child = FrameCreate(a->frameId, 768, id, CtlTextMlProc, 0, nullptr);
        FrameSetMouseFlags(child, 0, ~0u);
    }
    a->Apply(*d);
    a->Hide();
    a->FadeSetup();
    FrameRegisterNotify(a->frameId, AtNameMsgSet);
    FrameRegisterNotify(a->frameId, UI_MSG_PREF_CHANGED);
}

void Measure(u32 frame, const FrMeasureMsg* m) {
    const u32 name = FrameGetChild(frame, 0), desc = FrameGetChild(frame, 1);
    if (!name || !desc) return;
    // Lines are measured at 400 wide at most. A name 14 high over a description 12 high gives 14 +
    // 12 + 1 + 5 = 32; a hidden description adds neither its height nor the 5.
    const float a = m->availableWidth < 400 ? m->availableWidth : 400;
    const FrSizeF s0 = FrameMeasure(name, {a, m->availableHeight});
    const FrSizeF s1 = FrameIsVisible(desc) ? FrameMeasure(desc, {a, m->availableHeight}) : FrSizeF{0, 0};
    *m->out = {(s0.w > s1.w ? s0.w : s1.w) + 2, s0.h + s1.h + 1 + (s1.h != 0 ? 5 : 0)};
}

void Size(u32 frame, const FrSizeMsg* s) {
    const u32 name = FrameGetChild(frame, 0), desc = FrameGetChild(frame, 1);
    if (!name) return;
    const float w = s->clientWidth - 2 < 400 ? s->clientWidth - 2 : 400;
    const FrSizeF s0 = FrameMeasure(name, {w, s->clientHeight - 1});
    // The name takes the high end of y. In the 32 high example it starts at 17 and the description
    // fills 1 to 13, its measured 12, leaving a gap of 4.
    FrameSetRect(name, {1, s->clientHeight - s0.h - 1}, s0);
    if (desc && FrameIsVisible(desc))
        FrameSetRect(desc, {1, 1}, {s->clientWidth - 2, s->clientHeight - s0.h - 6});
}

void Paint(CAtName* a, const FrPaintInfo* p) {
    if (!(a->flags & AT_BACKGROUND)) return;
    const u32 desc = FrameGetChild(a->frameId, 1);
    if (!desc || !FrameIsVisible(desc)) {
        a->CAtBase::OnPaint(reinterpret_cast<uintptr_t>(p));
        return;
    }
    // With two lines the plate draws its own background, reaching 7 past the client area at the
    // sides and 9 above and below.
    if (!(p->layers & 1)) return;
    char16_t name[16];
    FileIdToName(kBackgroundFile, name);
    const FrRectF r{p->client.x0 - 7, p->client.y0 - 9, p->client.x1 + 7, p->client.y1 + 9};
    FrameAddTextureThirds(a->frameId, r, name, {32, 32}, 7, 0, 0, nullptr);
}

class CAtNamePlate : public CAtName {
public:
    void OnAttach(uintptr_t w) override { Init(this, reinterpret_cast<const AtNameDesc*>(w ? *reinterpret_cast<const uintptr_t*>(w) : 0)); }
    void OnPaint(uintptr_t w) override {
        if (w) Paint(this, reinterpret_cast<const FrPaintInfo*>(w));
    }
    void OnSize(uintptr_t w) override {
        if (w) Size(frameId, reinterpret_cast<const FrSizeMsg*>(w));
    }
    void OnMeasure(uintptr_t w) override {
        if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(w); m && m->out) Measure(frameId, m);
    }
    void OnTick(uintptr_t) override { Fade(); }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case AtNameMsgSet:
                // Apply does not change the agent, so a payload for another one is ignored.
                if (const auto* d = reinterpret_cast<const AtNameDesc*>(w); d && d->agent == agent) {
                    Apply(*d);
                    FrameClearContentLayer(frameId, 1);
                }
                return 0;
            case UI_MSG_PREF_CHANGED:
                // The preference store sends the flag's index as the word itself.
                if (w == kPrefNoFade) FadeSetup();
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

}  // namespace

float AtNameDistanceAlpha(float d2) {
    // Works on squared distances, so no root is needed. At 2000 c is 3000000 * 1.25e-7 = 0.375, f
    // is 0.625 and the alpha is about 0.83.
    const float c = (d2 - 1000000.0f) * 1.25e-7f;
    const float f = c >= 1 ? 0 : c < 0 ? 1 : 1 - c;
    return f * 0.45f + 0.55f;
}

u32 AtNameProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CAtNamePlate>::Proc(info, w, l);
}
