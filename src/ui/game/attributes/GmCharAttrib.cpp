/*
 * Composes the attribute tooltip from sections picked by its frame style, and shows one of the
 * character's point counters as a stat line with its own tooltip. Both frames read the client's
 * values when they are created and again when a change message names their agent and attribute or
 * their counter. Nothing is cached but those identifying numbers. Both take their size from child
 * 0, which therefore has to exist before they can measure as more than zero.
 */
#include "ui/game/attributes/GmCharAttrib.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/ChCliAttrib.h"
#include "client/ChCliValues.h"
#include "client/MsCliApi.h"
#include "const/ConstAttrib.h"
#include "engine/controls/CtlTextMl.h"
#include "frames/FrApi.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrTooltip.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlStat.h"
#include "ui/controls/UiCtlTip.h"

namespace IGmCharAttrib {

constexpr u32 kLineBreak = 2, kNoName = 3;
constexpr float kTipWidth = 400;
constexpr float kAnyWidth = std::numeric_limits<float>::max();

// A size that is the first child's, at most maxWidth wide.
u32 MeasureAsChild(u32 frame, uintptr_t w, float maxWidth) {
    // The cap applies to the width offered to the child: with 900 available and a cap of 400 the
    // child measures within 400. Without a child the answer is an empty size.
    const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
    if (!m) return 0;
    const u32 child = FrameGetChild(frame, 0);
    return FrameAnswerMeasure(
        w, child ? FrameMeasure(child, {std::min(m->availableWidth, maxWidth), m->availableHeight}) : FrSizeF{0, 0});
}


// Appends a text, two line breaks before a section that follows another.
class Sections {
public:
    void Begin() {
        // Nothing is put before the first section, so the tooltip does not start with blank lines.
        if (!any_) return;
        Append(kLineBreak, {});
        Append(kLineBreak, {});
    }
    void Append(u32 id, TextParams params) {
        // The first text sets the buffer and later ones are added behind it; any_ tells the two
        // cases apart.
        if (any_) TextBufferAppendFormat(&buffer_, id, params);
        else TextBufferSetFormat(&buffer_, id, params);
        any_ = true;
    }
    // The pointer leads into the buffer, so it must be used while this object lives and before
    // more is appended.
    const char16_t* Text() const { return any_ ? TextChars(buffer_.Ptr()) : u""; }

private:
    TextBuffer buffer_;
    bool any_ = false;
};

// Rebuilds the whole text from the client's present values. The style bits choose the sections,
// which can be combined; with none of the three set, the text is the attribute's name and
// description.
void Build(u32 frame, u32 agent, u32 attribute) {
    const u32 text = FrameGetChild(frame, 0);
    if (!text) return;
    const u32 style = FrameTestStyle(frame, GM_TIP_ATTRIB_LEVEL | GM_TIP_ATTRIB_LOWER | GM_TIP_ATTRIB_RAISE);
    const u16* name = TextGet(ConstAttribGetName(attribute));
    Sections out;
    // This test has to come before the attribute is fetched, because the record is used below
    // without a null check.
    if (!AttribHas(agent)) {
        // The agent's attributes went away under an open tooltip: the name only.
        LOG_KEYED(2, "GmTipCharAttrib: agent %u has no attributes", agent);
        out.Append(ConstAttribGetName(attribute), {});
        CtlTextMlSetText(text, out.Text());
        return;
    }
    const ChCliAttribute* a = ChCliGetAttribute(agent, attribute);
    // The rank is shown as at least 0, while the base level is used as it is.
    const s32 level = a->base, shown = std::max(a->rank, 0);
    if (style & GM_TIP_ATTRIB_LEVEL) {
        out.Begin();
        // Text 707 serves when rank and base level are equal, 708 when they differ; both get the
        // two numbers.
        out.Append(shown == level ? 707 : 708, {TextNum(1, u32(level)), TextNum(2, u32(shown)), TextCoded(10, name)});
    }
    if (style & GM_TIP_ATTRIB_LOWER) {
        out.Begin();
        // For a level of 5 this names the refund and the step from 5 to 4.
        out.Append(709, {TextNum(1, u32(a->refund)), TextNum(2, u32(level)), TextNum(3, u32(level - 1)), TextCoded(10, name)});
        // The extra line appears only in an instance type other than 0 while the state bit is
        // clear.
        if (MsCliGetInstanceType() != 0 && !MsCliGetStateBit0()) out.Append(710, {});
    }
    if (style & GM_TIP_ATTRIB_RAISE) {
        out.Begin();
        out.Append(711, {TextNum(1, u32(a->cost)), TextNum(2, u32(level)), TextNum(3, u32(level + 1)), TextCoded(10, name)});
        const s64 points = ChCliGetAttribPoints(agent);
        // The shortfall is worked out in 64 bits: a cost of 10 with 4 points left reports 6
        // missing. With enough points the line is left out.
        if (points < s64(a->cost)) out.Append(712, {TextCoded(10, name), TextNum(1, u32(s64(a->cost) - points))});
    }
    if (!style) {
        out.Append(ConstAttribGetName(attribute), {});
        out.Append(kLineBreak, {});
        out.Append(ConstAttribGetDescription(attribute), {});
    }
    CtlTextMlSetText(text, out.Text());
}


// Only counters 9 and 13 have a label here; the others are logged and get the fallback text.
u32 StatName(u32 statistic) {
    if (statistic == 9) return 768;
    if (statistic == 13) return 772;
    LogPrintA(2, "GmCharStat has no name for stat %u.", statistic);
    return kNoName;
}


class StatTipSource : public UiTipSource {
public:
    explicit StatTipSource(u32 statistic) : statistic_(statistic) {}
    const char16_t* GetText() override {
        const u16* t = nullptr;
        if (statistic_ == 9) {
            t = TextGet(769);
        } else if (statistic_ == 13) {
            // Counter 13 is shown against counter 14: with 30 in 13 and 200 in 14, the text gets
            // 170 and 200.
            const s32 total = ChCliGetPointBalance(14), part = ChCliGetPointBalance(13);
            t = TextFormat(773, {TextNum(1, u32(total - part)), TextNum(2, u32(total))});
        } else {
            t = TextGet(kNoName);
        }
        return TextChars(t);
    }
    u32 IsAffectedBy(const FrMsgInfo* info, uintptr_t wparam, uintptr_t) override {
        // Only the text for 13 contains numbers, and these come from counters 13 and 14, so no
        // other change needs a new text.
        return statistic_ == 13 && info->code == UI_MSG_CHAR_STAT_CHANGED && (wparam == 13 || wparam == 14) ? 1 : 0;
    }
    void CollectItems(std::vector<u32>* codes) override { codes->push_back(UI_MSG_CHAR_STAT_CHANGED); }

private:
    u32 statistic_;
};

class CTip : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), UiCtlTipProc); }
    // The tip is as large as its text: the base's size never comes into it.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        // Only the measure message is answered here; for the others false is returned.
        if (info->code != FrMsgMeasure) return false;
        MeasureAsChild(frameId, w, kTipWidth);
        return true;
    }
    void OnAttach(uintptr_t w) override {
        // The creation data holds a pointer to the parameter, hence the double indirection. Both
        // fields are copied, so the parameter isn't needed after this call.
        const auto* p = w ? *reinterpret_cast<const GmTipCharAttribParam* const*>(w) : nullptr;
        KV_ASSERTM(p != nullptr, "GmTipCharAttrib: no creation parameter");
        KV_ASSERTM(p->attribute <= 50, "GmTipCharAttrib: attribute above 50");
        agent_ = p->agent;
        attribute_ = p->attribute;
        // The text child must exist before Build, which returns without doing anything when child
        // 0 is missing.
        const u32 text = FrameCreate(frameId, 640, 0, CtlTextMlProc, 0, nullptr);
        FrameSetMouseFlags(text, 0, ~0u);
        Build(frameId, agent_, attribute_);
        FrameRegisterNotify(frameId, UI_MSG_ATTRIB_POINTS);
        FrameRegisterNotify(frameId, UI_MSG_ATTRIBUTE_CHANGED);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code == UI_MSG_ATTRIB_POINTS) {
            // Point changes of other agents are ignored; the message's first word is the agent.
            // The points matter because the raise section compares them with the cost.
            if (const auto* words = reinterpret_cast<const u32*>(w); words && words[0] == agent_)
                Build(frameId, agent_, attribute_);
        } else if (info->code == UI_MSG_ATTRIBUTE_CHANGED) {
            const auto* c = reinterpret_cast<const ChCliAttribChanged*>(w);
            // The entry may be null, so it is tested before its id is compared.
            if (c && c->agent == agent_ && c->entry && u32(c->entry->id) == attribute_)
                Build(frameId, agent_, attribute_);
        }
        return FrameDefProc(info, w, l);
    }

private:
    u32 agent_ = 0;
    u32 attribute_ = 0;
};

class CStat : public UiCtlInstance {
public:
    void OnAttach(uintptr_t w) override {
        // A missing parameter becomes 15, one past the range 0 to 14, so that the assertion below
        // catches it.
        statistic_ = w ? u32(*reinterpret_cast<const uintptr_t*>(w)) : 15;
        KV_ASSERTM(statistic_ <= kPointKindLast, "GmCharStat: statistic above 14");
        const u32 line = FrameCreate(frameId, 640, 0, UiCtlStatProc, 0, nullptr);
        FrameSendMessage(line, UI_STAT_MSG_SET_LABEL, uintptr_t(TextGet(StatName(statistic_))), 0);
        // Carries the statistic to GmCharStatTipSourceCreate, which builds the matching tooltip
        // source from it.
        const GmCharStatTipRequest request{{GmCharStatTipSourceCreate}, statistic_};
        FrameSetTooltip(frameId, 0, UiTipTextProc, &request, sizeof request);
        SetValue();
        FrameRegisterNotify(frameId, UI_MSG_CHAR_STAT_CHANGED);
    }
    // The largest float as the cap leaves the available width as it is.
    void OnMeasure(uintptr_t w) override { MeasureAsChild(frameId, w, kAnyWidth); }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        // The message's wparam is the counter that changed; a stat line reacts only to its own.
        if (info->code == UI_MSG_CHAR_STAT_CHANGED && w == statistic_) SetValue();
        return FrameDefProc(info, w, l);
    }

private:
    void SetValue() {
        if (const u32 line = Child(0))
            FrameSendMessage(line, UI_STAT_MSG_SET_NUMBER, uintptr_t(u32(ChCliGetPointBalance(statistic_))), 0);
    }
    u32 statistic_ = 15;
};

}  // namespace IGmCharAttrib

using namespace IGmCharAttrib;

u32 GmTipCharAttribProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CTip>::Proc(info, wparam, lparam);
}

UiTipSource* GmCharStatTipSourceCreate(const UiTipSourceRequest* request) {
    // The cast relies on base being the first member of the request.
    const auto* r = reinterpret_cast<const GmCharStatTipRequest*>(request);
    return new StatTipSource(r->statistic);
}

u32 GmCharStatProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CStat>::Proc(info, wparam, lparam);
}
