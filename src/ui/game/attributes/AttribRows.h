#pragma once
// What the character window's row pages share: the bordered view with the
// rows' list, the first/last marking of the visible rows, and a row base that
// keeps the marking flags, its separator and the docking of its layout.
// Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiTip.h"

#include <vector>

// Child 0 of the page: a bordered view (style 0x8080) holding a frame list;
// -> the list, or 0.
u32 AttribPageCreateList(u32 page);
// Hands every row its flags: first and last of the visible rows, 0 hidden.
void AttribPageMark(u32 list);
// The view takes the page's whole area, and reports its size.
void AttribPageSize(u32 page, uintptr_t sizeMsg);
void AttribPageMeasure(u32 page, uintptr_t measureMsg);

// A tooltip source that builds a coded text on demand and keeps a copy of it
// for the tooltip (the text ring reuses its buffers).
class AttribTipSource : public UiTipSource {
public:
    const char16_t* GetText() override;

protected:
    virtual const u16* Coded() = 0;

private:
    std::vector<char16_t> text;
};

class AttribRowBase : public UiCtlInstance {
public:
    u32 flags = 0;  // kAttribRowFirst, kAttribRowLast
    u32 separatorId = 0;

    // Docks the row's pieces from the top of r; with size, adds what they
    // take instead of placing them.
    virtual void Layout(FrRectF* r, FrSizeF* size) = 0;

    void SetFlags(u32 next);
    // The separator stands under every row but the last.
    void Separator();
    static void Dock(u32 frame, u32 edges, FrRectF* r, FrSizeF* size, void* spec = nullptr);
    static void Gap(FrRectF* r, FrSizeF* size, float amount);

    void OnSize(uintptr_t w) override;
    void OnMeasure(uintptr_t w) override;
};
