/*
 * Shows the allegiance page of the attributes window: a list of four rows, each with an icon, a
 * name and a progress bar of points against a maximum. The page creates the rows, decides which
 * are visible and keeps one of them on top. A row finds its icon, point kinds and maximum in
 * kTypes by its type, and refreshes its bar when a matching change message arrives. The row's
 * tooltip names a different point kind and therefore checks changes for itself.
 */
#include <algorithm>
#include <vector>

#include "base/rtl/Handle.h"
#include "base/rtl/Log.h"
#include "client/ChCliValues.h"
#include "client/CliUiMsg.h"
#include "client/MsCliApi.h"
#include "const/ConstChar.h"
#include "const/ConstMission.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlImg.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrGraphics.h"
#include "frames/FrMargins.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiTip.h"
#include "engine/controls/CtlProgress.h"
#include "ui/controls/UiCtlProgress.h"
#include "ui/game/attributes/AttribPages.h"
#include "ui/game/attributes/AttribRows.h"

namespace IAttribAllegiance {

constexpr u32 kBarText = 31262, kUnknownText = 3;
constexpr u32 kNameColour = 0xFFFFEAB8;
constexpr float kIcon = 32;

// One row's constants. The bar and the tooltip use different point kinds: row 0 draws kind 1 on
// its bar but names kind 2 in its tooltip. maxChanged is the message that tells of a new maximum.
struct RowType {
    u32 icon;
    u32 kind;     // the points shown
    u32 (*maximum)();
    u32 tipKind;  // the points the tooltip names
    u32 tip;
    u32 maxChanged;
};
constexpr RowType kTypes[kAttribAllegianceRows] = {
    {191406, 1, ChCliGetValue236, 2, 695, UI_MSG_CHAR_VALUE_1},
    {191408, 3, ChCliGetValue237, 4, 696, UI_MSG_CHAR_VALUE_1 + 1},
    {191412, 11, ChCliGetValue238, 12, 27708, UI_MSG_CHAR_VALUE_1 + 2},
    {369945, 5, ChCliGetValue239, 6, 95124, UI_MSG_CHAR_VALUE_1 + 3},
};
// The row every map shows, at the top.
constexpr u32 kAlwaysShown = 2;

// Negative balances count as 0, so -5 shows as 0 and cannot wrap to a huge unsigned number.
u32 Points(u32 kind) {
    const s32 p = ChCliGetPointBalance(kind);
    return p > 0 ? u32(p) : 0;
}

// The icon: the whole texture at 32 x 32; a missing file draws nothing.
void Icon(u32 img, u32 file) {
    char16_t name[8] = {};
    FileIdToName(file, name);
    HHandle texture = FrGr().GrTextureLoad ? FrGr().GrTextureLoad(name, 32) : nullptr;
    HHandle material = nullptr;
    if (texture) {
        const u32 ops[1] = {7}, values[1] = {18};
        material = FrGr().GrMaterialCreate(1, &texture, ops, values, nullptr, nullptr, 0x3E0, 0);
        // The local handles are closed once they have been passed on: the texture after the
        // material is made, the material after the image is set.
        HandleClose(texture);
    }
    CtlImgSetImage(img, material, {1, 1}, {0, 0}, {kIcon, kIcon});
    // The size is set even without a texture, so the icon's place in the row stays 32 by 32.
    FrameSetSize(img, {kIcon, kIcon});
    if (material) HandleClose(material);
}

class CTip final : public AttribTipSource {
public:
    u32 type = 0;
    const u16* Coded() override {
        return type < kAttribAllegianceRows ? TextFormat(kTypes[type].tip, {TextNum(1, Points(kTypes[type].tipKind))})
                                            : TextGet(kUnknownText);
    }
    // Compares with tipKind, not kind, because the tooltip's text names the former. The message
    // tested here must also be listed by CollectItems.
    u32 IsAffectedBy(const FrMsgInfo* info, uintptr_t w, uintptr_t) override {
        return info->code == UI_MSG_CHAR_STAT_CHANGED && type < kAttribAllegianceRows && u32(w) == kTypes[type].tipKind;
    }
    void CollectItems(std::vector<u32>* codes) override { codes->push_back(UI_MSG_CHAR_STAT_CHANGED); }
};
// The base must stay the first member: MakeTip receives a pointer to it and casts back to the
// whole record to read the type.
struct TipRequest {
    UiTipSourceRequest base;
    u32 type;
};
UiTipSource* MakeTip(const UiTipSourceRequest* r) {
    auto* s = new CTip;
    s->type = reinterpret_cast<const TipRequest*>(r)->type;
    return s;
}

class CRow final : public AttribRowBase {
public:
    // The row count stands for no valid type. Such a row still gets its child frames, but no name
    // text, icon picture or bar values.
    u32 type = kAttribAllegianceRows;

    void OnAttach(uintptr_t w) override {
        type = w ? u32(*reinterpret_cast<const uintptr_t*>(w)) : kAttribAllegianceRows;
        if (type >= kAttribAllegianceRows) LogPrintA(2, "AttribAllegiance: row type %u", type);
        if (const u32 name = FrameCreate(frameId, 0x20300, kAttribAllegianceName, CtlTextProc, 0, nullptr)) {
            CtlTextSetColor(name, &kNameColour);
            if (type < kAttribAllegianceRows) CtlTextSetText(name, TextChars(TextGet(ConstCharGetAllegianceName(type))));
        }
        if (const u32 bar = FrameCreate(frameId, 0x300, kAttribAllegianceBar, UiCtlProgressAttribProc, 0, nullptr)) {
            // The bar gives up its mouse flags; the tooltip belongs to the row around it.
            FrameSetMouseFlags(bar, 0, ~0u);
            FrameSendMessage(bar, UI_PROGRESS_ATTRIB_MSG_TYPE, 6, 0);
        }
        if (const u32 img = FrameCreate(frameId, 0, kAttribAllegianceIcon, CtlImgProc, 0, nullptr);
            img && type < kAttribAllegianceRows)
            Icon(img, kTypes[type].icon);
        FrameSetTooltipPlacement(frameId, 10, 3, {0, 0});
        const TipRequest tip{{MakeTip}, type};
        FrameSetTooltip(frameId, 0, UiTipTextProc, &tip, sizeof tip);
        separatorId = kAttribAllegianceSeparator;
        Separator();
        Bar();
        // Registers the whole run of codes between the two ends, so it depends on the stat message
        // being numbered no higher than the last maximum message.
        for (u32 code = UI_MSG_CHAR_STAT_CHANGED; code <= UI_MSG_CHAR_VALUE_1 + 3; ++code) FrameRegisterNotify(frameId, code);
    }

    // Reads balance and maximum afresh on every call, so callers need to pass nothing. The
    // caption's first number is the value, the second the maximum.
    void Bar() {
        const u32 bar = FrameGetChild(frameId, kAttribAllegianceBar);
        if (!bar || type >= kAttribAllegianceRows) return;
        const u32 value = Points(kTypes[type].kind), maximum = kTypes[type].maximum();
        FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_MAX, maximum, 0);
        FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_VALUE, value, 0);
        FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_CAPTION,
                         uintptr_t(TextChars(TextFormat(kBarText, {TextNum(1, value), TextNum(2, maximum)}))), 0);
    }

    // Serves both placing and measuring: a null size means the children are placed. It works
    // downwards from y1, so the free space shrinks as y1 falls.
    void Layout(FrRectF* r, FrSizeF* size) override {
        const float x0 = r->x0, x1 = r->x1;
        if (!(flags & kAttribRowFirst)) Gap(r, size, 6);
        // Taken after the gap, so that the icon's height is counted from the row's real top.
        const float top = r->y1;
        MarginsSpec box{MARGINS_WIDTH | MARGINS_HEIGHT, kIcon, kIcon, 0, 0, 0, 0};
        if (const u32 icon = FrameGetChild(frameId, kAttribAllegianceIcon)) Dock(icon, 0x94, r, nullptr, &box);
        MarginsInsetRect(MARGINS_LEFT, r, 4);
        FrSizeF texts{0, 0};
        // The texts are measured into a size of their own because they stand beside the icon. With
        // texts 100 wide and 20 high the row needs 32 + 4 + 100 = 136 by 32, before gaps and
        // separator.
        for (u32 id : {kAttribAllegianceName, kAttribAllegianceBar})
            if (const u32 f = FrameGetChild(frameId, id)) Dock(f, 0x130, r, size ? &texts : nullptr);
        // A row is at least as high as its icon.
        r->y1 = std::min(r->y1, top - kIcon);
        if (size) {
            size->w = std::max(size->w, kIcon + 4 + texts.w);
            size->h += std::max(texts.h, kIcon);
        }
        // Gives back the full width that the icon and the inset took, so the separator runs below
        // the icon too.
        r->x0 = x0, r->x1 = x1;
        // The last row ends without gap or separator. Between two rows there are 6 units on either
        // side of the line.
        if (!(flags & kAttribRowLast)) {
            Gap(r, size, 6);
            if (const u32 s = FrameGetChild(frameId, kAttribAllegianceSeparator)) Dock(s, 0x130, r, size);
        }
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code == ATTRIB_ROW_MSG_FLAGS) {
            SetFlags(u32(w));
            return 0;
        }
        // Without a valid type there is no table row to compare with, so the checks below must not
        // run.
        if (type >= kAttribAllegianceRows) return FrameDefProc(info, w, l);
        // Row 0 redraws on a change of kind 1 or on its own maximum message; a change of kind 2
        // concerns its tooltip alone.
        if ((info->code == UI_MSG_CHAR_STAT_CHANGED && u32(w) == kTypes[type].kind) || info->code == kTypes[type].maxChanged)
            Bar();
        return FrameDefProc(info, w, l);
    }
};

class CPage final : public UiCtlInstance {
public:
    // The list is the content of a scrolling view, not a direct child of the page; without the
    // view the result is 0.
    u32 List() const {
        const u32 view = FrameGetChild(frameId, kAttribPageView);
        return view ? CtlViewGetContent(view) : 0;
    }
    void OnAttach(uintptr_t) override {
        if (const u32 list = AttribPageCreateList(frameId)) {
            // The type serves as both the item's id in the list and the row's creation parameter,
            // which lets Visibility address rows by type.
            for (u32 t = 0; t < kAttribAllegianceRows; ++t) CtlFrameListAddItem(list, 0, t, AttribAllegianceRowProc, t);
            Visibility(list);
        }
        FrameRegisterNotify(frameId, UI_MSG_CHAR_STAT_CHANGED);
    }
    void Visibility(u32 list) {
        const u32 map = MsCliGetMapId();
        // A map id beyond the table gives no row, and then the point balances alone decide.
        const u32* row = map < kConstMissionCount ? ConstMissionGet(map) : nullptr;
        const bool all = (row && row[1] == 2) || Points(2) || Points(4) || Points(6);
        // Reads as (always shown or all) ? 1 : 0. With no points on an ordinary map just row 2
        // remains.
        for (u32 t = 0; t < kAttribAllegianceRows; ++t) CtlFrameListShowItem(list, t, t == kAlwaysShown || all ? 1 : 0);
        // Rows were added in type order, so row 2 has to be moved to the front before
        // AttribPageMark goes over the list.
        CtlFrameListMoveItem(list, kAlwaysShown, CTL_FLIST_FIRST, 0);
        AttribPageMark(list);
    }
    void OnSize(uintptr_t w) override { AttribPageSize(frameId, w); }
    void OnMeasure(uintptr_t w) override { AttribPageMeasure(frameId, w); }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != UI_MSG_CHAR_STAT_CHANGED) return FrameDefProc(info, w, l);
        if (const u32 list = List(); list && (w == 2 || w == 4)) Visibility(list);
        return 0;
    }
};

}  // namespace IAttribAllegiance

u32 AttribAllegiancePageProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IAttribAllegiance::CPage>::Proc(info, w, l);
}
u32 AttribAllegianceRowProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IAttribAllegiance::CRow>::Proc(info, w, l);
}
