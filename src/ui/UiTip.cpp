#include "ui/UiTip.h"

#include <algorithm>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "engine/controls/CtlTextMl.h"
#include "frames/FrApi.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRelation.h"
#include "ui/controls/UiCtlTip.h"

namespace IUiTip {

constexpr u32 kTextStyle = 0x280;

struct State {
    u32 frame;
    UiTipSource* source;  // null for a fixed text
};

void CreateText(u32 frame, const char16_t* text) {
    const u32 child = FrameCreate(frame, kTextStyle, 0, CtlTextMlProc, 0, nullptr);
    FrameSetMouseFlags(child, 0, ~0u);
    CtlTextMlSetText(child, text ? text : u"");
}

void Measure(const FrMsgInfo* info, uintptr_t wparam) {
    const auto* m = reinterpret_cast<const FrMeasureMsg*>(wparam);
    const u32 child = FrameGetChild(info->frameId, 0);
    const float width = UiTipWidthLimit(info->style, m->availableWidth);
    *m->out = child ? FrameMeasure(child, {width, m->availableHeight}) : FrSizeF{0, 0};
}

u32 Common(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    switch (info->code) {
        case FrMsgClassQuery: *reinterpret_cast<FrClassQuery*>(wparam)->outBase = UiCtlTipProc; return 0;
        case FrMsgMeasure: Measure(info, wparam); return 0;
        default: return FrameDefProc(info, wparam, lparam);
    }
}

State* StateOf(const FrMsgInfo* info) { return info->data ? reinterpret_cast<State*>(*info->data) : nullptr; }

void Refresh(State* s) {
    if (const u32 child = FrameGetChild(s->frame, 0)) {
        const char16_t* text = s->source->GetText();
        CtlTextMlSetText(child, text ? text : u"");
    }
}

}  // namespace IUiTip

using namespace IUiTip;

float UiTipWidthLimit(u32 style, float available) {
    const float cap = (style & UI_TIP_NARROW) ? 200.0f : (style & UI_TIP_WIDE) ? 600.0f : 400.0f;
    // The tooltip host measures with nothing available to mean no limit.
    return available > 0 ? std::min(cap, available) : cap;
}

u32 UiTipProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    switch (info->code) {
        case FrMsgAttach: {
            const u32 r = FrameDefProc(info, wparam, lparam);
            const auto* text = wparam ? *reinterpret_cast<const char16_t* const*>(wparam) : nullptr;
            KV_ASSERTM(text, "UiTip: no text");
            auto* s = new (MemAlloc(sizeof(State), 0, "UiTip", __LINE__)) State{info->frameId, nullptr};
            *info->data = reinterpret_cast<uintptr_t>(s);
            CreateText(info->frameId, text);
            return r;
        }
        case FrMsgDetach:
            if (State* s = StateOf(info)) MemFree(s);
            *info->data = 0;
            return FrameDefProc(info, wparam, lparam);
        default: return Common(info, wparam, lparam);
    }
}

u32 UiTipTextProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    switch (info->code) {
        case FrMsgClassQuery:
        case FrMsgClassInit:
        case FrMsgClassExit:
        case FrMsgMeasure: return Common(info, wparam, lparam);
        case FrMsgAttach: {
            const u32 r = FrameDefProc(info, wparam, lparam);
            const auto* request = wparam ? *reinterpret_cast<const UiTipSourceRequest* const*>(wparam) : nullptr;
            KV_ASSERTM(request && request->factory, "UiTip: no source request");
            UiTipSource* source = request->factory(request);
            KV_ASSERTM(source, "UiTip: the factory made no source");
            auto* s = new (MemAlloc(sizeof(State), 0, "UiTip", __LINE__)) State{info->frameId, source};
            *info->data = reinterpret_cast<uintptr_t>(s);
            CreateText(info->frameId, source->GetText());
            std::vector<u32> codes;
            source->CollectItems(&codes);
            for (u32 code : codes) FrameRegisterNotify(info->frameId, code);
            return r;
        }
        case FrMsgDetach:
            if (State* s = StateOf(info)) {
                delete s->source;
                MemFree(s);
            }
            *info->data = 0;
            return FrameDefProc(info, wparam, lparam);
        default: break;
    }
    // Messages 4, 9, 11 and 46 are handled above; the rest may change the text.
    if (State* s = StateOf(info); s && s->source->IsAffectedBy(info, wparam, lparam)) Refresh(s);
    return FrameDefProc(info, wparam, lparam);
}
