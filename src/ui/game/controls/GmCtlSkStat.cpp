/*
 * Shows one figure of a skill as a small frame with two children, an icon cell from a shared sheet
 * and a value text. The creation record fixes skill and kind on attach; kind then indexes the
 * table of icon cells and tooltip texts and selects the case that formats the value. The tooltip
 * source holds its own skill and kind and formats through the same value function, so tip and
 * frame agree. The icon sheet belongs to the class, not to an instance: loaded on class init,
 * closed on class exit.
 */
#include "ui/game/controls/GmCtlSkStat.h"

#include <cmath>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Handle.h"
#include "const/ConstSkill.h"
#include "engine/controls/CtlImageList.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrMargins.h"
#include "frames/FrModel.h"
#include "frames/FrText.h"
#include "frames/FrTooltip.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/game/controls/GmSkHelpers.h"

namespace IGmCtlSkStat {

constexpr const char* kWho = "GmCtlSkStat";
constexpr u32 kSheet = 9131;
constexpr u32 kIcon = 0, kValue = 1;

struct Kind {
    u32 cell;
    u32 tip;
};
// Indexed by kind, so the order of the rows must match the cases of GmCtlSkStatValueText. Row 0
// also serves as the icon fallback for a kind out of range.
constexpr Kind kKinds[kGmCtlSkStatKinds] = {{8, 3},   {4, 905}, {5, 906}, {1, 907}, {7, 73188},
                                            {2, 910}, {3, 908}, {0, 909}, {6, 3},   {10, 3}};

HFrameImageList s_list = nullptr;

const u16* Number(u32 n) { return TextFormat(kGmSkTextNumber, {TextNum(1, n)}); }
const u16* Percent(u32 n) { return TextFormat(858, {TextCoded(10, Number(n))}); }

class TipSource : public UiTipSource {
public:
    TipSource(u32 skill, u32 kind) : skill_(skill), kind_(kind) {}
    // Formats anew on each call from the stored ids; the value text is nested as a coded argument
    // in the kind's own tip text.
    const char16_t* GetText() override {
        return TextChars(
            TextFormat(GmCtlSkStatTipTextId(kind_), {TextCoded(10, GmCtlSkStatValueText(skill_, kind_))}));
    }
    u32 IsAffectedBy(const FrMsgInfo*, uintptr_t, uintptr_t) override { return 0; }
    void CollectItems(std::vector<u32>*) override {}

private:
    u32 skill_, kind_;
};

class CStat final : public UiCtlInstance {
public:
    static void OnClassInit() {
        // A second init keeps the loaded sheet, which would otherwise leak its handle.
        if (s_list) return;
        char16_t name[8] = {};
        FileIdToName(kSheet, name);
        s_list = FrameImageListLoad(19, 7, 18, {16, 16}, {128, 32}, name, 11);
    }
    static void OnClassExit() {
        HandleClose(s_list);
        s_list = nullptr;
    }
    void OnAttach(uintptr_t w) override {
        const auto* c = w ? *reinterpret_cast<const GmCtlSkStatCreate* const*>(w) : nullptr;
        KV_ASSERTM(c, "GmCtlSkStat: no creation record");
        skill = c->skill;
        // An out-of-range kind becomes 0 here, so the icon, value and tooltip below all work from
        // the same valid kind.
        kind = c->kind < kGmCtlSkStatKinds ? c->kind : 0;
        const CtlImageListRecord icon{s_list, GmCtlSkStatIconCell(kind)};
        // Without a sheet the icon child is still created, but with no record, so Child(kIcon)
        // does not depend on the art.
        FrameCreate(frameId, 768, kIcon, CtlImageListProc, s_list ? uintptr_t(&icon) : 0, nullptr);
        const u32 value = FrameCreate(frameId, 0x22300, kValue, CtlTextProc, 0, nullptr);
        FrameSetFont(value, 1);
        CtlTextSetText(value, TextChars(GmCtlSkStatValueText(skill, kind)));
        const GmCtlSkStatTipRequest request{{GmCtlSkStatTipSource}, skill, kind};
        FrameSetTooltip(frameId, 0, UiTipTextProc, &request, sizeof request);
    }
    void OnSize(uintptr_t) override {
        FrSizeF size{};
        FrameGetGeometry(frameId, nullptr, &size, nullptr, nullptr);
        // One rectangle is handed through both placements, so the icon must be placed before the
        // value; the top inset between them applies to the value alone.
        FrRectF r{0, 0, size.w, size.h};
        if (const u32 icon = Child(kIcon)) MarginsGetContentRect(icon, 0x8A, &r, nullptr);
        MarginsInsetRect(MARGINS_TOP, &r, 4);
        if (const u32 value = Child(kValue)) MarginsGetContentRect(value, 0x8A, &r, nullptr);
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m) return;
        FrSizeF icon{}, value{};
        if (const u32 c = Child(kIcon)) icon = FrameMeasure(c, {m->availableWidth, m->availableHeight});
        if (const u32 c = Child(kValue)) value = FrameMeasure(c, {m->availableWidth, m->availableHeight});
        // The children sit side by side: widths add and the taller one sets the height. An icon of
        // 16 by 16 beside a text of 30 by 12 asks for 46 by 16.
        FrameAnswerMeasure(w, {icon.w + value.w, icon.h > value.h ? icon.h : value.h});
    }

private:
    u32 skill = 0;
    u32 kind = 0;
};

}  // namespace IGmCtlSkStat

using namespace IGmCtlSkStat;

u32 GmCtlSkStatIconCell(u32 kind) { return kind < kGmCtlSkStatKinds ? kKinds[kind].cell : kKinds[0].cell; }

u32 GmCtlSkStatTipTextId(u32 kind) { return kind < kGmCtlSkStatKinds ? kKinds[kind].tip : kGmSkTextMissing; }

const u16* GmCtlSkStatValueText(u32 skill, u32 kind) {
    // Skill 0 and ids past the table give no row, and the missing text is returned instead of a
    // figure.
    const ConstSkillRow* row = skill && skill < kConstSkillCount ? ConstSkillGet(skill) : nullptr;
    if (!row) return TextGet(kGmSkTextMissing);
    switch (kind) {
        // Rounded up, so a started step counts in full: a chargeCap of 80 gives 3.2 and shows 4.
        case 1: return Number(u32(std::ceil(float(row->chargeCap) * 0.04f)));
        case 2: return Percent(5);
        case 3: {
            const s32 cost = ConstSkillGetTypeRow(row->costIndex);
            // The looked-up cost is signed; a negative one shows as 0 rather than wrapping to a
            // huge unsigned number.
            return Number(cost > 0 ? u32(cost) : 0);
        }
        case 4: return Percent(row->figure2);
        case 5: return GmSkFormatSeconds(row->useTime);
        case 6: return Number(row->recharge);
        case 7: return TextFormat(5, {TextNum(1, 1)});
        case 9: return Number(row->figure);
        default: return TextGet(kGmSkTextMissing);
    }
}

UiTipSource* GmCtlSkStatTipSource(const UiTipSourceRequest* request) {
    // The cast relies on base being the first member of GmCtlSkStatTipRequest, and on this factory
    // being named only in requests of that type.
    const auto* r = reinterpret_cast<const GmCtlSkStatTipRequest*>(request);
    return new TipSource(r->skill, r->kind);
}

u32 GmCtlSkStatProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CStat>::Proc(info, w, l);
}
