/*
 * Fills a panel of seven text lines from the character list and reports the shown character's
 * facts to its parent. A name arrives at creation or in a show message. Show looks it up,
 * UiChInfoReadEntry checks and unpacks the entry, and the result goes both into the lines and into
 * the fields that OnControl hands out. Place and OnMeasure then stack whichever lines are visible,
 * so visibility has to be settled before either runs.
 */
#include "ui/pregame/UiChInfo.h"

#include <cstring>

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Str.h"
#include "client/CharData.h"
#include "const/ConstChapter.h"
#include "const/ConstMission.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "net/gc/GcApi.h"
#include "text/TextApi.h"
#include "ui/pregame/UiChSummary.h"
#include "ui/UiCtlInstance.h"

namespace IUiChInfo {
// The character-list entry: state, summary length, key, name, summary.
constexpr u32 kEntrySummaryLength = 4;
constexpr u32 kEntryName = 24;
constexpr u32 kEntrySummary = 64;
constexpr float kIndent = 15;
// Line ids from top to bottom: name, professions, kind, chapter, number, location, then the
// not-valid line. Place and OnMeasure both walk this order and have to skip the same hidden lines,
// or the measured height would not fit the placed lines.
constexpr u32 kLayout[] = {3, 4, 6, 0, 1, 2, 5};
constexpr u32 kNameFont = 8;

class CCharInfoFrame : public UiCtlInstance {
public:
    char16_t name[kGcNameUnits] = {};
    s32 chapter = -1;
    u32 flags = 0;  // bit 0 kind flag, bit 1 summary valid, bit 2 extra flag
    u32 primary = kCharSummaryNoProfession;
    u32 secondary = kCharSummaryNoProfession;
    u32 appearance = 0;
    // Client height from the last size message; 0 until one arrives, which makes Place do nothing.
    float height = 0;

    // Creates the children with ids 0 to 6, the values the header's line constants and Line() rely
    // on. The lines get no position here, because the height is known only once OnSize runs.
    void OnAttach(uintptr_t w) override {
        for (u32 id = 0; id <= 6; ++id) FrameCreate(frameId, id == 5 ? 0 : 0x300, id, CtlTextProc, 0, nullptr);
        FrameSetFont(Line(kUiChInfoLineName), kNameFont);
        // The message's first word is the creation parameter, itself a pointer to a name pointer.
        // If either is null the panel starts with an empty name.
        const auto* const* param = reinterpret_cast<const char16_t* const*>(*reinterpret_cast<const uintptr_t*>(w));
        Show(param && *param ? *param : u"");
    }

    u32 OnControl(const FrMsgInfo*, uintptr_t w, uintptr_t l);
    void OnSize(uintptr_t w) override {
        if (const auto* size = reinterpret_cast<const FrSizeMsg*>(w)) height = size->clientHeight;
        Place();
    }
    void OnMeasure(uintptr_t w) override;

private:
    u32 Line(u32 id) const { return FrameGetChild(frameId, id); }
    void SetLine(u32 id, const u16* coded);
    void Show(const char16_t* who);
    void Place();
    float Gap() const { return FrameGetTextHeight(frameId) * 0.5f; }
};

// Builds the line in its own buffer so that the marker can be appended to the text passed in. It
// reads appearance, so Show has to store that field before setting any line that goes through
// here.
void CCharInfoFrame::SetLine(u32 id, const u16* coded) {
    TextBuffer line;
    TextBufferConcat(&line, coded);
    // The marker of the character's form follows every line.
    TextBufferAppend(&line, CharDataUnpackField(kCharFieldForm, appearance) ? 10 : 11);
    CtlTextSetText(Line(id), TextChars(line.Ptr()));
}

void CCharInfoFrame::Show(const char16_t* who) {
    StrCopyW(name, who, kGcNameUnits);
    TextBuffer nameLine;
    TextBufferSetFormat(&nameLine, 8, {TextStr(7, name)});
    CtlTextSetText(Line(kUiChInfoLineName), TextChars(nameLine.Ptr()));

    u8 entry[kGcCharacterBytes] = {};
    CharSummary summary;
    // The entry is parsed only when the lookup succeeded, and summary may be used only when valid
    // is true.
    const bool valid = GcFindCharacter(name, entry) && UiChInfoReadEntry(entry, name, &summary);
    appearance = valid ? summary.appearance : 0;
    // The name line is left out of both switches, so it stays visible for a character that is not
    // valid.
    for (u32 id : {0u, 1u, 2u, 4u, 6u}) FrameShow(Line(id), valid);
    FrameShow(Line(kUiChInfoLineNotValid), !valid);
    if (!valid) {
        chapter = -1;
        primary = secondary = kCharSummaryNoProfession;
        flags = 0;
        SetLine(kUiChInfoLineNotValid, TextGet(460));
        return;
    }
    chapter = s32(summary.chapter);
    primary = CharSummaryGetProfession(&summary);
    secondary = summary.secondary;
    // Bit 1 is set for any valid summary. With kindFlag and extraFlag both set the value is 2 + 1
    // + 4 = 7, and a kind query answers 7 & 1 = 1.
    flags = 2 | (summary.kindFlag ? 1 : 0) | (summary.extraFlag ? 4 : 0);
    if (CharSummaryInGuildHall(&summary)) {
        TextBuffer hall;
        TextBufferSet(&hall, 511);
        SetLine(kUiChInfoLineLocation, TextFormat(455, {TextCoded(10, hall.Ptr())}));
    } else if (CharSummaryHasMap(summary.mapId)) {
        // The map id is checked first because it indexes the mission table on the next line.
        TextBuffer map;
        TextBufferSet(&map, ConstMissionGet(summary.mapId)[29]);
        SetLine(kUiChInfoLineLocation, TextFormat(455, {TextCoded(10, map.Ptr())}));
    }
    if (summary.kindFlag) {
        SetLine(kUiChInfoLineKind, TextGet(457));
        // Has to follow the loop above, which has just shown the chapter line along with the
        // others.
        FrameShow(Line(kUiChInfoLineChapter), 0);
    } else {
        SetLine(kUiChInfoLineKind, TextGet(456));
        if (summary.chapter >= 1 && summary.chapter <= 5)
            SetLine(kUiChInfoLineChapter, TextGet(ConstChapterGetTextB(summary.chapter)));
    }
    SetLine(kUiChInfoLineNumber, TextFormat(458, {TextNum(1, summary.displayNumber)}));
    TextBuffer professions;
    CharSummaryProfessionsText(primary, secondary, 0, &professions);
    SetLine(kUiChInfoLineProfessions, professions.Ptr());
}

void CCharInfoFrame::Place() {
    if (height <= 0) return;
    const float gap = Gap();
    float y = 0;
    for (u32 id : kLayout) {
        const u32 line = Line(id);
        if (!line || !FrameIsVisible(line)) continue;
        y += gap;
        // The huge limits let a line take its natural size instead of being held to the panel's
        // width.
        const FrSizeF size = FrameMeasure(line, {1e6f, 1e6f});
        FrameSetRect(line, {kIndent, height - y - size.h}, size);
        y += size.h;
    }
}

// Asks for room for the visible lines, with a gap above each and one below the last, and at least
// 256 by 140. A widest line of 200 gives 215 with the indent and so 256; one of 250 gives 265. The
// local height hides the member, so measuring leaves the placed height alone.
void CCharInfoFrame::OnMeasure(uintptr_t w) {
    auto* m = reinterpret_cast<FrMeasureMsg*>(w);
    if (!m || !m->out) return;
    const float gap = Gap();
    float width = 0, height = 0;
    for (u32 id : kLayout) {
        const u32 line = Line(id);
        if (!line || !FrameIsVisible(line)) continue;
        const FrSizeF size = FrameMeasure(line, {m->availableWidth, m->availableHeight});
        if (size.w > width) width = size.w;
        height += gap + size.h;
    }
    height += gap;
    m->out->w = width + kIndent < 256 ? 256 : width + kIndent;
    m->out->h = height < 140 ? 140 : height;
}

u32 CCharInfoFrame::OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    switch (info->code) {
        case kUiChInfoChapter:
            KV_ASSERTM(l, "UiChInfo: null out pointer");
            *reinterpret_cast<s32*>(l) = chapter;
            return 1;
        case kUiChInfoKind:
            KV_ASSERTM(l, "UiChInfo: null out pointer");
            *reinterpret_cast<u32*>(l) = flags & 1;
            return 1;
        case kUiChInfoPrimary:
            KV_ASSERTM(l, "UiChInfo: null out pointer");
            *reinterpret_cast<u32*>(l) = primary;
            return 1;
        case kUiChInfoSecondary:
            KV_ASSERTM(l, "UiChInfo: null out pointer");
            *reinterpret_cast<u32*>(l) = secondary;
            return 1;
        case kUiChInfoValid:
            KV_ASSERTM(l, "UiChInfo: null out pointer");
            *reinterpret_cast<u32*>(l) = (flags >> 1) & 1;
            return 1;
        case kUiChInfoShow:
            Show(w ? reinterpret_cast<const char16_t*>(w) : u"");
            // A different character can change which lines are visible, so the stack is laid out
            // again without waiting for a size message.
            Place();
            return 1;
        default: return UiCtlDispatch(this, info, w, l);
    }
}
}  // namespace IUiChInfo

bool UiChInfoReadEntry(const u8* entry, const char16_t* name, CharSummary* out) {
    using namespace IUiChInfo;
    // The extra unit keeps the copy terminated even when the name fills its whole field.
    char16_t found[kGcNameUnits + 1] = {};
    for (u32 i = 0; i < kGcNameUnits; ++i) found[i] = char16_t(LeGet16(entry + kEntryName + 2 * i));
    // The list is rebuilt under the panel: another name is a character gone.
    if (StrCmpW(found, name, kGcNameUnits) != 0) {
        LogPrintA(2, "UiChInfo: the character list changed under the panel");
        return false;
    }
    // A length past the field is a damaged entry, not a summary to cut.
    const u32 length = LeGet32(entry + kEntrySummaryLength);
    if (length > kCharSummaryMaxBytes) return false;
    u32 outdated = 0;
    // A summary that unpacks but is flagged outdated is refused too, and the panel then shows the
    // not-valid line.
    return CharSummaryUnpack(out, length, entry + kEntrySummary, &outdated) && !outdated;
}

u32 UiChInfoProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IUiChInfo::CCharInfoFrame>::Proc(info, w, l);
}
