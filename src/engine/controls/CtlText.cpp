/*
 * Shows a string that is either a source to be decoded or a literal used as it stands.
 * CtlDecodedText keeps the source and the decoded result in one array; start tells where the shown
 * part begins and is -1 while the result is awaited. Setting a source sends a decode request, and
 * FrMsgTextReady later appends the result and renews layout and drawing. Attach picks one of two
 * state objects by style, and the other handlers reach it through the frame's data word until
 * Detach frees it. The functions at the end wrap the control messages.
 */
#include "engine/controls/CtlText.h"

#include <new>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "engine/controls/CtlDef.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrFrame.h"
#include "frames/FrText.h"
#include "graphics/core/GrModel.h"

// --- The decoded-text convention the controls share ---

u32 CtlDecodedText::ShownLength() const {
    // Shown() may give null, which counts as length 0.
    u32 n = 0;
    if (const char16_t* s = Shown())
        while (s[n]) ++n;
    return n;
}

namespace {

// The limit is tested before the character is read, so a buffer of max characters needs no
// terminator.
u32 Length(const char16_t* s, u32 max) {
    u32 n = 0;
    while (n < max && s[n]) ++n;
    return n;
}

// Adds n characters and a terminator, so one array can hold two strings end to end. s must lie
// outside a, which is resized before s is read.
void Put(TArray<char16_t>& a, const char16_t* s, u32 n) {
    const u32 at = a.Count();
    a.SetCount(at + n + 1);
    for (u32 i = 0; i < n; ++i) a[at + i] = s[i];
    a[at + n] = 0;
}

}  // namespace

void CtlDecodedText::SetSource(const char16_t* source) {
    text.SetCount(0);
    Put(text, source, Length(source, ~0u));
    start = -1;
}

void CtlDecodedText::SetLiteral(const char16_t* literal, u32 max) {
    text.SetCount(0);
    Put(text, literal, Length(literal, max));
    start = 0;
}

// The result goes behind the source's terminator: source AB fills elements 0 to 2, so start
// becomes 3. Null is stored as an empty string and still counts as decoded, since start is no
// longer -1.
void CtlDecodedText::Append(const char16_t* decoded) {
    start = s32(text.Count());
    Put(text, decoded ? decoded : u"", decoded ? Length(decoded, ~0u) : 0);
}

// Tells whether the source must be decoded again. AB followed by xyz is cut from 7 elements to 3,
// leaving AB and its terminator. With a decode still awaited there is nothing to cut, yet the
// answer is true.
bool CtlDecodedText::DropDecoded() {
    if (Empty() || Literal()) return false;
    if (start > 0) text.Truncate(u32(start));
    start = -1;
    return true;
}

// Passes the front of the array, which is the source even when a decoded text follows it. The
// result comes back as FrMsgTextReady.
void CtlRequestDecode(u32 frame, const CtlDecodedText& t, u32 tag) {
    FrTextSetString(FrApiFrame(frame), reinterpret_cast<const u16*>(t.text.Ptr()), tag);
}

// --- The text control ---

namespace ICtlText {

enum : u32 {
    MSG_GET_SOURCE = 64,
    MSG_GET_COLOR = 65,
    MSG_GET_TEXT = 66,
    MSG_SET_TINT = 67,
    MSG_SET_COLOR = 68,
    MSG_SET_STYLE_FLAGS = CTL_TEXT_MSG_SET_STYLE_FLAGS,
    MSG_SET_TEXT = 70,
    MSG_SET_LITERAL = 71,
};

constexpr u32 kTextLayer = 6;

// State of a control without tint. It keeps no handles to what it draws, so a new colour means
// painting the layer again.
class CtlTextState {
public:
    virtual ~CtlTextState() = default;
    virtual void Paint(u32 frame, const FrPaintInfo* paint) {
        if (!Drawable(paint)) return;
        FrameAddText(frame, text.Shown(), ~0u, paint->client, layoutFlags, -1, styleFlags, color,
                     nullptr, kTextLayer);
    }

    // False while a decode is awaited, so nothing is drawn between a new source and its result.
    bool Drawable(const FrPaintInfo* paint) const {
        return !text.Empty() && text.start != -1 && (paint->layers & (1u << kTextLayer));
    }

    CtlDecodedText text;
    u32 color = 0;
    u32 styleFlags = 0;
    u32 layoutFlags = 0;  // from the style word
};

// Keeps the handles of the drawn text models, so that a new tint can be set on them without
// building the text again.
class CtlTextTintState : public CtlTextState {
public:
    ~CtlTextTintState() override { Release(); }
    void Paint(u32 frame, const FrPaintInfo* paint) override {
        // Closes the handles of the previous paint, so the list given to FrameDrawText starts
        // empty.
        Release();
        if (!Drawable(paint)) return;
        FrTextLayoutArgs args{text.Shown(), ~0u,       &paint->client, layoutFlags, -1,
                              styleFlags,   color,     nullptr,        &models};
        FrameDrawText(frame, args);
        if (models.Count()) FrameAddContent(frame, models.Count(), models.Ptr(), kTextLayer);
        // New models need the stored tint, which may have been set while there were none.
        ApplyTint();
    }
    void ApplyTint() {
        for (HHandle m : models) GrModelSetColor(m, &tint);
    }
    void Release() {
        for (HHandle m : models) HandleClose(m);
        models.SetCount(0);
    }

    TArray<HHandle> models{64};
    u32 tint = 0xFFFFFFFF;
};

// Style bits without a row in the table are dropped: CTL_TEXT_CENTER with CTL_TEXT_TINTED gives
// just FR_TEXT_CENTER. Attach calls this once, so layoutFlags does not follow later style changes.
u32 LayoutFlags(u32 style) {
    static constexpr u32 kMap[][2] = {{CTL_TEXT_CENTER, FR_TEXT_CENTER},
                                      {CTL_TEXT_RIGHT, FR_TEXT_RIGHT},
                                      {CTL_TEXT_BOTTOM, FR_TEXT_BOTTOM},
                                      {CTL_TEXT_VCENTER, FR_TEXT_VCENTER},
                                      {CTL_TEXT_SINGLE_LINE, FR_TEXT_SINGLE_LINE}};
    u32 flags = 0;
    for (const auto& m : kMap)
        if (style & m[0]) flags |= m[1];
    return flags;
}

// The data word holds a CtlTextState pointer for the tinted kind too, so the cast back matches
// what Attach stored.
CtlTextState* State(const FrMsgInfo* info) {
    KV_ASSERTM(info->data && *info->data, "CtlText: no state");
    return reinterpret_cast<CtlTextState*>(*info->data);
}

// Adds before it tests, so the terminator is copied as well: ab gives 3 elements, an empty string
// 1.
void CopyOut(TArray<char16_t>* out, const char16_t* s) {
    out->SetCount(0);
    do out->Add(*s); while (*s++);
}

// For changes that can alter the size of the text. A new colour clears the layer alone, and a new
// tint needs neither.
void Relayout(u32 frame) {
    FrameClearContentLayer(frame, 1u << kTextLayer);
    FrameInvalidateLayout(frame);
}

void Attach(const FrMsgInfo* info, uintptr_t wparam) {
    KV_ASSERTM(*info->data == 0, "CtlText: second attach");
    const u32 style = FrameTestStyle(info->frameId, ~0u);
    CtlTextState* s;
    // MSG_SET_TINT casts by this same style bit, so the bit must not change while the state lives.
    // Placement new in MemAlloc memory is why Detach runs the destructor and MemFree itself and
    // must not use delete.
    if (style & CTL_TEXT_TINTED)
        s = new (MemAlloc(sizeof(CtlTextTintState), 0, "CtlText", __LINE__)) CtlTextTintState;
    else
        s = new (MemAlloc(sizeof(CtlTextState), 0, "CtlText", __LINE__)) CtlTextState;
    s->layoutFlags = LayoutFlags(style);
    *info->data = reinterpret_cast<uintptr_t>(s);
    // wparam points to a pointer to the source text; either may be null, and the control then
    // starts without text.
    const auto* initial = wparam ? *reinterpret_cast<const char16_t* const*>(wparam) : nullptr;
    if (initial) {
        s->text.SetSource(initial);
        CtlRequestDecode(info->frameId, s->text, 0);
    }
    FrameSetMouseFlags(info->frameId, 0, ~0u);
    // Asks for the message on which CtlTextProc has the source decoded again.
    FrameRegisterNotify(info->frameId, FrMsgFontsChanged);
}

void Control(const FrMsgInfo* info, uintptr_t wparam, uintptr_t out) {
    CtlTextState* s = State(info);
    const u32 frame = info->frameId;
    switch (info->code) {
        case MSG_GET_SOURCE:
            KV_ASSERTM(out, "CtlText: no out array");
            // The array begins with the source, or with the literal if one was set.
            CopyOut(reinterpret_cast<TArray<char16_t>*>(out), s->text.Empty() ? u"" : s->text.text.Ptr());
            break;
        case MSG_GET_COLOR:
            KV_ASSERTM(out, "CtlText: no out word");
            *reinterpret_cast<u32*>(out) = s->color;
            break;
        case MSG_GET_TEXT:
            KV_ASSERTM(out, "CtlText: no out array");
            CopyOut(reinterpret_cast<TArray<char16_t>*>(out), s->text.Shown() ? s->text.Shown() : u"");
            break;
        case MSG_SET_TINT: {
            KV_ASSERTM(FrameTestStyle(frame, CTL_TEXT_TINTED), "CtlText: tint without style 0x40000");
            auto* t = static_cast<CtlTextTintState*>(s);
            const u32 tint = *reinterpret_cast<const u32*>(wparam);
            if (tint != t->tint) t->tint = tint, t->ApplyTint();
            break;
        }
        case MSG_SET_COLOR: {
            const u32 color = *reinterpret_cast<const u32*>(wparam);
            if (color != s->color) s->color = color, FrameClearContentLayer(frame, 1u << kTextLayer);
            break;
        }
        case MSG_SET_STYLE_FLAGS:
            if (u32(wparam) != s->styleFlags) s->styleFlags = u32(wparam), Relayout(frame);
            break;
        case MSG_SET_TEXT:
            KV_ASSERTM(wparam, "CtlText: null text");
            // No Relayout here: text already drawn stays until FrMsgTextReady brings the new
            // result.
            s->text.SetSource(reinterpret_cast<const char16_t*>(wparam));
            CtlRequestDecode(frame, s->text, 0);
            break;
        case MSG_SET_LITERAL:
            KV_ASSERTM(wparam, "CtlText: null text");
            // A literal is ready at once with start 0, so the layout is renewed here without a
            // decode request.
            s->text.SetLiteral(reinterpret_cast<const char16_t*>(wparam));
            Relayout(frame);
            break;
        default: break;
    }
}

void Measure(const FrMsgInfo* info, const FrMeasureMsg* m) {
    const CtlTextState* s = State(info);
    // Text still being decoded has no width yet, but a single-line control already claims the
    // height of its line.
    if (s->text.start == -1) {
        const bool line = FrameTestStyle(info->frameId, CTL_TEXT_SINGLE_LINE);
        *m->out = {0, line ? FrameGetTextHeight(info->frameId) : 0};
        return;
    }
    *m->out = FrameMeasureText(info->frameId, s->text.Shown(), ~0u,
                               {0, 0, m->availableWidth, m->availableHeight}, s->layoutFlags, -1,
                               s->styleFlags);
}

}  // namespace ICtlText

using namespace ICtlText;

u32 CtlTextProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    const u32 frame = info->frameId;
    switch (info->code) {
        case FrMsgClassQuery:
            *reinterpret_cast<FrClassQuery*>(wparam)->outBase = CtlDefControlProc;
            return 0;
        case FrMsgAttach: Attach(info, wparam); break;
        case FrMsgDetach: {
            CtlTextState* s = State(info);
            // Virtual, so the tinted state also closes its model handles. Zeroing the word
            // afterwards lets the asserts in State and Attach tell that no state is left.
            s->~CtlTextState();
            MemFree(s);
            *info->data = 0;
            break;
        }
        case FrMsgPaint: State(info)->Paint(frame, reinterpret_cast<const FrPaintInfo*>(wparam)); break;
        case FrMsgMeasure: Measure(info, reinterpret_cast<const FrMeasureMsg*>(wparam)); break;
        // The decoded text is kept; only its drawing and size are made anew.
        case FrMsgFont:
            FrameClearContent(frame);
            FrameInvalidateLayout(frame);
            break;
        case FrMsgTextReady: {
            const auto* r = reinterpret_cast<const FrTextReadyMsg*>(wparam);
            State(info)->text.Append(r->text);
            Relayout(frame);
            // The parent may end the frame in answer, and FrameDefProc must not run for a frame
            // that is gone.
            FrameNotifyParent(frame, CTL_TEXT_NOTIFY_DECODED, r->index, 0);
            if (!FrameIsValid(frame)) return 0;
            break;
        }
        case FrMsgFontsChanged: {
            CtlTextState* s = State(info);
            // The layout waits for the new result in FrMsgTextReady; empty and literal text have
            // nothing to decode again.
            if (s->text.DropDecoded())
                CtlRequestDecode(frame, s->text, reinterpret_cast<const FrFontsChangedMsg*>(wparam)->flag);
            break;
        }
        default:
            // Control messages, like most others handled here, still go on to FrameDefProc below.
            if (info->code >= FrMsgFirstControl && info->code < FrMsgUiBase) Control(info, wparam, lparam);
            break;
    }
    return FrameDefProc(info, wparam, lparam);
}

// --- Public functions ---

void CtlTextGetSourceText(u32 frame, TArray<char16_t>* out) {
    KV_ASSERTM(out, "CtlText: no out array");
    FrameSendMessage(frame, MSG_GET_SOURCE, 0, reinterpret_cast<uintptr_t>(out));
}

u32 CtlTextGetColor(u32 frame) {
    u32 color = 0;
    FrameSendMessage(frame, MSG_GET_COLOR, 0, reinterpret_cast<uintptr_t>(&color));
    return color;
}

void CtlTextGetText(u32 frame, TArray<char16_t>* out) {
    KV_ASSERTM(out, "CtlText: no out array");
    // Emptied first, so no old text remains if nothing answers. An answer adds at least a
    // terminator.
    out->SetCount(0);
    FrameSendMessage(frame, MSG_GET_TEXT, 0, reinterpret_cast<uintptr_t>(out));
}

// The tint is read while the message is handled and the pointer is not kept, so a local variable
// will do.
void CtlTextSetTint(u32 frame, const u32* tint) {
    KV_ASSERTM(tint, "CtlText: no tint");
    FrameSendMessage(frame, MSG_SET_TINT, reinterpret_cast<uintptr_t>(tint), 0);
}

void CtlTextSetColor(u32 frame, const u32* color) {
    KV_ASSERTM(color, "CtlText: no colour");
    FrameSendMessage(frame, MSG_SET_COLOR, reinterpret_cast<uintptr_t>(color), 0);
}

void CtlTextSetStyleFlags(u32 frame, u32 flags) {
    FrameSendMessage(frame, MSG_SET_STYLE_FLAGS, flags, 0);
}

// Returns before the new text is shown, as decoding comes first; CTL_TEXT_NOTIFY_DECODED tells the
// parent when it is ready. CtlTextSetLiteral takes effect without that wait.
void CtlTextSetText(u32 frame, const char16_t* text) {
    KV_ASSERTM(text, "CtlText: null text");
    FrameSendMessage(frame, MSG_SET_TEXT, reinterpret_cast<uintptr_t>(text), 0);
}

void CtlTextSetLiteral(u32 frame, const char16_t* text) {
    KV_ASSERTM(text, "CtlText: null text");
    FrameSendMessage(frame, MSG_SET_LITERAL, reinterpret_cast<uintptr_t>(text), 0);
}
