#pragma once
// The two generic tooltip windows: one shows a fixed markup text, the other
// asks a source object for its text and fetches it again whenever a message
// the source cares about arrives. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

#include <vector>

// Style bits of a tooltip window that cap its width (else 400).
constexpr u32 UI_TIP_NARROW = 0x400;  // 200
constexpr u32 UI_TIP_WIDE = 0x800;    // 600

class UiTipSource {
public:
    virtual ~UiTipSource() = default;
    // The markup text (coded or plain) in the source's current state.
    virtual const char16_t* GetText() = 0;
    // Nonzero when the message changes the text.
    virtual u32 IsAffectedBy(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) = 0;
    // Appends the notification codes the tooltip listens to.
    virtual void CollectItems(std::vector<u32>* codes) = 0;
};

// Creation parameter of UiTipTextProc: the factory is called with the
// record's own address; the tooltip owns the source it returns.
struct UiTipSourceRequest {
    UiTipSource* (*factory)(const UiTipSourceRequest* request);
};

u32 UiTipProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);      // param: markup text
u32 UiTipTextProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);  // param: UiTipSourceRequest*

// The width a tooltip of that style may take when the given width is available.
float UiTipWidthLimit(u32 style, float available);
