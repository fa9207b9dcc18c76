/*
 * Draws the cinematic treatments on one frame and keeps nearly all state in that frame's numbered
 * children: the helpers test whether a child exists to learn what is on. Attaching registers the
 * frame for the notifications, and OnControl then hands them to helpers that create, change or
 * destroy those children. Creating a child does not place it; a queued layout brings control back
 * to Layout, which sets the rectangles. The layers run from the colour overlay at -1 through the
 * caption at 0 and the bars at 1 to the subtitle, vote count and skip button at 2.
 */
#include "ui/hud/GmCinematicEffects.h"

#include <algorithm>
#include <optional>

#include "base/rtl/Handle.h"
#include "base/rtl/Log.h"
#include "client/CiCliApi.h"
#include "client/CliUiMsg.h"
#include "client/MsCliApi.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlImg.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextMl.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrFont.h"
#include "frames/FrGraphics.h"
#include "frames/FrKey.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMouse.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "frames/FrTimer.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/hud/GmLabel.h"

namespace {

constexpr u32 kTimerSubtitle = 0;
constexpr u32 kMaterialFlags = 992;
constexpr u32 kStageOpPlain = 7, kStageOpLast = 15;
constexpr u32 kBlack = 0xFF000000u;
constexpr u32 kSubtitleFont = 11;

struct Cine : UiCtlInstance {
    // Kept from Start for End: zero means that Start itself put up the black overlay and a
    // caption, so End takes that caption down.
    u32 startValue = 0;
};

// A script's seconds: what is not a sound time counts as none.
float Seconds(float s) {
    // Zero, negatives, NaN and anything from 3600 up give 0, since NaN fails both comparisons; 2.5
    // passes unchanged.
    return s > 0 && s < 3600 ? s : 0;
}

void Destroy(u32 frame, u32 id) {
    if (const u32 c = FrameGetChild(frame, id)) FrameDestroy(c);
}

HHandle BlackMaterial() {
    static constexpr u8 kRgba[4] = {0, 0, 0, 255};
    return FrGr().GrMaterialCreateColor(kRgba, kMaterialFlags, 0);
}

// Takes over the material handle and closes it after use, so callers must not use it again. A null
// handle leaves the image as it was.
void SetImage(u32 image, HHandle material) {
    if (!material) return;
    CtlImgSetImage(image, material, {1, 1}, {0, 0}, {1, 1});
    HandleClose(material);
}

void Letterbox(u32 frame, bool on) {
    // The bottom bar stands for the pair, so a repeated on or off request returns at once.
    const bool shown = FrameGetChild(frame, kGmCineBarBottom) != 0;
    if (on == shown) return;
    if (!on) {
        Destroy(frame, kGmCineBarBottom);
        Destroy(frame, kGmCineBarTop);
        return;
    }
    for (u32 id : {kGmCineBarBottom, kGmCineBarTop}) {
        // A top bar can already be there without a bottom one if an earlier creation failed; it is
        // reused instead of created twice.
        const u32 bar = FrameGetChild(frame, id) ? FrameGetChild(frame, id) : FrameCreate(frame, 0x100, id, CtlImgProc, 0, nullptr);
        if (!bar) continue;
        FrameSetLayer(bar, 1);
        FrameSetMouseFlags(bar, 0, ~0u);
        SetImage(bar, BlackMaterial());
    }
    FrameQueueLayout(frame);
}

void ColourFade(u32 frame, float seconds, u32 colour, u32 op) {
    // Operations up to 15 pass through; 16, for instance, is logged and replaced by 7 before its
    // address goes to the material call.
    if (op > kStageOpLast) {
        LogPrintA(2, "GmCinematicEffects: a colour fade with stage operation %u is drawn plain", op);
        op = kStageOpPlain;
    }
    u32 overlay = FrameGetChild(frame, kGmCineOverlay);
    if (!overlay) {
        overlay = FrameCreate(frame, 0x80, kGmCineOverlay, CtlImgProc, 0, nullptr);
        if (!overlay) return;
        // A new overlay starts transparent so that a timed fade has something to rise from; an
        // existing one goes on from its present alpha.
        FrameSetAlpha(overlay, 0);
        FrameSetLayer(overlay, -1);
        FrameSetMouseFlags(overlay, 0, ~0u);
        GmLabelFillParent(overlay);
    }
    // Reorders 0xAARRGGBB into red, green, blue, alpha bytes: 0xFF102030 becomes 16, 32, 48, 255.
    const u8 rgba[4] = {u8(colour >> 16), u8(colour >> 8), u8(colour), u8(colour >> 24)};
    const FrGraphicsServices& gr = FrGr();
    if (HHandle texture = gr.GrTextureCreateColorEx(rgba, 0)) {
        const u32 value = 18;
        SetImage(overlay, gr.GrMaterialCreate(1, &texture, &op, &value, nullptr, nullptr, kMaterialFlags, 0));
        HandleClose(texture);
    }
    // A time that Seconds rejects shows the colour at full strength at once.
    if (Seconds(seconds) > 0)
        FrameFade(overlay, FrameGetAlpha(overlay), 1, Seconds(seconds), 0);
    else
        FrameSetAlpha(overlay, 1);
}

void Caption(u32 frame, const char16_t* title, const char16_t* subtitle, float seconds) {
    const MsCliNoticeText n{title, subtitle, 0, seconds, 0xFFFFFFFFu};
    GmLabelShow(frame, kGmCineCaption, &n);
    if (const u32 c = FrameGetChild(frame, kGmCineCaption)) FrameSetLayer(c, 0);
}

// Also stops the timer, because one left over from an earlier subtitle would take down the next
// one too early.
void RemoveSubtitle(u32 frame) {
    Destroy(frame, kGmCineSubtitle);
    FrameKillTimer(frame, kTimerSubtitle);
}

void Subtitle(u32 frame, const CiCliText* t) {
    // The old subtitle goes before the new text is checked, so a null payload or a text that is
    // not coded still clears the screen.
    RemoveSubtitle(frame);
    if (!t || !GmLabelCoded(t->text)) {
        if (t) LogPrintA(2, "GmCinematicEffects: a subtitle without a text to show");
        return;
    }
    const u32 s = FrameCreate(frame, 0x100, kGmCineSubtitle, CtlTextMlProc, uintptr_t(t->text), nullptr);
    if (!s) return;
    FrameSetLayer(s, 2);
    FrameSetFont(s, kSubtitleFont);
    CtlTextMlSetFlags(s, 16);
    FrameSetMouseFlags(s, 0, ~0u);
    // The timer belongs to the cinematic frame, not to the subtitle, and OnTimer removes the child
    // when it fires; 3000 ms becomes 3 seconds.
    FrameSetTimer(frame, kTimerSubtitle, float(t->ms) * 0.001f);
}

void Start(Cine* c, u32 value) {
    const u32 frame = c->frameId;
    if (FrameGetChild(frame, kGmCineSkip) || FrameGetChild(frame, kGmCineVotes)) {
        // A second start: the children of the first are refreshed in place.
        LogPrintA(2, "GmCinematicEffects: a cinematic started while one runs");
        // Destroying both and creating them anew gives an enabled button, even if a click had
        // disabled the old one, and a hidden vote count.
        Destroy(frame, kGmCineSkip);
        Destroy(frame, kGmCineVotes);
    }
    if (const u32 b = FrameCreate(frame, 0x88900, kGmCineSkip, UiCtlBtnProc, 0, nullptr)) {
        CtlBtnSetText(b, TextChars(TextGet(755)));
        FrameSetLayer(b, 2);
    }
    if (const u32 v = FrameCreate(frame, 0x101, kGmCineVotes, CtlTextProc, 0, nullptr)) {
        FrameSetLayer(v, 2);
        // Stays hidden until Votes receives a first number other than zero.
        FrameShow(v, 0);
    }
    Letterbox(frame, true);
    if (!value) {
        ColourFade(frame, 0, kBlack, kStageOpPlain);
        Caption(frame, TextChars(TextGet(47340)), TextChars(TextGet(47341)), 5000);
    }
    c->startValue = value;
    FrameQueueLayout(frame);
}

void End(Cine* c) {
    const u32 frame = c->frameId;
    // A missing child is only logged; the cleanup below still runs and copes with absent children.
    if (!FrameGetChild(frame, kGmCineSkip) || !FrameGetChild(frame, kGmCineVotes))
        LogPrintA(2, "GmCinematicEffects: a cinematic ended that had not started");
    Destroy(frame, kGmCineSkip);
    Destroy(frame, kGmCineVotes);
    Letterbox(frame, false);
    RemoveSubtitle(frame);
    if (const u32 o = FrameGetChild(frame, kGmCineOverlay)) FrameFade(o, 1, 0, 0.5f, 1);
    if (!c->startValue) Destroy(frame, kGmCineCaption);
}

void Votes(u32 frame, const u32* r) {
    const u32 v = FrameGetChild(frame, kGmCineVotes);
    if (!v) {
        LogPrintA(2, "GmCinematicEffects: a vote count outside a cinematic");
        return;
    }
    // With a first number of zero the old text is kept and the control is merely hidden.
    if (r[0]) CtlTextSetText(v, TextChars(TextFormat(756, {TextNum(1, r[0]), TextNum(2, r[1])})));
    FrameShow(v, r[0] != 0);
    FrameQueueLayout(frame);
}

void BindKey(u32 frame) {
    // Clearing first lets this run again whenever the entry flags change: the key is bound once if
    // the flag is set and not at all otherwise.
    FrameUnregisterAllKeys(frame);
    if (MsCliHasEntryFlag4()) FrameRegisterKey(frame, kGmCineToggleKey, 41);
}

// A child's preferred size within the box, centred in the given band.
void Centre(u32 child, float boxW, float boxH, float width, float bandY) {
    const FrSizeF s = FrameMeasure(child, {boxW, boxH});
    FrameSetRect(child, {(width - s.w) / 2, bandY + (boxH - s.h) / 2}, s);
}

void Layout(u32 frame, const FrSizeMsg* m) {
    if (!m) return;
    // The vertical origin is the bottom edge, so the bottom bar sits at 0 and the top one at h -
    // bar. The bar height comes from the root size, not from this message, and also places the
    // texts while no bars are shown.
    const float w = m->clientWidth, h = m->clientHeight, bar = GmCinematicEffectsBarHeight();
    if (const u32 c = FrameGetChild(frame, kGmCineBarBottom)) FrameSetRect(c, {0, 0}, {w, bar});
    if (const u32 c = FrameGetChild(frame, kGmCineBarTop)) FrameSetRect(c, {0, h - bar}, {w, bar});
    if (const u32 c = FrameGetChild(frame, kGmCineSkip)) {
        // The skip button goes to the right end of the bottom bar: 120 wide in a frame of 1000, it
        // starts at 880.
        const FrSizeF s = FrameMeasure(c, {w, bar});
        FrameSetRect(c, {w - s.w, 0}, s);
    }
    if (const u32 c = FrameGetChild(frame, kGmCineVotes)) Centre(c, w, bar, w, h - bar);
    if (const u32 c = FrameGetChild(frame, kGmCineSubtitle)) {
        // The subtitle may take up to 80 percent of the width, centred in the bottom bar's band.
        const FrSizeF s = FrameMeasure(c, {0.8f * w, bar});
        FrameSetRect(c, {(w - s.w) / 2, (bar - s.h) / 2}, s);
    }
}

template <typename T>
const T* Payload(uintptr_t w, const char* what) {
    // Only logs a missing payload and returns null, so callers must handle null themselves.
    if (!w) LogPrintA(2, "GmCinematicEffects: %s without its payload", what);
    return reinterpret_cast<const T*>(w);
}

// The notifications registered at attach. Each has a case in OnControl, so a new one needs an
// entry in both places.
constexpr u32 kCodes[] = {UI_MSG_CINEMATIC_EVENT,   UI_MSG_CINEMATIC_PLAYING, UI_MSG_CINEMATIC_TEXT,
                          UI_MSG_CINEMATIC_COMMAND, UI_MSG_CINEMATIC_ENDED,   UI_MSG_CINEMATIC_STARTED,
                          UI_MSG_CINEMATIC_FADE_IN, UI_MSG_CINEMATIC_FADE_OUT, UI_MSG_ENTRY_FLAGS_CHANGED};

class CCine : public Cine {
public:
    void OnAttach(uintptr_t) override {
        FrameSetMouseFlags(frameId, 0, ~0u);
        GmLabelFillParent(frameId);
        BindKey(frameId);
        // Covers the world before any notification arrives; the overlay stays until a fade-in or
        // the end fades it out.
        if (FrameTestStyle(frameId, kGmCineStyleBlack)) ColourFade(frameId, 0, kBlack, kStageOpPlain);
        for (u32 code : kCodes) FrameRegisterNotify(frameId, code);
    }
    void OnSize(uintptr_t w) override { Layout(frameId, reinterpret_cast<const FrSizeMsg*>(w)); }
    void OnMeasure(uintptr_t w) override {
        if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(w)) FrameAnswerMeasure(w, {m->availableWidth, m->availableHeight});
    }
    void OnTimer(uintptr_t w) override {
        if (const auto* t = reinterpret_cast<const FrTimerMsg*>(w); t && t->id == kTimerSubtitle) RemoveSubtitle(frameId);
    }
    // The key message has no slot, and its answer says whether the key was taken.
    std::optional<u32> OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        const auto* k = reinterpret_cast<const FrKeyMsg*>(w);
        // The code is tested first because the parameter is a key message only for that code;
        // other messages return no answer and go on to the usual handling.
        if (info->code != FrMsgKeyDown || !k || k->key != kGmCineToggleKey) return std::nullopt;
        // The flag is asked again at the key press. Without it the bars stay as they are, yet the
        // key still counts as taken.
        if (MsCliHasEntryFlag4()) Letterbox(frameId, !Child(kGmCineBarBottom));
        return 1;
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (n && n->childId == kGmCineSkip && n->code == CTL_BTN_NOTIFY_ACTIVATED) {
            // Disabled before the request goes out, so further clicks do not send it again; the
            // next Start creates a fresh button.
            FrameEnable(n->frameId, 0);
            CiCliRequestSkip();
        } else if (n && ((n->childId == kGmCineVotes && n->code == CTL_TEXT_NOTIFY_DECODED) ||
                         (n->childId == kGmCineSubtitle && n->code == CTL_TEXT_ML_NOTIFY_DECODED))) {
            // A decoded text changes its size.
            FrameQueueLayout(frameId);
        }
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        const u32 frame = frameId;
        switch (info->code) {
            case UI_MSG_CINEMATIC_EVENT:
                if (const auto* r = Payload<u32>(w, "a vote count")) Votes(frame, r);
                return 0;
            case UI_MSG_CINEMATIC_PLAYING:
                if (const auto* r = Payload<u32>(w, "a start")) Start(this, *r);
                return 0;
            case UI_MSG_CINEMATIC_TEXT: Subtitle(frame, Payload<CiCliText>(w, "a subtitle")); return 0;
            case UI_MSG_CINEMATIC_COMMAND:
                if (const auto* r = Payload<CiCliCommandValues>(w, "a caption"))
                    Caption(frame, r->a, r->b, float(r->value) * 0.001f);
                return 0;
            case UI_MSG_CINEMATIC_ENDED: End(this); return 0;
            case UI_MSG_CINEMATIC_STARTED:
                // Disables the skip button if there is one, as a click does; creating it is left
                // to UI_MSG_CINEMATIC_PLAYING.
                if (const u32 b = Child(kGmCineSkip)) FrameEnable(b, 0);
                return 0;
            case UI_MSG_CINEMATIC_FADE_IN:
                // Fading in the picture means fading out the overlay, from 1 to 0; without an
                // overlay there is nothing to do.
                if (const auto* r = Payload<float>(w, "a fade"))
                    if (const u32 o = Child(kGmCineOverlay)) FrameFade(o, 1, 0, Seconds(*r), 1);
                return 0;
            case UI_MSG_CINEMATIC_FADE_OUT:
                if (const auto* r = Payload<CiCliFade>(w, "a colour fade")) ColourFade(frame, r->seconds, r->colour, r->flags);
                return 0;
            case UI_MSG_ENTRY_FLAGS_CHANGED: BindKey(frame); return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

}  // namespace

float GmCinematicEffectsBarHeightFor(float w, float h) {
    // 0.5405405 is 1 / 1.85, so the first term is the height left over by a 1.85 : 1 picture. The
    // total is held between h / 8 and h / 2, then split over two bars. At 1024 x 768 about 214.5
    // is left, giving bars of 107.2; at 1920 x 1080 only 42.2 is left, so the minimum of 135
    // applies and each bar is 67.5.
    return std::max(std::min(h - w * 0.5405405f, h / 2), h / 8) / 2;
}

float GmCinematicEffectsBarHeight() {
    const FrSizeF root = FrRootGetSize();
    return GmCinematicEffectsBarHeightFor(root.w, root.h);
}

u32 GmCinematicEffectsProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CCine>::Proc(info, w, l);
}
