/*
 * Builds an announcement panel out of child frames and feeds it to the notify item base it derives
 * from. Attaching picks the texts and the picture by kind and creates the children under fixed
 * ids; layout, measuring and the chat line later find them again by those ids, so a child that
 * failed to be created is skipped. The hold time in display is settled once: at attach when there
 * is no coded description, otherwise when the description control reports its text decoded.
 * Messages the tip class underneath must not handle, or must handle first, go through OnAnswer.
 */
#include "ui/hud/GmUnlockBlurb.h"

#include <algorithm>
#include <string>

#include "avatars/CpsApi.h"
#include "base/rtl/Array.h"
#include "base/rtl/Handle.h"
#include "base/rtl/Log.h"
#include "client/AcctCliApi.h"
#include "client/CommCli.h"
#include "const/ConstHero.h"
#include "const/ConstMission.h"
#include "const/ConstSkill.h"
#include "engine/controls/CtlImg.h"
#include "engine/controls/CtlTextMl.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrGraphics.h"
#include "frames/FrMargins.h"
#include "frames/FrMouse.h"
#include "frames/FrRect.h"
#include "frames/FrText.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiReauth.h"
#include "ui/controls/UiCtlBorder.h"
#include "ui/controls/UiCtlTip.h"
#include "ui/game/controls/GmCtlSkImage.h"
#include "ui/game/controls/GmDoll.h"
#include "ui/hud/GmLabel.h"
#include "ui/hud/GmNotifyText.h"
#include "ui/game/controls/GmSkHelpers.h"
#include "ui/world/GmApi.h"

namespace {

// Floor for display, and its whole value when there is no description to read. Hold adds 1, so
// such a blurb holds for 7.
constexpr float kMinHold = 6;
constexpr u32 kChatKind = 10;

struct KindRow {
    u32 heading, chat, picture;
};
// Indexed by the kind, so the rows must stay in the order hero, custom, map, skill. The last
// column is a child id: Picture uses it to find whichever picture frame Attach made.
constexpr KindRow kKinds[4] = {
    {55785, 55786, kGmBlurbDoll},
    {1154, 1157, kGmBlurbImage},
    {1155, 1158, kGmBlurbMission},
    {1156, 1159, kGmBlurbSkill},
};

class Blurb : public GmNotifyItem {
public:
    float Hold() const override { return display + 1; }
    void OnStart() override;
    // 4 is one past the last kind. It stays until Attach has accepted a parameter, and makes
    // OnStart and Picture keep away from kKinds for an abandoned blurb.
    u32 kind = 4;
};

// Writes the chat line from what the name child holds, not from the record, which is only read
// during Attach.
void Blurb::OnStart() {
    if (kind > 3) return;
    if (const u32 name = FrameGetChild(frameId, kGmBlurbName)) {
        TArray<char16_t> source;
        CtlTextMlGetSourceText(name, &source);
        // GmLabelCoded takes a bare pointer, so the array needs its own terminator; this also
        // gives an empty source a valid string.
        source.Add(0);
        // A coded name is inserted into the kind's chat text. Without one the same text id is
        // shown with no argument.
        if (GmLabelCoded(source.Ptr()))
            CommCliShowText(kChatKind, TextFormat(kKinds[kind].chat, {TextCoded(10, reinterpret_cast<const u16*>(source.Ptr()))}));
        else
            CommCliShowText(kChatKind, TextGet(kKinds[kind].chat));
    }
    GmNotifyItemToFront(frameId);
}

// Creates one text child. Null or uncoded text still creates the child, but with no initial text,
// so layout and measuring find a frame for it either way. Returns 0 only if creation failed.
u32 Text(u32 frame, u32 id, u32 style, u32 font, const u16* text) {
    const char16_t* coded = text ? GmLabelCoded(TextChars(text)) : nullptr;
    const u32 t = FrameCreate(frame, style, id, CtlTextMlProc, uintptr_t(coded), nullptr);
    if (!t) return 0;
    FrameSetMouseFlags(t, 0, ~0u);
    FrameSetFont(t, font);
    return t;
}

// Reads word 0 of the record as the hero index, and words 2 and 3 as the arguments for the figure.
// The two outputs are written only when the index has a row; otherwise they stay null, no doll is
// made, and Attach falls back to kMinHold.
void Hero(Blurb* b, const u32* data, const u16** name, const u16** description) {
    const ConstHeroRow* row = data[0] < kConstHeroCount ? ConstHeroGet(data[0]) : nullptr;
    if (!row) {
        LogPrintA(2, "GmUnlockBlurb: hero %u has no row", data[0]);
        return;
    }
    *name = TextGet(row->name);
    *description = TextGet(row->description);
    const u32 doll = FrameCreate(b->frameId, 0x3400, kGmBlurbDoll, GmDollProc, 0, nullptr);
    // The texts are already set here, so a failed doll costs only the picture.
    if (!doll) return;
    FramePushHandler(doll, UiCtlBorderProc, 1);
    const float origin[3] = {0, 0, 0};
    if (!data[2]) LogPrintA(2, "GmUnlockBlurb: hero %u without a figure file", data[0]);
    else if (HComposite c = CpsCreate(data[2], data[3], origin, nullptr, nullptr)) {
        // The message takes the address of the handle, so the local handle may be closed only
        // after the send.
        FrameSendMessage(doll, GmDollAttachComposite, uintptr_t(&c), 0);
        HandleClose(c);
    }
    // The doll has an opacity of its own, set by message. It is matched to the frame here and
    // again on each tick, so that the figure fades together with the panel.
    const float alpha = FrameGetAlpha(b->frameId);
    FrameSendMessage(doll, GmDollSetOpacity, uintptr_t(&alpha), 0);
    const GmDollFloorColorMsg floor{{255, 255, 255, 255}, 1};
    FrameSendMessage(doll, GmDollSetFloorColor, uintptr_t(&floor), 0);
    const GmDollMouseModeMsg mouse{0, 0, kGmDollNoPreset};
    FrameSendMessage(doll, GmDollSetMouseMode, uintptr_t(&mouse), 0);
    const GmDollFrameMsg framing{3, 1};
    FrameSendMessage(doll, GmDollFrame, uintptr_t(&framing), 0);
    // Registered only here, since the tick handler serves nothing but the doll.
    FrameRegisterNotify(b->frameId, FrMsgTick);
}

// Takes the texts straight from the record instead of looking up a row. An uncoded text leaves the
// description null and fixes the hold time at once.
void Custom(Blurb* b, const AcctCliPvpChanged* r, const u16** name, const u16** description) {
    *name = r->name;
    if (r->text && GmLabelCoded(TextChars(r->text))) *description = r->text;
    else b->display = kMinHold;
    HGrTexture texture = r->modelFileId ? CpsLoadUiTexture(r->modelFileId) : nullptr;
    HHandle material = nullptr;
    if (texture) {
        const u32 op = 7, value = 18;
        material = FrGr().GrMaterialCreate(1, &texture, &op, &value, nullptr, nullptr, 992, 0);
        HandleClose(texture);
    }
    // Made even without a material: Layout reserves the picture box only if this child exists, so
    // the texts keep their place beside an empty picture.
    if (const u32 image = FrameCreate(b->frameId, 0x800, kGmBlurbImage, CtlImgProc, 0, nullptr)) {
        FrameSetMouseFlags(image, 0, ~0u);
        // The 52 by 64 area matches the box Picture reports for this kind; change both together.
        if (material) CtlImgSetImage(image, material, {1, 1}, {0, 0}, {52, 64});
    }
    if (material) HandleClose(material);
}

// Both refusals come before the kind is stored, so an abandoned blurb keeps kind 4 and no
// children. A record whose index has no row is only logged: the panel still appears, with its
// heading and empty texts.
void Attach(Blurb* b, const GmUnlockBlurbParam* p) {
    const u32 frame = b->frameId;
    FrameSetAlpha(frame, 0);
    if (!p || !p->record) return b->Abandon("an unlock without its record");
    if (p->kind > 3) return b->Abandon("an unlock of an unknown kind");
    b->kind = p->kind;
    Text(frame, kGmBlurbHeading, 0x20300, 9, TextGet(kKinds[p->kind].heading));
    const u16* name = nullptr;
    const u16* description = nullptr;
    // Hero, map and skill records are read as plain words with the index first; the custom kind
    // casts the same address to its own struct.
    const auto* data = reinterpret_cast<const u32*>(p->record);
    switch (p->kind) {
        case kGmBlurbHero: Hero(b, data, &name, &description); break;
        case kGmBlurbCustom: Custom(b, reinterpret_cast<const AcctCliPvpChanged*>(p->record), &name, &description); break;
        case kGmBlurbMap:
            if (data[0] < kConstMissionCount) {
                // Columns 29 and 30 of the mission row are the text ids of the name and the
                // description.
                name = TextGet(ConstMissionGet(data[0])[29]);
                description = TextGet(ConstMissionGet(data[0])[30]);
                if (const u32 m = FrameCreate(frame, 0x800, kGmBlurbMission, UiMissionImageProc, data[0], nullptr))
                    FrameSetMouseFlags(m, 0, ~0u);
            } else {
                LogPrintA(2, "GmUnlockBlurb: map %u has no row", data[0]);
            }
            break;
        default:
            if (data[0] < kConstSkillCount) {
                name = TextGet(ConstSkillGet(data[0])->name);
                description = GmSkDescriptionText(data[0]);
                if (const u32 s = FrameCreate(frame, 0, kGmBlurbSkill, GmCtlSkImageProc, 0, nullptr)) {
                    FrameSetMouseFlags(s, 0, ~0u);
                    FrameSendMessage(s, GM_SKIMAGE_MSG_SKILL, data[0], 0);
                }
            } else {
                LogPrintA(2, "GmUnlockBlurb: skill %u has no row", data[0]);
            }
            break;
    }
    // The texts may share the text ring: each is copied by its control at once.
    if (const u32 n = Text(frame, kGmBlurbName, 0x20300, 8, name)) {
        const u32 colour = 0xFFFFEAB8u;
        CtlTextMlSetTextColor(n, &colour);
        FrameSetUserValue(n, p->kind);
    }
    Text(frame, kGmBlurbDescription, 0x300, 0, description);
    // Without a description no text arrives to time the blurb.
    if (!description || !GmLabelCoded(TextChars(description))) b->display = kMinHold;
}

// Fixes the hold time from the decoded text. A display other than 0 means it is already settled,
// so a repeated notification changes nothing. A reading time of 4 gives 6, one of 9 stays 9.
void Arrived(Blurb* b) {
    const u32 t = FrameGetChild(b->frameId, kGmBlurbDescription);
    if (!t || b->display != 0) return;
    TArray<char16_t> text;
    text.Reserve(128);
    CtlTextMlGetText(t, &text);
    text.Add(0);
    b->TextArrived(std::max(kMinHold, GmApiReadingTime(text.Ptr())));
}

// The kind's picture and its box (0: none made).
u32 Picture(const Blurb* b, FrSizeF* box) {
    *box = b->kind == kGmBlurbCustom ? FrSizeF{52, 64} : FrSizeF{64, 64};
    // The box is filled in even when 0 is returned, which Measure relies on to reserve the width.
    return b->kind <= 3 ? FrameGetChild(b->frameId, kKinds[b->kind].picture) : 0;
}

// One rectangle is passed through every call and inset between them, so the order matters:
// picture, heading, name, then the description in what remains.
void Layout(const Blurb* b, const FrSizeMsg* m) {
    if (!m) return;
    FrRectF r{0, 0, m->clientWidth, m->clientHeight};
    FrSizeF box{};
    if (const u32 p = Picture(b, &box)) {
        MarginsSpec spec{MARGINS_WIDTH | MARGINS_HEIGHT, box.w, box.h, 0, 0, 0, 0};
        MarginsGetContentRect(p, 0x94, &r, &spec);
        MarginsInsetRect(MARGINS_LEFT, &r, 8);
    }
    if (const u32 h = FrameGetChild(b->frameId, kGmBlurbHeading)) {
        MarginsGetContentRect(h, 0x130, &r, nullptr);
        MarginsInsetRect(MARGINS_TOP, &r, 2);
    }
    if (const u32 n = FrameGetChild(b->frameId, kGmBlurbName)) {
        MarginsGetContentRect(n, 0x130, &r, nullptr);
        MarginsInsetRect(MARGINS_TOP, &r, FrameGetTextHeight(b->frameId));
    }
    if (const u32 d = FrameGetChild(b->frameId, kGmBlurbDescription)) MarginsGetContentRect(d, 0x60, &r, nullptr);
}

// Heading 120x16, name 90x18, description 200x40 and text height 12 give a text block of 200 by
// 16+18+4+12+40 = 90. A 64x64 picture then makes the panel 272 by 90.
void Measure(const Blurb* b, const FrMeasureMsg* m) {
    if (!m || !m->out) return;
    const float w = m->availableWidth;
    FrSizeF out{};
    if (const u32 h = FrameGetChild(b->frameId, kGmBlurbHeading)) out = FrameMeasure(h, {w, m->availableHeight});
    if (const u32 n = FrameGetChild(b->frameId, kGmBlurbName)) {
        const FrSizeF s = FrameMeasure(n, {w, m->availableHeight});
        out.w = std::max(out.w, s.w);
        out.h += s.h + 4;
    }
    if (const u32 d = FrameGetChild(b->frameId, kGmBlurbDescription)) {
        // The description may wrap at 200 even under a short heading and name, which keeps it from
        // becoming a narrow column.
        const FrSizeF s = FrameMeasure(d, {std::max(out.w, 200.0f), m->availableHeight});
        out.w = std::max(out.w, s.w);
        out.h += FrameGetTextHeight(b->frameId) + s.h;
    }
    FrSizeF box{};
    Picture(b, &box);
    out.w += box.w + 8;
    out.h = std::max(out.h, box.h);
    *m->out = out;
}

class CBlurb : public Blurb {
public:
    // The message carries the address of the creation parameter, hence the double indirection. A
    // null at either level ends in Attach's first refusal.
    void OnAttach(uintptr_t w) override { Attach(this, w ? *reinterpret_cast<const GmUnlockBlurbParam* const*>(w) : nullptr); }
    void OnSize(uintptr_t w) override { Layout(this, reinterpret_cast<const FrSizeMsg*>(w)); }
    void OnTick(uintptr_t) override {
        if (const u32 doll = Child(kGmBlurbDoll)) {
            const float alpha = FrameGetAlpha(frameId);
            FrameSendMessage(doll, GmDollSetOpacity, uintptr_t(&alpha), 0);
        }
    }
    // Child notifications other than the description's decoded text are swallowed here.
    void Consume(u32 code, uintptr_t w) {
        if (code == FrMsgTimer) return Timer(reinterpret_cast<const FrTimerMsg*>(w));
        if (const auto* c = reinterpret_cast<const FrNotifyInfo*>(w);
            c && c->childId == kGmBlurbDescription && c->code == CTL_TEXT_ML_NOTIFY_DECODED)
            Arrived(this);
    }
    static void OnClassQuery(FrClassQuery* q) {
        if (q && q->outParam) *q->outParam = 1;
        FrameAnswerBase(uintptr_t(q), UiCtlTipProc, 0x20);
    }
    // The tip below neither hears of the text nor of the timers, measures
    // first (the blurb's answer stands), and a double click closes the
    // blurb before it.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case FrMsgChildNotify:
            case FrMsgTimer: Consume(info->code, w); return true;
            case FrMsgMeasure:
                UiCtlDispatch(this, info, w, l);
                Measure(this, reinterpret_cast<const FrMeasureMsg*>(w));
                return true;
            case FrMsgMouseDown:
                if (const auto* m = reinterpret_cast<const FrMouseMsg*>(w); m && m->button == 0 && (m->doubleClick & 1)) {
                    // The frame is gone after this call, so the handler returns at once without
                    // touching the instance.
                    FrameDestroy(frameId);
                    return true;
                }
                return false;
            default: return false;
        }
    }
};

}  // namespace

u32 GmUnlockBlurbProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CBlurb>::Proc(info, w, l);
}
