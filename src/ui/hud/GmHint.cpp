/*
 * Builds one queued hint from its record, sizes it and keeps its picture on the side nearer the
 * screen's edge. Attach creates the children and takes the display time from the record; if that
 * is 0, Arrived works it out once the text child reports its decoded text. Measure and Layout
 * place the children by the same rules, and Placed flips the side when the panel's middle crosses
 * the middle of the screen. CHint routes the frame messages to these functions.
 */
#include "ui/hud/GmHint.h"

#include <algorithm>
#include <cstddef>

#include "base/rtl/Array.h"
#include "base/rtl/Handle.h"
#include "base/rtl/Log.h"
#include "client/ChCliApi.h"
#include "client/ChCliSkill.h"
#include "client/CharMsg.h"
#include "engine/controls/CtlImg.h"
#include "engine/controls/CtlTextMl.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrFont.h"
#include "frames/FrGraphics.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMargins.h"
#include "frames/FrMouse.h"
#include "frames/FrRect.h"
#include "frames/FrText.h"
#include "platform/storage/File.h"
#include "ui/UiMsg.h"
#include "ui/controls/UiCtlSmall.h"
#include "ui/game/controls/GmCtlSkImage.h"
#include "ui/hud/GmLabel.h"
#include "ui/hud/GmNotifyText.h"
#include "ui/world/GmApi.h"

// The world view hands the server's timed hint on as it came.
static_assert(sizeof(GmHintParam) == sizeof(CharMsgTimed));
// Attach reads the server's record through GmHintParam, so every field it uses must keep its
// offset; a moved field would be read as another one.
static_assert(offsetof(GmHintParam, text) == offsetof(CharMsgTimed, tag));
static_assert(offsetof(GmHintParam, picture) == offsetof(CharMsgTimed, value1));
static_assert(offsetof(GmHintParam, ms) == offsetof(CharMsgTimed, milliseconds));
static_assert(offsetof(GmHintParam, hint) == offsetof(CharMsgTimed, value2));

namespace {

constexpr float kPictureBox = 96, kSkillBox = 64, kGap = 4;

// The state of a hint beyond what every queued item has; the display time in seconds is the
// base's.
class Hint : public GmNotifyItem {
public:
    // One second more than the display time: a hint shown for 4 seconds holds for 5.
    float Hold() const override { return display + 1; }
    void OnStart() override {
        FrameBroadcast(UI_MSG_HINT_TARGET, hint, 0);
        GmNotifyItemToFront(frameId);
    }
    u32 hint = 18;
    // 1 while the picture stands on the left, 0 for the right. Placed alone changes it after
    // creation.
    u32 left = 1;
};

// The picture's material, or null when its texture cannot be made.
HHandle PictureMaterial(u32 file) {
    char16_t name[8] = {};
    FileIdToName(file, name);
    const FrGraphicsServices& gr = FrGr();
    HHandle texture = gr.GrTextureLoad(name, 16);
    if (!texture) return nullptr;
    const u32 op = 7, value = 18;
    HHandle material = gr.GrMaterialCreate(1, &texture, &op, &value, nullptr, nullptr, 992, 0);
    // This handle was needed only to make the material and is closed whether or not that worked.
    HandleClose(texture);
    return material;
}

void Attach(Hint* h, const GmHintParam* p) {
    const u32 frame = h->frameId;
    // Done before anything can fail, so an abandoned hint is not visible either.
    FrameSetAlpha(frame, 0);
    if (!p) return h->Abandon("a hint without its record");
    h->hint = p->hint;
    // The record counts milliseconds, the queue seconds: 4500 becomes 4.5.
    h->display = float(p->ms) * 0.001f;
    FrameSetFont(frame, 7);
    // A slot id takes precedence over a picture in the record. Ids 6 to 13 become slots 0 to 7, so
    // id 8 asks for slot 2; an empty slot leaves the hint without an icon.
    if (p->hint >= kGmHintFirstSlot && p->hint <= kGmHintLastSlot) {
        u32 skill = 0, copy = 0;
        ChCliGetSkillbarSlot(ChCliGetOwnAgentId(), p->hint - kGmHintFirstSlot, &skill, &copy);
        if (skill) {
            if (const u32 icon = FrameCreate(frame, 0, kGmHintSkill, GmCtlSkImageProc, 0, nullptr)) {
                FrameSetMouseFlags(icon, 0, ~0u);
                FrameSendMessage(icon, GM_SKIMAGE_MSG_SKILL, skill, 0);
            }
        }
    } else if (p->picture) {
        if (HHandle material = PictureMaterial(p->picture)) {
            if (const u32 image = FrameCreate(frame, 0x2000, kGmHintPicture, CtlImgProc, 0, nullptr)) {
                FrameSetMouseFlags(image, 0, ~0u);
                CtlImgSetImage(image, material, {1, 1}, {0, 0}, {kPictureBox, kPictureBox});
            }
            // Closed even when the image child could not be created; this function owns the
            // handle.
            HandleClose(material);
        } else {
            LogPrintA(2, "GmHint: picture %u cannot be loaded; the hint shows without it", p->picture);
        }
    }
    if (GmLabelCoded(p->text)) {
        if (const u32 t = FrameCreate(frame, 0x300, kGmHintText, CtlTextMlProc, uintptr_t(p->text), nullptr))
            FrameSetMouseFlags(t, 0, ~0u);
    } else if (!p->ms) {
        // Without text no decoded notice will come, so a time of 0 would never be replaced. A hint
        // with a time but no text is kept.
        h->Abandon("a hint with neither text nor display time");
    }
}

void Arrived(Hint* h) {
    const u32 t = FrameGetChild(h->frameId, kGmHintText);
    // A time given by the server stands; only a time of 0 is replaced by the reading time.
    if (!t || h->display != 0) return;
    TArray<char16_t> text;
    text.Reserve(128);
    CtlTextMlGetText(t, &text);
    // The reading time is worked out from a bare pointer, so the text needs its end mark.
    text.Add(0);
    h->TextArrived(GmApiReadingTime(text.Ptr()));
}

// The picture child and its box (0: none).
u32 Picture(u32 frame, float* box) {
    // Writes the box and returns the child in one expression. When there is no picture the box is
    // left alone, so callers test the result first.
    if (const u32 p = FrameGetChild(frame, kGmHintPicture)) return *box = kPictureBox, p;
    if (const u32 s = FrameGetChild(frame, kGmHintSkill)) return *box = kSkillBox, s;
    return 0;
}

// Corner and Side follow the same flag, so the gap lies between picture and text. Layout and
// Measure both use them, which keeps the measured size in step with the placing.
u32 Corner(const Hint* h) {
    return h->left ? 0x94 : 0x98;
}
u32 Side(const Hint* h) {
    return h->left ? MARGINS_LEFT : MARGINS_RIGHT;
}

void Layout(Hint* h, const FrSizeMsg* m) {
    if (!m) return;
    FrRectF r{0, 0, m->clientWidth, m->clientHeight};
    float box = 0;
    if (const u32 p = Picture(h->frameId, &box)) {
        MarginsSpec spec{MARGINS_WIDTH | MARGINS_HEIGHT, box, box, 0, 0, 0, 0};
        // The picture takes its box out of r first; the gap and then the text use what is left, or
        // the whole area when there is no picture.
        MarginsGetContentRect(p, Corner(h), &r, &spec);
        MarginsInsetRect(Side(h), &r, kGap);
    }
    if (const u32 t = FrameGetChild(h->frameId, kGmHintText)) MarginsGetContentRect(t, 0x30, &r, nullptr);
}

void Measure(Hint* h, const FrMeasureMsg* m) {
    if (!m || !m->out) return;
    // The start at -10000 makes the rectangle far taller than the available height, so the width
    // is what limits the text.
    FrRectF r{0, -10000, m->availableWidth, m->availableHeight};
    FrSizeF picture{}, text{};
    float box = 0;
    if (const u32 p = Picture(h->frameId, &box)) {
        MarginsSpec spec{MARGINS_WIDTH | MARGINS_HEIGHT, box, box, 0, 0, 0, 0};
        MarginsGrowSize(p, Corner(h), &r, &picture, &spec);
        MarginsInsetAccum(Side(h), &r, kGap, &picture);
    }
    if (const u32 t = FrameGetChild(h->frameId, kGmHintText)) MarginsGrowSize(t, 0x114, &r, &text, nullptr);
    *m->out = {picture.w + text.w, std::max(picture.h, text.h)};
}

void Placed(Hint* h, const FrPlacedMsg* m) {
    if (!m) return;
    FrPointF centre{};
    // Compared in the root's coordinates, since the hint's own say nothing about the screen. In a
    // root 1600 wide a centre at 300 means left; exactly 800 counts as right.
    FrameMapPoint(&centre, h->frameId, {m->width / 2, m->height / 2}, 0);
    const u32 left = centre.x < FrRootGetSize().w / 2 ? 1 : 0;
    // Without this test each placement would queue another layout, even with the side unchanged.
    if (left == h->left) return;
    h->left = left;
    FrameQueueLayout(h->frameId);
}

class CHint : public Hint {
public:
    void OnAttach(uintptr_t w) override { Attach(this, w ? *reinterpret_cast<const GmHintParam* const*>(w) : nullptr); }
    void OnMsg42(uintptr_t w) override { Placed(this, reinterpret_cast<const FrPlacedMsg*>(w)); }
    void OnSize(uintptr_t w) override { Layout(this, reinterpret_cast<const FrSizeMsg*>(w)); }
    // OnAnswer lets through measure, timer and child notices only, so what remains after the first
    // two tests is a child notice and w can be read as one.
    void Consume(u32 code, uintptr_t w) {
        if (code == FrMsgMeasure) return Measure(this, reinterpret_cast<const FrMeasureMsg*>(w));
        if (code == FrMsgTimer) return Timer(reinterpret_cast<const FrTimerMsg*>(w));
        if (const auto* c = reinterpret_cast<const FrNotifyInfo*>(w);
            c && c->childId == kGmHintText && c->code == CTL_TEXT_ML_NOTIFY_DECODED)
            Arrived(this);
    }
    static void OnClassQuery(FrClassQuery* q) {
        if (q && q->outParam) *q->outParam = 1;
        FrameAnswerBase(uintptr_t(q), UiCtlHintProc, 0x20);
    }
    // The hint's own answer: the hint control below neither measures nor
    // hears of the text or the timers.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        if (info->code != FrMsgChildNotify && info->code != FrMsgMeasure && info->code != FrMsgTimer) return false;
        // Returning true afterwards, even for a notice that Consume ignores, keeps these messages
        // from the base control.
        Consume(info->code, w);
        return true;
    }
};

}  // namespace

u32 GmHintProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CHint>::Proc(info, w, l);
}
