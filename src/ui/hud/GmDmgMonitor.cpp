/*
 * Shows which skills recently damaged the character, one list row per skill. A damage notification
 * reaches DmgMonitor::Hit, which adds to the row of the same skill, or else takes a free row, adds
 * a new one if the height allows, or reuses the row shown longest ago. The monitor reads and
 * drives rows by control messages alone. Each DmgRow keeps its own record, hit count and clock and
 * runs its fade while drawing; when it has faded it sets its skill to 0, and that is what marks it
 * free.
 */
#include "ui/hud/GmDmgMonitor.h"

#include "ui/game/windows/GmHelpGuide.h"

#include <cmath>
#include <vector>

#include "avatars/AvApi.h"
#include "avatars/AvChar.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Handle.h"
#include "base/rtl/Log.h"
#include "client/ChCliApi.h"
#include "client/CliUiMsg.h"
#include "client/MsCliApi.h"
#include "const/ConstSkill.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrFont.h"
#include "frames/FrMargins.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "frames/FrTooltip.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiIcon.h"
#include "ui/game/controls/GmCtlSkImage.h"
#include "ui/hud/GmEffect.h"
#include "ui/hud/GmEffectFloater.h"
#include "ui/game/controls/GmTipSkill.h"

namespace {

constexpr u32 kFont = 7;
constexpr u32 kTextColour = 0xFFFF8080;
constexpr u32 kHitsText = 55319;
constexpr u32 kDead = 0x10;
constexpr float kFadeTime = 0.25f;
// A row counts as faded below this alpha; the test doesn't wait for exactly 0.
constexpr float kGone = 0.05f;

u32 List(u32 monitor) {
    return FrameGetChild(monitor, kGmDmgMonitorList);
}

// The rows of a list, first to last.
std::vector<u32> Rows(u32 list) {
    std::vector<u32> rows;
    u32 frame = 0, key = 0;
    CtlFrameListGetNextItem(list, CTL_FLIST_FIRST, 0, &frame, &key);
    while (frame) {
        rows.push_back(frame);
        CtlFrameListGetNextItem(list, CTL_FLIST_AFTER, key, &frame, &key);
    }
    return rows;
}

GmDmgMonitorRecord RecordOf(u32 row) {
    // Zeroed first, so a row that doesn't answer reads as skill 0, that is, as free.
    GmDmgMonitorRecord r{};
    FrameSendMessage(row, GM_DMG_ROW_MSG_RECORD, uintptr_t(&r), 0);
    return r;
}

float ElapsedOf(u32 row) {
    float e = 0;
    FrameSendMessage(row, GM_DMG_ROW_MSG_ELAPSED, uintptr_t(&e), 0);
    return e;
}

u32 Text(u32 row, u32 id) {
    const u32 t = FrameCreate(row, 0x300, id, CtlTextProc, 0, nullptr);
    FrameSetFont(t, kFont);
    CtlTextSetColor(t, &kTextColour);
    CtlTextSetStyleFlags(t, 16);
    FrameSetMouseFlags(t, 0, ~0u);
    return t;
}

// Whether the row reaches past three quarters of the screen.
bool OnRight(u32 row) {
    FrPointF pos{}, top{};
    FrSizeF size{}, parent{};
    FrameGetGeometry(row, &pos, &size, &parent, nullptr);
    FrameMapPoint(&top, row, {0, size.h}, 0);
    return top.x + size.w > FrRootGetSize().w * 0.75f;
}

// One row: an icon, a name and a hit counter. The record's skill decides whether the monitor sees
// the row as taken, and elapsed decides which row is reused first.
class DmgRow : public UiCtlInstance {
public:
    void OnAttach(uintptr_t w) override {
        FrameSetMouseFlags(frameId, 0, ~0u);
        Text(frameId, kGmDmgRowName);
        Text(frameId, kGmDmgRowCount);
        // Comes after the texts are made, because it hides the counter child, and before Show,
        // which writes the counter from hits.
        Reset();
        FrameRegisterNotify(frameId, FrMsgDraw);
        // The message points at a slot that holds the creation parameter, hence the double step.
        // Show copies the record, so the caller's may be a local.
        if (const auto* r = w ? reinterpret_cast<const GmDmgMonitorRecord*>(*reinterpret_cast<const uintptr_t*>(w)) : nullptr)
            Show(*r);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        switch (info->code) {
            case GM_DMG_ROW_MSG_RESET: Reset(); return 0;
            case GM_DMG_ROW_MSG_ELAPSED:
                if (w) *reinterpret_cast<float*>(w) = elapsed;
                return 0;
            case GM_DMG_ROW_MSG_RECORD:
                if (w) *reinterpret_cast<GmDmgMonitorRecord*>(w) = record;
                return 0;
            // Sent by the monitor for a repeated hit: a new row holds 1 with the counter hidden,
            // and the second hit makes it 2 and shows it.
            case GM_DMG_ROW_MSG_COUNT:
                ++hits;
                if (const u32 c = FrameGetChild(frameId, kGmDmgRowCount)) {
                    CtlTextSetText(c, TextChars(TextFormat(kHitsText, {TextNum(1, hits)})));
                    FrameShow(c, 1);
                }
                return 0;
            case GM_DMG_ROW_MSG_SHOW:
                if (w) Show(*reinterpret_cast<const GmDmgMonitorRecord*>(w));
                return 0;
            case kHitsQuery: return hits;
            default: return 0;
        }
    }

    void OnDraw(uintptr_t w) override {
        const auto* d = reinterpret_cast<const FrDrawMsg*>(w);
        if (!d) return;
        // Time runs on even while the returns below hold the row, so a row released after the
        // limit starts to fade on the next draw.
        elapsed += d->seconds;
        FrameClearContent(frameId);
        // While the own character is dead the rows stay up, so the player can read what hurt them;
        // this doesn't apply when observing.
        if (!MsCliIsObserving() && (AvGetCharHealth(ChCliGetOwnAgentId()).state & kDead)) return;
        const u32 icon = FrameGetChild(frameId, kGmDmgRowIcon);
        // A row under inspection must not fade away from the mouse.
        if (icon && FrameGetMouseOver() == icon) return;
        if (elapsed <= kGmDmgFadeAfter) return;
        // Repeated on each draw past the limit with the present alpha as its start, so the fade
        // goes on from where it is.
        FrameFade(frameId, FrameGetAlpha(frameId), 0, kFadeTime, 0);
        // Frees the row: Hit takes a row with skill 0 before it adds or reuses another.
        if (FrameGetAlpha(frameId) < kGone) record.skill = 0;
    }

    // Lays the row out from its outer edge inwards: icon, counter, name. Rows on the right of the
    // screen are mirrored. Example with text height 20 and width 200: h is 10, the counter starts
    // at 42, the name gets 62 to 200. That is 138 and passes the limit of 100; a row 150 wide
    // leaves 88 and hides the name.
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s || s->clientWidth <= 0 || s->clientHeight <= 0) return;
        const bool right = OnRight(frameId);
        FrameSetTooltipPlacement(frameId, right ? 12 : 10, right ? 12 : 10, {right ? -32.0f : 32.0f, 0});
        const float h = FrameGetTextHeight(frameId) * 0.5f;
        // The row is h + 32 high when it shares the monitor's text height, so cutting h leaves 32
        // units, the icon's size.
        FrRectF r{0, h, s->clientWidth, s->clientHeight};
        if (const u32 icon = FrameGetChild(frameId, kGmDmgRowIcon)) {
            MarginsSpec box{MARGINS_WIDTH | MARGINS_HEIGHT, 32, 32, 0, 0, 0, 0};
            FrRectF corner = r;
            MarginsGetContentRect(icon, right ? 0x18 : 0x14, &corner, &box);
        }
        MarginsInsetRect(right ? MARGINS_RIGHT : MARGINS_LEFT, &r, h + 32);
        if (const u32 count = FrameGetChild(frameId, kGmDmgRowCount)) {
            MarginsSpec width{MARGINS_WIDTH_MAX, 25, 0, 0, 0, 0, 0};
            FrRectF at = r;
            MarginsGetContentRect(count, right ? 0x8A : 0x86, &at, &width);
        }
        MarginsInsetRect(right ? MARGINS_RIGHT : MARGINS_LEFT, &r, 2 * h);
        if (const u32 name = FrameGetChild(frameId, kGmDmgRowName)) {
            const bool fits = r.x1 - r.x0 >= 100;
            FrameShow(name, fits);
            if (fits) MarginsGetContentRect(name, right ? 10 : 6, &r, nullptr);
        }
    }

    void OnMeasure(uintptr_t w) override {
        // The height comes from the monitor, two levels up: the row sits in the list and the list
        // in the monitor.
        if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(w); m && m->out)
            *m->out = {-1, GmDmgMonitorRowHeight(FrameGetParent(FrameGetParent(frameId)))};
    }

    // Continues after GM_DMG_ROW_MSG_SHOW, 68; a new row message needs another number.
    static constexpr u32 kHitsQuery = 69;

private:
    void Reset() {
        // Starts at 1 because the Show that follows stands for the first hit.
        hits = 1;
        if (const u32 c = FrameGetChild(frameId, kGmDmgRowCount)) FrameShow(c, 0);
    }
    // Restarts the row for a record: full alpha, clock at 0, new icon. The hit count is left
    // alone, so repeated hits keep theirs.
    void Show(const GmDmgMonitorRecord& r) {
        FrameFade(frameId, 1, 1, kFadeTime, 4);
        elapsed = 0;
        // Must be set before Pop, which takes the tooltip's skill from the record.
        record = r;
        // The new icon uses the same child id, so the old one has to go first.
        if (const u32 old = FrameGetChild(frameId, kGmDmgRowIcon)) FrameDestroy(old);
        // The skill's own icon texture: a copy into a list cell would blit
        // from a texture whose pixels went to the device.
        if (HHandle texture = UiIconSkillTexture(r.skill)) {
            HHandle material = GmCtlSkMaterialFromTexture(texture);
            HandleClose(texture);
            // Texture, material and quad are made from one another, and each handle is closed once
            // the next step is done. If a step gives null, the row has no icon but still shows its
            // texts.
            HHandle quad = material ? GmCtlSkImageMakeQuad({0, 0, 1, 1}, material, {0, 0}, {1, 1}) : nullptr;
            if (material) HandleClose(material);
            if (quad) {
                Pop(quad);
                HandleClose(quad);
            }
        }
        const ConstSkillRow* row = r.skill < kConstSkillCount ? ConstSkillGet(r.skill) : nullptr;
        if (const u32 name = FrameGetChild(frameId, kGmDmgRowName))
            CtlTextSetText(name, TextChars(row ? TextGet(row->name) : TextGet(1)));
        if (const u32 c = FrameGetChild(frameId, kGmDmgRowCount))
            CtlTextSetText(c, TextChars(TextFormat(kHitsText, {TextNum(1, hits)})));
    }
    // The icon grows from 8 to 48 units and settles at 32; the floater runs 2.25 s.
    void Pop(HHandle quad) {
        static constexpr GmFloatKey kAlpha[1] = {{0, 0, 1}};
        static constexpr GmFloatPointKey kPos[10] = {
            {0.00f, 2, 16, 16}, {0.05f, 2, 16, 16}, {0.10f, 2, 16, 16}, {0.15f, 2, 16, 16}, {0.20f, 2, 16, 16},
            {0.25f, 2, 16, 16}, {0.30f, 2, 16, 16}, {0.35f, 2, 16, 16}, {0.40f, 2, 16, 16}, {0.45f, 2, 16, 16}};
        static constexpr GmFloatKey kScale[3] = {{0, 0, 8}, {0.05f, 2, 48}, {0.1f, 2, 32}};
        const GmEffectFloaterDesc d{quad, {0, 0, 1, 1}, {1, 1}, kAlpha, 1, kPos, 10, kScale, 3};
        const u32 f = FrameCreate(frameId, 0x100, kGmDmgRowIcon, GmEffectFloaterProc, uintptr_t(&d), nullptr);
        if (!f) return;
        const bool right = OnRight(frameId);
        const GmTipSkillRecord tip{record.skill, 0, 1, 0, 0};
        GmTipSkillSet(f, tip);
        FrameSetTooltipPlacement(f, right ? 10 : 12, right ? 12 : 10, {0, 0});
        // Lets the icon take hover, which OnDraw relies on to hold the row.
        FrameSetMouseFlags(f, FR_MOUSE_HOVER, 0);
    }

    u32 hits = 1;
    float elapsed = 0;
    GmDmgMonitorRecord record{};
};

// Owns the list and decides which row a hit goes to. Its size stays 0 until the first layout.
class DmgMonitor : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override {
        FrameSetFont(frameId, kFont);
        // Only the icons take the mouse.
        FrameSetMouseFlags(frameId, 0, ~0u);
        if (const u32 list = FrameCreate(frameId, 0, kGmDmgMonitorList, CtlFrameListProc, 0, nullptr))
            FrameSetMouseFlags(list, 0, ~0u);
        FrameRegisterNotify(frameId, UI_MSG_DAMAGE_TAKEN);
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        if (info->code == UI_MSG_DAMAGE_TAKEN && w) {
            const auto* p = reinterpret_cast<const u32*>(w);
            // The payload's order, amount then skill, is that of the record.
            Hit({p[0], p[1]});
        }
        return 0;
    }

    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s || s->clientWidth <= 0 || s->clientHeight <= 0) return;
        width = s->clientWidth;
        height = s->clientHeight;
        const u32 list = List(frameId);
        if (!list) return;
        FrRectF r{0, 0, width, height};
        MarginsGetContentRect(list, 96, &r, nullptr);
        const float rowHeight = GmDmgMonitorRowHeight(frameId);
        const size_t fit = size_t(std::floor(height / rowHeight));
        const std::vector<u32> rows = Rows(list);
        // Example: height 200 with rows of 42 fits 4, so a fifth row and later ones are destroyed,
        // last first.
        for (size_t i = rows.size(); i > fit; --i) FrameDestroy(rows[i - 1]);
    }

private:
    void Hit(GmDmgMonitorRecord hit) {
        if (!hit.skill) return;
        if (hit.skill >= kConstSkillCount) {
            LogPrintA(2, "GmDmgMonitor: skill %u has no row", hit.skill);
            return;
        }
        GmHelpGuideNoteSkill(hit.skill);
        const u32 list = List(frameId);
        if (!list) return;
        const std::vector<u32> rows = Rows(list);
        u32 free = 0;
        // The whole list is searched before a free row is used; otherwise a skill shown further
        // down would get a second row.
        for (u32 row : rows) {
            const GmDmgMonitorRecord r = RecordOf(row);
            if (r.skill == hit.skill) {
                const GmDmgMonitorRecord sum{r.amount + hit.amount, hit.skill};
                FrameSendMessage(row, GM_DMG_ROW_MSG_SHOW, uintptr_t(&sum), 0);
                FrameSendMessage(row, GM_DMG_ROW_MSG_COUNT, 0, 0);
                return;
            }
            if (!r.skill && !free) free = row;
        }
        if (free) {
            Reuse(free, hit);
            return;
        }
        const float rowHeight = GmDmgMonitorRowHeight(frameId);
        // Same limit as in OnSize: at height 200 and rows of 42, a fifth row would need 210, so an
        // old one is reused.
        if (height >= rowHeight * float(rows.size() + 1)) {
            // The key only goes up, so a new row can't collide with one still listed. The address
            // of the local is enough because the row copies the record as it attaches.
            CtlFrameListAddItem(list, 0, nextKey++, GmDmgMonitorRowProc, uintptr_t(&hit));
            return;
        }
        // Before layout (or with no room at all) there is no row to reuse.
        if (rows.empty()) {
            LogPrintA(2, "GmDmgMonitor: a hit of skill %u with no room for a row", hit.skill);
            return;
        }
        u32 oldest = rows[0];
        float most = ElapsedOf(oldest);
        // Strictly greater, so among equal times the row nearest the start of the list is taken.
        for (u32 row : rows)
            if (const float e = ElapsedOf(row); e > most) oldest = row, most = e;
        Reuse(oldest, hit);
    }
    // Reset comes first, so Show formats the counter from 1 and not from the former skill's count.
    static void Reuse(u32 row, const GmDmgMonitorRecord& hit) {
        FrameSendMessage(row, GM_DMG_ROW_MSG_RESET, 0, 0);
        FrameSendMessage(row, GM_DMG_ROW_MSG_SHOW, uintptr_t(&hit), 0);
    }

    float width = 0, height = 0;
    u32 nextKey = 0;
};

}  // namespace

float GmDmgMonitorRowHeight(u32 monitor) {
    // Half a text line on top of the 32 units of the icon; OnSize in the row splits it the same
    // way.
    return FrameGetTextHeight(monitor) * 0.5f + 32;
}

u32 GmDmgMonitorRowHits(u32 row) {
    return FrameSendMessage(row, DmgRow::kHitsQuery, 0, 0);
}

u32 GmDmgMonitorProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<DmgMonitor>::Proc(info, w, l);
}

u32 GmDmgMonitorRowProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<DmgRow>::Proc(info, w, l);
}
