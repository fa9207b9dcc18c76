/*
 * Draws the score boxes and arranges them in slots. The list creates, updates or destroys a box
 * when the client reports a change, using the box number as child id and slot. A box makes or
 * drops its label, value, timer and icon to match the record it was given, so its layout is
 * decided by which children exist. The list measures each box for its height and hangs it from the
 * top of its slot. The list's position on the screen decides on which side a second row or column
 * goes.
 */
#include "ui/game/score/ScoreBox.h"

#include <algorithm>
#include <string>

#include "base/rtl/Handle.h"
#include "base/rtl/Log.h"
#include "client/CliUiMsg.h"
#include "client/MsnScore.h"
#include "const/ConstColor.h"
#include "const/ConstTime.h"
#include "engine/controls/CtlImg.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrGraphics.h"
#include "frames/FrText.h"
#include "frames/FrTimer.h"
#include "graphics/texture/GrTexture.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlTip.h"
#include "ui/game/compass/CompassQuestEffect.h"

// Icon numbers that have a picture to show; for others, such as 11 or 15, Apply removes the icon.
bool ScoreBoxIconValid(u32 icon) {
    return icon <= 10 || icon == 14 || icon == 16 || icon == 17;
}

namespace IScoreBox {

// Nine cells of 52 take 468 of the sheet's 512 units and two rows take 104 of its 128, which gives
// cells 0 to 17.
constexpr float kIcon = 52, kSheetW = 512, kSheetH = 128, kLabelGap = 4;
constexpr u32 kPerRow = 9, kTimer = 0, kFormat = 8;
// Seconds are shown, but the time is polled twice a second, so a change doesn't wait a full second
// to appear.
constexpr float kTick = 0.5f;

// ---- One box ----

class CScoreBox final : public UiCtlInstance {
public:
    u32 panel = 0;  // entry of the pushed panel procedure, 0 none
    u32 index = 0;
    u32 shown = 0;  // seconds the timer shows

    u32 Child(u32 id) const { return FrameGetChild(frameId, id); }
    void Drop(u32 id) {
        if (const u32 f = Child(id)) FrameDestroy(f);
    }
    // Returns the existing child or makes it, so repeated calls don't stack frames. Style and font
    // apply on creation alone; a negative font leaves the default, which the value uses because
    // Apply sets its font each time.
    u32 Text(u32 id, u32 style, s32 font) {
        if (const u32 f = Child(id)) return f;
        const u32 f = FrameCreate(frameId, style, id, CtlTextProc, 0, nullptr);
        if (!f) return 0;
        if (font >= 0) FrameSetFont(f, u32(font));
        CtlTextSetStyleFlags(f, kFormat);
        return f;
    }
    static std::u16string Source(u32 f) {
        TArray<char16_t> t{32};
        CtlTextGetSourceText(f, &t);
        return t.Count() ? std::u16string(t.Ptr()) : std::u16string();
    }
    static bool Empty(const char16_t* s) { return !s || !*s; }

    // Brings the box in line with a record, part by part: what the record has is created or
    // changed, what it lacks is dropped. The update argument is false on attach, so a new box
    // appears without a burst.
    void Apply(const MsCliScoreBox& r, bool update) {
        // The panel look.
        if (r.flags & kScoreBoxPanel) {
            // Pushed once and its entry kept, since popping needs that entry and a second push
            // would pile up another handler.
            if (!panel) panel = FramePushHandler(frameId, UiCtlTipProc, 0);
        } else if (panel) {
            FramePopHandler(frameId, panel);
            panel = 0;
        }
        FrameQueueLayout(frameId);
        // The timer.
        FrameKillTimer(frameId, kTimer);
        if (r.flags & kScoreBoxHasTimer) {
            shown = 0;
            Text(kScoreBoxTimer, 0x20300, 8);
            // Forced because shown was just reset to 0: with 400 ms left the seconds are 0 as
            // well, and the new text would otherwise stay blank.
            Tick(true);
        } else {
            Drop(kScoreBoxTimer);
        }
        // The value.
        if (!Empty(r.text)) {
            // A value that is newly created counts as changed. For an existing one the comparison
            // has to come before CtlTextSetText replaces the old text.
            bool changed = true;
            u32 value = Child(kScoreBoxValue);
            if (value)
                changed = Source(value) != r.text;
            else
                value = Text(kScoreBoxValue, 0x8300, -1);
            if (value) {
                FrameSetFont(value, (r.flags & kScoreBoxBigFont) ? 10 : 0);
                CtlTextSetColor(value, &r.a);
                CtlTextSetText(value, r.text);
            }
            // Comes after the font is set, as Pulse takes its size from the height of the text.
            if (update && changed) Pulse();
        } else {
            Drop(kScoreBoxValue);
        }
        // The icon.
        if (ScoreBoxIconValid(r.b))
            Icon(r.b, r.c);
        else
            Drop(kScoreBoxIcon);
        // The label.
        if (!Empty(r.title)) {
            if (const u32 label = Text(kScoreBoxLabel, 0x1300, 8)) {
                // Here r.value is the label's colour, not a number to show.
                CtlTextSetColor(label, &r.value);
                CtlTextSetText(label, r.title);
            }
        } else {
            Drop(kScoreBoxLabel);
        }
    }

    // The icon's cell of the sheet, tinted by the team's colour row (team 0
    // tints nothing).
    void Icon(u32 icon, u32 team) {
        char16_t name[8] = {};
        FileIdToName(kScoreBoxIconArt, name);
        // The load function may be absent; texture and material then stay null and the image is
        // set with no material.
        HHandle texture = FrGr().GrTextureLoad ? FrGr().GrTextureLoad(name, GR_TEX_DYNAMIC) : nullptr;
        HHandle material = nullptr;
        if (texture) {
            if (team) {
                const float* row = ConstColorGetTeamRow(team);
                GrTextureAdjust(texture, row[0], row[1], row[2], row[3], row[4]);
            }
            const u32 ops[1] = {7}, values[1] = {18};
            material = FrGr().GrMaterialCreate(1, &texture, ops, values, nullptr, nullptr, 0x3E0, 0);
            // The handle from the load is closed here whether or not the material was made.
            HandleClose(texture);
        }
        u32 img = Child(kScoreBoxIcon);
        if (!img) img = FrameCreate(frameId, 768, kScoreBoxIcon, CtlImgProc, 0, nullptr);
        if (!img) {
            // Without an image child the material has no user, so it is released before leaving.
            if (material) HandleClose(material);
            return;
        }
        const FrUv scale{kIcon / kSheetW, kIcon / kSheetH};
        // Icon 14 is column 5 of row 1: the offset is 260/512 by 52/128, with a scale of 52/512 by
        // 52/128.
        const FrUv offset{float(icon % kPerRow) * kIcon / kSheetW, float(icon / kPerRow) * kIcon / kSheetH};
        // A missing sheet draws nothing.
        CtlImgSetImage(img, material, scale, offset, {kIcon, kIcon});
        FrameSetSize(img, {kIcon, kIcon});
        if (material) HandleClose(material);
    }

    // Plays the burst over the value. An earlier burst is dropped and a new one made, so quick
    // changes restart the effect. OnSize gives it the value's rectangle, hence the queued layout.
    void Pulse() {
        const u32 value = Child(kScoreBoxValue);
        if (!value) return;
        Drop(kScoreBoxBurst);
        const float size = 2.0f * FrameGetTextHeight(value);
        if (const u32 b = FrameCreate(frameId, 256, kScoreBoxBurst, CompassQuestEffectProc, uintptr_t(&size), nullptr))
            FrameSetLayer(b, 1);
        FrameQueueLayout(frameId);
    }

    // Milliseconds are cut to whole seconds, so 59,999 shows as 59. The text is rewritten when
    // that number differs from the last one or when forced, and the timer is set again on each
    // call.
    void Tick(bool force) {
        const u32 seconds = MsCliGetScoreBoxTime(index) / 1000;
        if (const u32 t = Child(kScoreBoxTimer); t && (force || seconds != shown)) {
            shown = seconds;
            if (const u16* text = ConstTimeFormatDuration(seconds)) CtlTextSetText(t, TextChars(text));
        }
        FrameSetTimer(frameId, kTimer, kTick);
    }

    void OnAttach(uintptr_t w) override {
        // On attach w points to the slot with the creation parameter, whereas SCORE_BOX_MSG_SET
        // passes the record directly.
        const auto* r = w ? *reinterpret_cast<const ScoreBoxRecord* const*>(w) : nullptr;
        if (!r || !r->box) {
            LogPrintA(2, "ScoreBox: made without a record");
            return;
        }
        index = r->index;
        Apply(*r->box, false);
    }
    void OnDetach() override { FrameKillTimer(frameId, kTimer); }
    void OnTimer(uintptr_t) override {
        if (Child(kScoreBoxTimer)) Tick(false);
    }

    // The text the layout places: the value, else the timer.
    u32 TextChild() const {
        if (const u32 v = Child(kScoreBoxValue)) return v;
        return Child(kScoreBoxTimer);
    }
    bool Panel() const { return panel != 0; }

    // Works down from the top edge, with y growing upwards. In a height of 100, a label 16 high
    // stands at y = 84 and leaves top at 80 for the text and icon.
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        const float W = s->clientWidth, H = s->clientHeight;
        float top = H;
        if (const u32 label = Child(kScoreBoxLabel)) {
            const float h = FrameMeasure(label, {W, H}).h;
            FrameSetRect(label, {0, top - h}, {W, h});
            top -= h + kLabelGap;
        }
        const u32 text = TextChild(), icon = Child(kScoreBoxIcon), burst = Child(kScoreBoxBurst);
        if (!text) {
            if (icon) FrameSetRect(icon, {(W - kIcon) / 2, top - kIcon}, {kIcon, kIcon});
            return;
        }
        if (icon) {
            const FrSizeF m = FrameMeasure(text, Panel() ? FrSizeF{std::max(0.0f, W - kIcon), H} : FrSizeF{0, 0});
            // In a panel the text moves left by 26, half an icon, so that text and icon are
            // centred together: with W = 150 and a text 40 wide, the text starts at 29 and the
            // icon ends at 121, leaving 29 on each side. Without the panel the text alone is
            // centred at 55 and the icon follows at 95.
            const float left = (W - m.w) / 2 - (Panel() ? 26.0f : 0.0f);
            FrameSetRect(text, {left, top - m.h}, m);
            FrameSetRect(icon, {left + m.w, top - kIcon}, {kIcon, kIcon});
            if (burst) FrameSetRect(burst, {left, top - m.h}, m);
            return;
        }
        const FrSizeF m = FrameMeasure(text, Panel() ? FrSizeF{W, H} : FrSizeF{0, 0});
        FrameSetRect(text, {(W - m.w) / 2, top - m.h}, m);
        if (burst) FrameSetRect(burst, {(W - m.w) / 2, top - m.h}, m);
    }
    // Label and content heights add up: a label of 16, the gap of 4 and an icon beside a text 20
    // high give 16 + 4 + 52 = 72. CScoreBoxList reads just the height and sets the width to kSlotW
    // itself.
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        const FrSizeF all{m->availableWidth, m->availableHeight};
        float h = 0, width = 0;
        if (const u32 label = Child(kScoreBoxLabel)) {
            const FrSizeF l = FrameMeasure(label, all);
            h += l.h + kLabelGap;
            width = l.w;
        }
        const u32 text = TextChild(), icon = Child(kScoreBoxIcon);
        if (text && icon) {
            h += std::max(kIcon, FrameMeasure(text, {std::max(0.0f, all.w - kIcon), all.h}).h);
        } else if (text) {
            const FrSizeF t = FrameMeasure(text, all);
            h += t.h;
            width = std::max(width, t.w);
        } else if (icon) {
            h += kIcon;
        }
        *m->out = {width, h};
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        // Any other message goes on to the default procedure.
        if (info->code != SCORE_BOX_MSG_SET) return FrameDefProc(info, w, l);
        const auto* r = reinterpret_cast<const ScoreBoxRecord*>(w);
        if (!r || !r->box) {
            LogPrintA(2, "ScoreBox: an update without its record");
            return 0;
        }
        Apply(*r->box, true);
        return 0;
    }
};

// ---- The container ----

constexpr float kSlotW = 150, kSlotH = 100, kGap = 8;

// Holds the boxes as children whose ids are their slot numbers, so a lookup by box number finds
// the frame directly. The flags describe the current arrangement and are used by both OnSize and
// OnMeasure.
class CScoreBoxList final : public UiCtlInstance {
public:
    u32 flags = 0;

    void OnAttach(uintptr_t) override {
        FrameSetMouseFlags(frameId, 0, ~0u);
        FrameRegisterNotify(frameId, UI_MSG_SCORE_BOX_ADDED);
        FrameRegisterNotify(frameId, UI_MSG_SCORE_BOX_REMOVED);
    }

    // Works out the arrangement from where the list stands: its centre is mapped into the
    // coordinates of frame 0 and compared with the middle of the screen, and a frame taller than
    // wide is vertical. A layout is queued just when the result differs.
    void OnMsg42(uintptr_t) override {
        FrSizeF size{}, screen{};
        FrameGetGeometry(frameId, nullptr, &size, nullptr, nullptr);
        FrameGetGeometry(0, nullptr, &screen, nullptr, nullptr);
        FrPointF centre{};
        FrameMapPoint(&centre, frameId, {size.w / 2, size.h / 2}, 0);
        u32 now = 0;
        if (centre.x > screen.w / 2) now |= kScoreBoxRight;
        if (centre.y < screen.h / 2) now |= kScoreBoxLower;
        if (size.h > size.w) now |= kScoreBoxVertical;
        if (now != flags) {
            flags = now;
            FrameQueueLayout(frameId);
        }
    }

    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        const float W = s->clientWidth, H = s->clientHeight;
        // Along the arrangement's axis: the slots' starts from the centre,
        // and whether a box stands in the second row or column.
        static constexpr float kAlong[kScoreBoxSlots] = {-75, -233, 83, -75, -154, 4};
        // The offsets follow from slot size and gap. Across, slot 0 is centred at -75, slots 1 and
        // 2 lie 150 + 8 = 158 to either side, and slots 4 and 5 form a centred pair with the gap
        // of 8 between -4 and 4. The vertical table does the same with a slot height of 100.
        static constexpr float kAlongV[kScoreBoxSlots] = {-50, -158, 58, -50, -104, 4};
        const bool vertical = flags & kScoreBoxVertical, lower = flags & kScoreBoxLower,
                   right = flags & kScoreBoxRight;
        for (u32 i = 0; i < kScoreBoxSlots; ++i) {
            const u32 box = FrameGetChild(frameId, i);
            if (!box) continue;
            const float h = FrameMeasure(box, {kSlotW, kSlotH}).h;
            // Slot 3 alone goes to the second row or column.
            const bool second = i == 3;
            float x, slotTop;
            if (!vertical) {
                x = W / 2 + kAlong[i];
                const float row = lower ? 0 : H - kSlotH;
                // The second row lies towards the middle of the screen: in the lower half the rows
                // start at 0 and 108, in the upper half at H - 100 and H - 208. Columns do the
                // same from the left or right edge.
                const float y = second ? (lower ? row + kSlotH + kGap : row - kSlotH - kGap) : row;
                slotTop = y + kSlotH;
            } else {
                const float column = right ? W - kSlotW : 0;
                x = second ? (right ? column - kSlotW - kGap : column + kSlotW + kGap) : column;
                slotTop = H / 2 + kAlongV[i] + kSlotH;
            }
            // Boxes hang from the top of their slot, so boxes of different heights line up there:
            // one 72 high in a slot from 0 to 100 starts at 28.
            FrameSetRect(box, {x, slotTop - h}, {kSlotW, h});
        }
    }
    // Asks for room for three slots by two whether or not they are filled: 466 by 208 in rows, 308
    // by 316 in columns.
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        *m->out = (flags & kScoreBoxVertical) ? FrSizeF{2 * kSlotW + kGap, 3 * kSlotH + 2 * kGap}
                                              : FrSizeF{3 * kSlotW + 2 * kGap, 2 * kSlotH + kGap};
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case SCORE_BOX_LIST_MSG_FLAGS: return flags;
            case UI_MSG_SCORE_BOX_ADDED: {
                const auto* a = reinterpret_cast<const MsCliScoreBoxAdded*>(w);
                if (!a || !a->values) {
                    LogPrintA(2, "ScoreBox: a box without its record");
                    return 0;
                }
                // The number becomes a child id and an index into the slot tables, so it has to be
                // below kScoreBoxSlots.
                if (a->box >= kScoreBoxSlots) {
                    LogPrintA(2, "ScoreBox: box %u has no place in the row", a->box);
                    return 0;
                }
                const ScoreBoxRecord r{a->box, a->values};
                // An existing box is updated in place and may burst; a new one reads the same
                // record on attach. The record is a local and is meant to be read during the call.
                if (const u32 box = FrameGetChild(frameId, a->box))
                    FrameSendMessage(box, SCORE_BOX_MSG_SET, uintptr_t(&r), 0);
                else
                    FrameCreate(frameId, 256, a->box, ScoreBoxProc, uintptr_t(&r), nullptr);
                FrameQueueLayout(frameId);
                return 0;
            }
            case UI_MSG_SCORE_BOX_REMOVED: {
                const auto* p = reinterpret_cast<const u32*>(w);
                if (!p) return 0;
                // No layout is queued, because a box's place depends on its own slot and the
                // others don't move up.
                if (const u32 box = *p < kScoreBoxSlots ? FrameGetChild(frameId, *p) : 0) FrameDestroy(box);
                return 0;
            }
            default: return FrameDefProc(info, w, l);
        }
    }
};

}  // namespace IScoreBox

u32 ScoreBoxProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IScoreBox::CScoreBox>::Proc(info, w, l);
}
u32 ScoreBoxListProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IScoreBox::CScoreBoxList>::Proc(info, w, l);
}
