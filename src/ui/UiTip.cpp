/*
 * Shows a tooltip as a single markup text child placed on the common tooltip control, with the
 * window sized from that child. Both window classes create the child when they attach and share
 * the measuring in CTipBase; they differ in where the text comes from. CTipText also passes the
 * messages it receives to its source and refreshes the child when the source reports a change.
 */
#include "ui/UiTip.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "base/rtl/EdAssert.h"
#include "engine/controls/CtlTextMl.h"
#include "frames/FrApi.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRelation.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlTip.h"

namespace IUiTip {

constexpr u32 kTextStyle = 0x280;

// The child gets id 0, the id under which Measure and CTipText look it up again. A null text
// becomes an empty one, so a source may return null.
void CreateText(u32 frame, const char16_t* text) {
    const u32 child = FrameCreate(frame, kTextStyle, 0, CtlTextMlProc, 0, nullptr);
    FrameSetMouseFlags(child, 0, ~0u);
    CtlTextMlSetText(child, text ? text : u"");
}

// Only the width is capped by the style; the available height passes through unchanged. Without a
// child the tooltip measures as 0 by 0.
void Measure(const FrMsgInfo* info, uintptr_t wparam) {
    const auto* m = reinterpret_cast<const FrMeasureMsg*>(wparam);
    const u32 child = FrameGetChild(info->frameId, 0);
    const float width = UiTipWidthLimit(info->style, m->availableWidth);
    *m->out = child ? FrameMeasure(child, {width, m->availableHeight}) : FrSizeF{0, 0};
}

// Both kinds sit on the tooltip and measure from their text alone.
class CTipBase : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), UiCtlTipProc); }
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        if (info->code != FrMsgMeasure) return false;
        Measure(info, w);
        return true;
    }
};

// A fixed text.
class CTip final : public CTipBase {
public:
    void OnAttach(uintptr_t w) override {
        // The creation parameter is reached through one more pointer: `w` is the address of the
        // slot that holds the text pointer.
        const auto* text = w ? *reinterpret_cast<const char16_t* const*>(w) : nullptr;
        KV_ASSERTM(text, "UiTip: no text");
        CreateText(frameId, text);
    }
};

// A text its source makes, made again when a message changes it.
class CTipText final : public CTipBase {
public:
    void OnAttach(uintptr_t w) override {
        const auto* request = w ? *reinterpret_cast<const UiTipSourceRequest* const*>(w) : nullptr;
        KV_ASSERTM(request && request->factory, "UiTip: no source request");
        // The window owns the source from here on and deletes it along with itself.
        source_.reset(request->factory(request));
        KV_ASSERTM(source_, "UiTip: the factory made no source");
        CreateText(frameId, source_->GetText());
        // The source names the notifications it depends on. Without registering them the frame
        // would not be subscribed to the events that change its text.
        std::vector<u32> codes;
        source_->CollectItems(&codes);
        for (u32 code : codes) FrameRegisterNotify(frameId, code);
    }
    // Any message but the measure may change the text.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
        // This method hides the base's version, so the measure has to be forwarded by hand. It
        // returns before the source is asked, which keeps a measure from changing the text being
        // measured.
        if (CTipBase::OnAnswer(info, wparam, lparam)) return true;
        if (!source_->IsAffectedBy(info, wparam, lparam)) return false;
        if (const u32 child = Child(0)) {
            const char16_t* text = source_->GetText();
            CtlTextMlSetText(child, text ? text : u"");
        }
        // False even after a refresh: the source only observes the message, and normal handling
        // goes on.
        return false;
    }

private:
    std::unique_ptr<UiTipSource> source_;
};

}  // namespace IUiTip

using namespace IUiTip;

float UiTipWidthLimit(u32 style, float available) {
    // Narrow wins if both style bits are set. A narrow tip with 150 available gets 150, and a wide
    // one with 0 available gets its full 600.
    const float cap = (style & UI_TIP_NARROW) ? 200.0f : (style & UI_TIP_WIDE) ? 600.0f : 400.0f;
    // The tooltip host measures with nothing available to mean no limit.
    return available > 0 ? std::min(cap, available) : cap;
}

u32 UiTipProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CTip>::Proc(info, wparam, lparam);
}

u32 UiTipTextProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CTipText>::Proc(info, wparam, lparam);
}
