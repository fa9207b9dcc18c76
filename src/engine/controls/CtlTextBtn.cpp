/*
 * Runs a piece of clickable text as a message procedure with one heap state per frame. The
 * exported functions send control messages, which CtlTextBtnProc hands to Control; a change of
 * text or colour drops the painted content, and the next Paint draws from the new state. A coded
 * text shows nothing until FrMsgTextReady brings its decoded form, while a literal shows at once.
 * Mouse and key messages meet in Press and Release, which share FLAG_HELD. The parent may destroy
 * the frame while it handles a notification, so the state must not be touched after one.
 */
#include "engine/controls/CtlTextBtn.h"

#include <new>

#include "base/rtl/Array.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "engine/controls/CtlDef.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrText.h"
#include "graphics/core/GrModel.h"

namespace ICtlTextBtn {

// The setters take a pointer in wparam, even for a colour; the number getters write through
// lparam, and MSG_GET_TEXT takes its buffer in a record.
enum : u32 {
    MSG_CLICK = 64,
    MSG_GET_COLOR = 65,
    MSG_GET_HOVER_COLOR = 66,
    MSG_GET_TEXT = 67,
    MSG_GET_TEXT_LENGTH = 68,
    MSG_SET_COLOR = CTL_TEXT_BTN_MSG_SET_COLOR,
    MSG_SET_TEXT_FLAGS = 70,
    MSG_SET_HOVER_COLOR = CTL_TEXT_BTN_MSG_SET_HOVER_COLOR,
    MSG_SET_TINT = 72,
    MSG_SET_TEXT = 73,
    MSG_SET_LITERAL = 74,
};

constexpr u32 kTextLayer = 6;
constexpr u32 FLAG_HELD = 1;

struct GetTextMsg {
    char16_t* buffer;
    u32 length;
};
struct LiteralMsg {
    const char16_t* text;
    u32 maxLength;
};

struct CtlTextBtnState {
    u32 flags = 0;
    CtlDecodedText text;
    u32 color = 0xFF64BEEB;
    u32 hoverColor = 0xFF78D2FF;
    u32 textFlags = 0x100;
    // Filled by Paint in the tinted style alone. The handles are kept past the paint so that
    // MSG_SET_TINT can recolour the models.
    TArray<HHandle> models{64};
    u32 tint = 0;

    void Release() {
        for (HHandle m : models) HandleClose(m);
        models.SetCount(0);
    }
};

// Valid between attach and detach. Fetch it before a parent notification, not after: detach frees
// the state.
CtlTextBtnState* State(const FrMsgInfo* info) {
    KV_ASSERTM(info->data && *info->data, "CtlTextBtn: no state");
    return reinterpret_cast<CtlTextBtnState*>(*info->data);
}

bool IsClickKey(uintptr_t wparam) {
    const u32 key = reinterpret_cast<const FrKeyMsg*>(wparam)->key;
    return key == 20 || key == 21 || key == 105;
}

void Click(u32 frame) {
    FrameNotifyParent(frame, CTL_TEXT_BTN_NOTIFY_CLICK, 0, 0);
}

// The flag is set before the click goes out, since s may be gone when the notification returns.
void Press(u32 frame, CtlTextBtnState* s) {
    s->flags |= FLAG_HELD;
    if (FrameTestStyle(frame, CTL_TEXT_BTN_ON_PRESS)) Click(frame);
}

// A release without a press before it does nothing. With CTL_TEXT_BTN_ON_PRESS the click already
// went out in Press, and the release just clears the flag.
void Release(u32 frame, CtlTextBtnState* s, bool over) {
    if (!(s->flags & FLAG_HELD)) return;
    s->flags &= ~FLAG_HELD;
    if (over && !FrameTestStyle(frame, CTL_TEXT_BTN_ON_PRESS)) Click(frame);
}

void Paint(u32 frame, CtlTextBtnState* s, const FrPaintInfo* p) {
    // Closes the handles of the previous paint first, even when nothing is drawn now; otherwise
    // models would grow with each paint.
    s->Release();
    if (!(p->layers & (1u << kTextLayer)) || !s->text.Shown()) return;
    const u32 color = FrameIsMouseOver(frame) ? s->hoverColor : s->color;
    if (!FrameTestStyle(frame, CTL_TEXT_BTN_TINTED)) {
        FrameAddText(frame, s->text.Shown(), ~0u, p->client, FR_TEXT_VCENTER, -1, s->textFlags, color,
                     nullptr, kTextLayer);
        return;
    }
    FrTextLayoutArgs args{s->text.Shown(), ~0u, &p->client, FR_TEXT_VCENTER, -1, s->textFlags, color,
                          nullptr, &s->models};
    FrameDrawText(frame, args);
    if (s->models.Count()) FrameAddContent(frame, s->models.Count(), s->models.Ptr(), kTextLayer);
    for (HHandle m : s->models) GrModelSetColor(m, &s->tint);
}

void Relayout(u32 frame) {
    FrameClearContent(frame);
    FrameInvalidateLayout(frame);
}

void Control(const FrMsgInfo* info, CtlTextBtnState* s, uintptr_t wparam, uintptr_t out) {
    const u32 frame = info->frameId;
    switch (info->code) {
        case MSG_CLICK:
            if (!(s->flags & FLAG_HELD)) Click(frame);
            break;
        case MSG_GET_COLOR: *reinterpret_cast<u32*>(out) = s->color; break;
        case MSG_GET_HOVER_COLOR: *reinterpret_cast<u32*>(out) = s->hoverColor; break;
        case MSG_GET_TEXT: {
            const auto* m = reinterpret_cast<const GetTextMsg*>(wparam);
            if (!m->length) break;
            const char16_t* shown = s->text.Shown() ? s->text.Shown() : u"";
            u32 n = 0;
            // Stops one unit short of length for the terminator: with length 4, "Hello" comes out
            // as "Hel" and a 0. Length 0 leaves before this, as not even the terminator would fit.
            for (; n + 1 < m->length && shown[n]; ++n) m->buffer[n] = shown[n];
            m->buffer[n] = 0;
            break;
        }
        case MSG_GET_TEXT_LENGTH: *reinterpret_cast<u32*>(out) = s->text.ShownLength(); break;
        case MSG_SET_COLOR:
            s->color = *reinterpret_cast<const u32*>(wparam);
            FrameClearContent(frame);
            break;
        case MSG_SET_TEXT_FLAGS:
            s->textFlags = *reinterpret_cast<const u32*>(wparam);
            Relayout(frame);
            break;
        case MSG_SET_HOVER_COLOR:
            s->hoverColor = *reinterpret_cast<const u32*>(wparam);
            FrameClearContent(frame);
            break;
        case MSG_SET_TINT:
            s->tint = *reinterpret_cast<const u32*>(wparam);
            // Recolours the kept models in place, without a new paint. Outside the tinted style
            // the list is empty and the value is just stored.
            for (HHandle m : s->models) GrModelSetColor(m, &s->tint);
            break;
        case MSG_SET_TEXT:
            s->text.SetSource(reinterpret_cast<const char16_t*>(wparam));
            // SetSource leaves nothing to show, so the button measures 0 by 0 until FrMsgTextReady
            // arrives.
            CtlRequestDecode(frame, s->text, 0);
            Relayout(frame);
            break;
        case MSG_SET_LITERAL: {
            const auto* m = reinterpret_cast<const LiteralMsg*>(wparam);
            s->text.SetLiteral(m->text, m->maxLength);
            Relayout(frame);
            break;
        }
        default: break;
    }
}

}  // namespace ICtlTextBtn

using namespace ICtlTextBtn;

u32 CtlTextBtnProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    const u32 frame = info->frameId;
    switch (info->code) {
        case FrMsgClassQuery:
            *reinterpret_cast<FrClassQuery*>(wparam)->outBase = CtlDefControlProc;
            return 0;
        case FrMsgAttach: {
            KV_ASSERTM(*info->data == 0, "CtlTextBtn: second attach");
            auto* s = new (MemAlloc(sizeof(CtlTextBtnState), MEM_ZERO, "CtlTextBtn", __LINE__)) CtlTextBtnState;
            *info->data = reinterpret_cast<uintptr_t>(s);
            // wparam may be null; otherwise it points to a pointer to the first text, hence the
            // double indirection.
            if (const auto* initial = wparam ? *reinterpret_cast<const char16_t* const*>(wparam) : nullptr) {
                s->text.SetSource(initial);
                CtlRequestDecode(frame, s->text, 0);
            }
            FrameRegisterNotify(frame, FrMsgFontsChanged);
            FrameSetStandardCursor(frame, 1);
            break;
        }
        case FrMsgDetach: {
            CtlTextBtnState* s = State(info);
            s->Release();
            // The state was built by placement new in MemAlloc memory, so the destructor is called
            // by hand before MemFree.
            s->~CtlTextBtnState();
            MemFree(s);
            *info->data = 0;
            break;
        }
        case FrMsgPaint: Paint(frame, State(info), reinterpret_cast<const FrPaintInfo*>(wparam)); break;
        case FrMsgKeyDown:
            if (!IsClickKey(wparam)) break;
            Press(frame, State(info));
            return 0;
        case FrMsgKeyUp:
            // A key has no position, so its release counts as over the text.
            if (IsClickKey(wparam)) Release(frame, State(info), true);
            break;
        case FrMsgFocus: FrameClearContent(frame); break;
        case FrMsgMouseDown:
            if (reinterpret_cast<const FrMouseMsg*>(wparam)->button == 0) Press(frame, State(info));
            break;
        case FrMsgMouseHover:
            // Paint picks the colour by FrameIsMouseOver, so entering and leaving both need a new
            // paint.
            FrameClearContent(frame);
            FrameNotifyParent(frame, CTL_TEXT_BTN_NOTIFY_HOVER, wparam, 0);
            break;
        case FrMsgMouseMove: {
            const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
            CtlTextBtnState* s = State(info);
            // With the left button down the flag follows the pointer: it is cleared when the drag
            // leaves the text and set again on return, so letting go outside does not click.
            if (!(m->pressed & 1) || !(s->flags & FLAG_HELD || m->over)) break;
            s->flags = m->over ? s->flags | FLAG_HELD : s->flags & ~FLAG_HELD;
            break;
        }
        case FrMsgMouseUp: {
            const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
            if (m->button == 0) Release(frame, State(info), m->over != 0);
            break;
        }
        case FrMsgMeasure: {
            const CtlTextBtnState* s = State(info);
            const auto* m = reinterpret_cast<const FrMeasureMsg*>(wparam);
            *m->out = s->text.Shown() ? FrameMeasureText(frame, s->text.Shown(), ~0u,
                                                          {0, 0, m->availableWidth, m->availableHeight},
                                                          0, -1, s->textFlags)
                                      : FrSizeF{0, 0};
            break;
        }
        case FrMsgFont: Relayout(frame); break;
        case FrMsgTextReady: {
            const auto* r = reinterpret_cast<const FrTextReadyMsg*>(wparam);
            State(info)->text.Append(r->text);
            Relayout(frame);
            FrameNotifyParent(frame, CTL_TEXT_BTN_NOTIFY_DECODED, r->index, 0);
            break;
        }
        case FrMsgFontsChanged: {
            CtlTextBtnState* s = State(info);
            // The text is decoded again and comes back through FrMsgTextReady, with the flag of
            // this message as its tag.
            if (s->text.DropDecoded())
                CtlRequestDecode(frame, s->text, reinterpret_cast<const FrFontsChangedMsg*>(wparam)->flag);
            break;
        }
        default:
            if (info->code >= FrMsgFirstControl && info->code < FrMsgUiBase)
                Control(info, State(info), wparam, lparam);
            break;
    }
    // The notifications above can end with the frame destroyed by the parent, and the default
    // procedure must not run on a dead frame.
    if (!FrameIsValid(frame)) return 0;
    return FrameDefProc(info, wparam, lparam);
}

void CtlTextBtnGetText(u32 frame, char16_t* buffer, u32 length) {
    KV_ASSERTM(buffer, "CtlTextBtn: no buffer");
    GetTextMsg m{buffer, length};
    FrameSendMessage(frame, MSG_GET_TEXT, reinterpret_cast<uintptr_t>(&m), 0);
}

u32 CtlTextBtnGetTextLength(u32 frame) {
    u32 length = 0;
    FrameSendMessage(frame, MSG_GET_TEXT_LENGTH, 0, reinterpret_cast<uintptr_t>(&length));
    return length;
}

void CtlTextBtnSetTextFlags(u32 frame, u32 flags) {
    FrameSendMessage(frame, MSG_SET_TEXT_FLAGS, reinterpret_cast<uintptr_t>(&flags), 0);
}

void CtlTextBtnSetText(u32 frame, const char16_t* text) {
    KV_ASSERTM(text, "CtlTextBtn: null text");
    FrameSendMessage(frame, MSG_SET_TEXT, reinterpret_cast<uintptr_t>(text), 0);
}

void CtlTextBtnSetLiteral(u32 frame, const char16_t* text, u32 maxLength) {
    KV_ASSERTM(text, "CtlTextBtn: null text");
    LiteralMsg m{text, maxLength};
    FrameSendMessage(frame, MSG_SET_LITERAL, reinterpret_cast<uintptr_t>(&m), 0);
}
