/*
 * Holds the three pickers of the tabard page, the emblem cells, the look of the arrow buttons and
 * the range checks for a design. Each picker keeps its part of the design in its own fields; it
 * reads a whole design on attach or on the set message, and writes back just its own words on the
 * get message. A player's change is stored first and then notified to the parent, which answers by
 * getting the words. The random message changes a picker without a notification. Image lists are
 * shared by all instances of a class and live from its class init to its class exit.
 */
#include "ui/game/merchant/VnGuildTabardPickers.h"

#include <algorithm>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Random.h"
#include "const/ConstColor.h"
#include "const/ConstWorld.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlSlider.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrForm.h"
#include "frames/FrGraphics.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrRect.h"
#include "frames/FrTimer.h"
#include "graphics/core/GrMatrix.h"
#include "graphics/core/GrTrans.h"
#include "graphics/texture/GrTexture.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiCtlStat.h"
#include "ui/controls/UiMake.h"
#include "ui/game/controls/GmCtlColorPick.h"

namespace {

// The edge of a square cell, used for the image list, the measured size and the turn in OnPaint,
// which have to agree.
constexpr u32 kCell = 64;
constexpr u32 kCellFramesFile = 61201, kArrowsFile = 111776;
constexpr u32 kColorParts = 3;
// 16 hues by 16 brightness levels make 256 colour words, so one fits a byte.
constexpr u32 kHues = 16, kLevels = 16;
// The brightness of all parts when the picker starts without a design.
constexpr u32 kPaletteBrightness = 8;

HFrameImageList s_cellFrames = nullptr;  // the cell's frame, its selection and its background
HFrameImageList s_composed = nullptr;    // one entry per cell: its picture composed of the above
// The arrow faces, a normal and a pressed one for each look; VnTabardArrowCell gives the index.
HFrameImageList s_arrows = nullptr;

// Pushed onto an arrow button, its handler option the look: it draws the
// arrow's face and takes no margins.
class CArrowLook final : public UiCtlInstance {
public:
    static void OnClassInit() {
        KV_ASSERTM(!s_arrows, "VnTabardArrowLook: the arrows are loaded twice");
        char16_t name[8] = {};
        FileIdToName(kArrowsFile, name);
        s_arrows = FrameImageListLoad(3, 7, 18, {21, 21}, {128, 64}, name, 10);
    }
    static void OnClassExit() {
        if (s_arrows) HandleClose(s_arrows);
        // Set to null so that the assertion in the next class init holds.
        s_arrows = nullptr;
    }
    // Returns true for a message it has dealt with and false to leave it to the button's other
    // handlers.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code == FrMsgGetMargins) {
            if (l) *reinterpret_cast<FrRectF*>(l) = {0, 0, 0, 0};
            return true;
        }
        const auto* u = reinterpret_cast<const FrUpdateMsg*>(w);
        // Draws in the update whose field a is 0 and leaves the others alone.
        if (info->code != FrMsgUpdate || !u || u->a != 0) return false;
        // The handler's option travels in the flags next to the attached bit, which has to go
        // before the rest is a look.
        const u32 look = info->flags & ~FR_HANDLER_ATTACHED;
        if (s_arrows)
            FrameAddImage(frameId, u->rect, s_arrows, VnTabardArrowCell(look, CtlBtnIsPressed(frameId) != 0), u->c,
                          reinterpret_cast<HHandle*>(u->d));
        // Handled even when the images did not load, so the button then shows no face.
        return true;
    }
};


u32 Pack(u32 hue, u32 brightness) {
    return ConstColorPackPair(hue, brightness);
}

// --- Emblem cells ---

class EmblemCell : public UiCtlInstance {
public:
    u32 emblem = 0;
    // Stays null when the emblem has no file or the load fails; OnPaint then leaves the emblem
    // layer out.
    HHandle texture = nullptr;
    // Set by VN_EMBLEM_CELL_MSG_SELECT alone; a click does not change it directly.
    u32 selected = 0;
    // The cell's own place in s_composed, taken on attach and given back in the destructor.
    u32 entry = 0;

    // Loads the fixed parts from a file and makes an empty list of the same cell size for the
    // composed pictures. Both must be there before a cell attaches, since OnAttach takes an entry.
    static void OnClassInit() {
        KV_ASSERTM(!s_cellFrames && !s_composed, "VnGuildTabardEmblemCell: the images are made twice");
        char16_t name[8] = {};
        FileIdToName(kCellFramesFile, name);
        s_cellFrames = FrameImageListLoad(19, 7, 0, {kCell, kCell}, {256, 64}, name, 3);
        s_composed = FrameImageListCreate(19, 0, 0, {kCell, kCell});
        KV_ASSERTM(s_cellFrames && s_composed, "VnGuildTabardEmblemCell: no image list");
        FrameImageListPush(s_composed, 19, 7, 0);
    }
    // Both lists go together, after the last cell has returned its entry.
    static void OnClassExit() {
        HandleClose(s_cellFrames);
        HandleClose(s_composed);
        s_cellFrames = s_composed = nullptr;
    }
    void OnAttach(uintptr_t w) override {
        // The creation parameter is the emblem number itself, not a pointer to a design.
        emblem = w ? u32(*reinterpret_cast<const uintptr_t*>(w)) : 0;
        KV_ASSERTM(emblem < ConstWorldGetCount(), "VnGuildTabardEmblemCell: an emblem past the table");
        // Each cell paints into an entry of its own, so two strips never
        // paint over each other's cells.
        entry = FrameImageListAllocEntry(s_composed);
        // Emblems the table leaves out show the bare cell.
        const u32 file = *ConstWorldGetEntry(emblem);
        if (!file) return;
        char16_t name[8] = {};
        FileIdToName(file, name);
        texture = FrGr().GrTextureLoad(name, 80);
        if (!texture) return;
        // Drops the texture's first level, so the next one takes its place.
        GrTextureRemoveLevel(texture, 0);
        float c[5];
        // Each emblem gets the same tint, hue 15 at brightness 15, so the strip does not follow
        // the colour picker.
        ConstColorResolve(Pack(15, 15), c);
        GrTextureAdjust(texture, c[0], c[1], c[2], c[3], c[4]);
    }
    // Gives back the texture and the entry. s_composed has to be alive still, so cells must go
    // before their class exits.
    ~EmblemCell() override {
        if (texture) HandleClose(texture);
        texture = nullptr;
        FrameImageListFreeEntry(s_composed, entry);
    }
    // Composes the picture from the back to the front: background, emblem, selection, frame. The
    // last argument of each call numbers the layer, from 0 for the background up to 3 for the
    // frame, or 2 for the frame when the cell is not selected.
    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        if (!p || !(p->layers & 1)) return;
        // Starts from the background each time, so nothing of the earlier picture, such as an old
        // selection, remains.
        FrameImageListCopyEntry(s_composed, entry, s_cellFrames, 2, 0);
        if (texture) {
            const s32 origin[2] = {0, 0};
            FrameImageListSetEntry(s_composed, entry, texture, origin, 0, 1);
        }
        if (selected) FrameImageListCopyEntry(s_composed, entry, s_cellFrames, 1, 2);
        FrameImageListCopyEntry(s_composed, entry, s_cellFrames, 0, selected ? 3 : 2);
        HHandle model = nullptr;
        FrameAddImage(frameId, {0, 0, float(kCell), float(kCell)}, s_composed, entry, 0, &model);
        // Without a model there is nothing to turn and no handle to close.
        if (!model) return;
        // A quarter turn within the cell.
        const float row0[4] = {0, -1, 0, float(kCell)}, row1[4] = {1, 0, 0, 0}, row2[4] = {0, 0, 1, 0};
        // The rows give x' = 64 - y and y' = x. The corner (0, 0) goes to (64, 0) and (64, 0) goes
        // to (64, 64). Without the 64 in the first row the picture would turn out of the cell to
        // the left.
        GrMatrix m;
        GrMatrixFromRows(&m, row0, row1, row2);
        GrTransLoad(GR_TRANS_MODEL, &m);
        FrGr().GrModelSetTransform(model, 0);
        // FrameAddImage hands over a handle to the model, which has to be closed here after use.
        HandleClose(model);
    }
    void OnMouseDown(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
        // The cell just reports the click of button 0. The picker decides and sends the select
        // message back, so that the old cell is cleared too.
        if (m && m->button == 0) FrameNotifyParent(frameId, VN_TABARD_NOTIFY_CHANGED, 0, 0);
    }
    void OnMeasure(uintptr_t w) override { FrameAnswerMeasure(w, {float(kCell), float(kCell)}); }
    // Stores the selection as 0 or 1. An unchanged state returns early and saves a repaint.
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != VN_EMBLEM_CELL_MSG_SELECT) return FrameDefProc(info, w, l);
        const u32 now = w ? 1 : 0;
        if (now == selected) return 0;
        selected = now;
        // Throws the drawn content away so that OnPaint composes the picture again with the new
        // state.
        FrameClearContent(frameId);
        return 0;
    }
};

// --- The emblem strip ---

// Two rows: the first half of the cells along the top, the rest below.
void TwoRows(const TArray<u32>& items, const FrSizeF* size) {
    // The first item is measured below, so an empty list has to leave here.
    if (!items.Count()) return;
    // One height stands for all items, which holds because each cell answers the same size.
    const float h = FrameMeasure(items[0], {size->w, 0}).h;
    // An odd count puts the extra cell in the lower row: of 7 cells, 3 go on top and 4 below.
    const u32 half = items.Count() / 2;
    // y grows upward here. In a strip 128 high with cells of 64 the first row is at y = 64 and the
    // second at y = 0.
    float x = 0, y = size->h - h;
    for (u32 i = 0; i < items.Count(); ++i) {
        // Starts the second row at the left edge. With a single item half is 0, so that item goes
        // straight to the lower row.
        if (i == half) x = 0, y -= h;
        const float w = FrameMeasure(items[i], {size->w, 0}).w;
        FrameSetRect(items[i], {x, y}, {w, h});
        x += w;
    }
}

// Must split the items as TwoRows does. 7 cells of 64 give rows of 192 and 256, so the answer is
// 256 by 128. The height counts two rows even when the upper one is empty.
void TwoRowsMeasure(const TArray<u32>& items, const FrMeasureMsg* m) {
    if (!m || !m->out) return;
    *m->out = {0, 0};
    if (!items.Count()) return;
    const float h = FrameMeasure(items[0], {m->availableWidth, 0}).h;
    const u32 half = items.Count() / 2;
    float rows[2] = {0, 0};
    for (u32 i = 0; i < items.Count(); ++i) rows[i < half ? 0 : 1] += FrameMeasure(items[i], {m->availableWidth, 0}).w;
    *m->out = {std::max(rows[0], rows[1]), 2 * h};
}

// The scrolling strip of emblem cells. One cell is selected at a time, and its number is the
// design's emblem word.
class EmblemPicker : public UiCtlInstance {
public:
    u32 selected = 0;

    // View, List and Cell each return 0 when the step before them finds nothing, so callers test
    // just the last result. A cell's child id is its emblem number.
    u32 View() const { return FrameGetChild(frameId, kVnEmblemView); }
    u32 List() const { return View() ? CtlViewGetContent(View()) : 0; }
    u32 Cell(u32 emblem) const { return List() ? FrameGetChild(List(), emblem) : 0; }

    // Moves the selection from the old cell to the new one. The current emblem returns at once and
    // sends nothing, and the parent is not told; callers do that where it is wanted.
    void Select(u32 emblem) {
        KV_ASSERTM(emblem < ConstWorldGetCount(), "VnGuildTabardEmblem: an emblem past the table");
        if (emblem == selected) return;
        if (const u32 c = Cell(selected)) FrameSendMessage(c, VN_EMBLEM_CELL_MSG_SELECT, 0, 0);
        selected = emblem;
        if (const u32 c = Cell(selected)) FrameSendMessage(c, VN_EMBLEM_CELL_MSG_SELECT, 1, 0);
    }
    // Scrolls until the selected cell begins at the view's left edge. It does nothing while the
    // view, the list or the cell does not exist.
    void ScrollToSelected() {
        const u32 view = View(), list = List();
        if (!view || !list || !FrameGetChild(list, selected)) return;
        CtlViewBarState s{};
        CtlViewGetHorzState(view, &s);
        FrRectF r{};
        CtlFrameListGetItemRect(list, selected, &r);
        FrPointF at{};
        FrameMapPoint(&at, 0, {r.x0, r.y0}, view);
        // The mapped point is relative to the view as it is scrolled now, so the current position
        // is added: at position 100, a cell 50 to the right gives 150.
        CtlViewSetHorzPos(view, s.position + s32(at.x));
    }

    void OnAttach(uintptr_t w) override {
        // The parameter points to a word holding the design's address, which is null when there is
        // no design.
        const auto* t = w ? *reinterpret_cast<const GuildTabard* const*>(w) : nullptr;
        const u32 view = FrameCreate(frameId, 0x2800, kVnEmblemView, UiCtlViewProc, 0, u"Emblems");
        const u32 list = view ? CtlViewCreateContent(view, 0, CtlFrameListProc, 0) : 0;
        if (list) {
            // The layout and the measure function are set as a pair, before the items are added.
            CtlFrameListSetLayoutProc(list, TwoRows);
            FrameSendMessage(list, CTL_FLIST_MSG_SET_MEASURE, reinterpret_cast<uintptr_t>(&TwoRowsMeasure), 0);
            // e is passed twice: as the child id, which Cell looks up, and as the creation
            // parameter, which the cell reads as its emblem.
            for (u32 e = 0; e < ConstWorldGetCount(); ++e) CtlFrameListAddItem(list, 0, e, VnGuildTabardEmblemCellProc, e);
        }
        FrameApplyLayout(frameId, u"VnGuildTabardEmblem");
        // Comes after the cells are made, as Select sends messages to them.
        if (t) Select(t->words[kTabardEmblem]);
        // The first selection shows too, emblem 0 included.
        if (const u32 c = Cell(selected)) FrameSendMessage(c, VN_EMBLEM_CELL_MSG_SELECT, 1, 0);
        if (t) ScrollToSelected();
        // The scroll above can come before the layout, so the timer tries again.
        FrameSetTimer(frameId, 0, 0.1f);
    }
    // A cell's notification arrives wrapped: the outer one names the view, and its wparam points
    // to the inner one, whose child id is the emblem.
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || n->childId != kVnEmblemView || n->code != CTL_FLIST_NOTIFY_ITEM) return;
        const auto* inner = reinterpret_cast<const FrNotifyInfo*>(n->wparam);
        if (!inner || inner->code != VN_TABARD_NOTIFY_CHANGED) return;
        KV_ASSERTM(inner->childId < ConstWorldGetCount(), "VnGuildTabardEmblem: a cell past the table");
        Select(inner->childId);
        // Sent even when the click hit the selected cell; the parent then collects the same values
        // again.
        FrameNotifyParent(frameId, VN_TABARD_NOTIFY_CHANGED, 0, 0);
    }
    void OnTimer(uintptr_t) override {
        // The strip can be scrolled once the view has laid it out.
        CtlViewBarState s{};
        if (const u32 view = View()) CtlViewGetHorzState(view, &s);
        // A maximum of 0 means there is no range to scroll yet, so the timer is set once more.
        // Otherwise one scroll ends the chain.
        if (s.maximum == 0) FrameSetTimer(frameId, 0, 0.1f);
        else ScrollToSelected();
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case VN_TABARD_MSG_RANDOM: {
                const u32 count = ConstWorldGetCount();
                // Moves to the next emblem if the draw hits the current one, so with two or more
                // emblems the choice changes. Of 10 emblems with 9 selected, a draw of 9 becomes
                // 0.
                u32 b = RandomNext() % count;
                if (b == selected) b = (b + 1) % count;
                Select(b);
                ScrollToSelected();
                return 0;
            }
            case VN_TABARD_MSG_GET:
                // Writes the emblem word and leaves the rest of the caller's design as it was.
                if (w) reinterpret_cast<GuildTabard*>(w)->words[kTabardEmblem] = selected;
                return 0;
            case VN_TABARD_MSG_SET:
                if (!w) return 0;
                Select(reinterpret_cast<const GuildTabard*>(w)->words[kTabardEmblem]);
                ScrollToSelected();
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

// --- The pattern picker ---

class PatternPicker : public UiCtlInstance {
public:
    // Both stay within their table counts, and start at 0 when there is no design.
    u32 pattern = 0, variant = 0;

    // The button gets its face from the pushed handler, with the look as that handler's option.
    void Arrow(u32 id, u32 look, const char16_t* name) {
        if (const u32 b = FrameCreate(frameId, UI_BTN_STYLE_BACKGROUND, id, UiCtlBtnProc, 0, name))
            FramePushHandler(b, VnTabardArrowLookProc, look);
    }
    // Steps back and wraps before it subtracts, so the unsigned value cannot pass below 0. With 5
    // patterns, 3 goes to 2 and 0 goes to 4.
    void PatternBack() { pattern = (pattern == 0 ? ConstWorldGetPatternCount() : pattern) - 1; }
    void PatternOn() { pattern = (pattern + 1) % ConstWorldGetPatternCount(); }

    void OnAttach(uintptr_t w) override {
        UiMakeText(frameId, kVnPatternText, 0x1000, 1028, u"TxtPattern");
        Arrow(kVnPatternLeftLarge, kVnArrowLeftLarge, u"BtnLeftLarge");
        Arrow(kVnPatternLeft, kVnArrowLeft, u"BtnLeft");
        Arrow(kVnPatternRight, kVnArrowRight, u"BtnRight");
        Arrow(kVnPatternRightLarge, kVnArrowRightLarge, u"BtnRightLarge");
        if (const auto* t = w ? *reinterpret_cast<const GuildTabard* const*>(w) : nullptr) Take(t);
        FrameApplyLayout(frameId, u"VnGuildTabardPattern");
    }
    // Takes both values from a design that must be in range already; VnTabardIsValid checks the
    // same limits.
    void Take(const GuildTabard* t) {
        KV_ASSERTM(t->words[kTabardPattern] < ConstWorldGetPatternCount() &&
                       t->words[kTabardVariant] < ConstWorldGetVariantCount(),
                   "VnGuildTabardPattern: a pattern past the table");
        pattern = t->words[kTabardPattern];
        variant = t->words[kTabardVariant];
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || n->code != CTL_BTN_NOTIFY_ACTIVATED) return;
        const u32 variants = ConstWorldGetVariantCount();
        switch (n->childId) {
            // The large arrows change the pattern and keep the variant. The small ones step the
            // variant and carry over into the pattern at its ends.
            case kVnPatternLeftLarge: PatternBack(); break;
            case kVnPatternLeft:
                // Set to the count so that the decrement below lands on the last variant. With 4
                // variants, pattern 2 variant 0 becomes pattern 1 variant 3.
                if (variant == 0) variant = variants, PatternBack();
                --variant;
                break;
            case kVnPatternRight:
                // The carry the other way: with 4 variants, pattern 2 variant 3 becomes pattern 3
                // variant 0.
                if (++variant == variants) variant = 0, PatternOn();
                break;
            case kVnPatternRightLarge: PatternOn(); break;
            // Leaves without the notification, as nothing has changed.
            default: return;
        }
        FrameNotifyParent(frameId, VN_TABARD_NOTIFY_CHANGED, 0, 0);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case VN_TABARD_MSG_RANDOM:
                // The two draws are independent and may give the current values again.
                pattern = RandomNext() % ConstWorldGetPatternCount();
                variant = RandomNext() % ConstWorldGetVariantCount();
                return 0;
            case VN_TABARD_MSG_GET:
                if (auto* t = reinterpret_cast<GuildTabard*>(w)) {
                    t->words[kTabardPattern] = pattern;
                    t->words[kTabardVariant] = variant;
                    const u32* own = VnOwnGuildTabard(false);
                    // No control here edits this word. It is copied from the guild's present
                    // design, or is 0 without one, so a new design carries it along unchanged.
                    t->words[kTabardKept] = own ? own[kTabardKept] : 0;
                }
                return 0;
            case VN_TABARD_MSG_SET:
                if (w) Take(reinterpret_cast<const GuildTabard*>(w));
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

// --- The colour picker ---

class ColorPicker : public UiCtlInstance {
public:
    // The radio buttons' child ids serve as the first index, so the two orders must match.
    u32 parts[kColorParts][2] = {};  // {hue, brightness}: background, emblem, pattern
    u32 target = kVnColorEmblem;
    // Rebuilt for the target's brightness. It is a field because VnGuildTabardColorPalette hands
    // out a pointer to it.
    u32 palette[kHues] = {};

    // Checks the button whose id is the target, so the first state shown agrees with the field.
    void Radio(u32 id, u32 style, u32 text, const char16_t* name) {
        if (const u32 b = UiMakeButton(frameId, id, style, text, name); b && id == target) CtlBtnSetChecked(b, 1);
    }
    // Shows the 16 hues at the target's brightness and marks its hue. It has to run after a change
    // of the target or of its brightness: at brightness 3, entry i is the pair (i, 3).
    void Refresh() {
        for (u32 i = 0; i < kHues; ++i) palette[i] = Pack(i, parts[target][1]);
        const GmCtlColorPickTint tint{palette, parts[target][0]};
        if (const u32 pick = Child(kVnColorPick)) FrameSendMessage(pick, GM_COLORPICK_MSG_RETINT, uintptr_t(&tint), 0);
    }
    void ShowBrightness() {
        if (const u32 s = Child(kVnColorBrightness)) CtlSliderSetValue(s, s32(parts[target][1]));
    }
    // A part's colour word: hue and brightness of 0..15 each.
    static void Unpack(u32 word, u32 pair[2]) {
        KV_ASSERTM(word < kHues * kLevels, "VnGuildTabardColor: a colour past a byte");
        ConstColorSplitPair(word, pair);
    }
    // Splits the three colour words into parts, then brings the slider and the palette in line
    // with the current target.
    void Take(const GuildTabard* t) {
        Unpack(t->words[kTabardBackground], parts[kVnColorBackground]);
        Unpack(t->words[kTabardEmblemColor], parts[kVnColorEmblem]);
        Unpack(t->words[kTabardPatternColor], parts[kVnColorPattern]);
        ShowBrightness();
        Refresh();
    }

    void OnAttach(uintptr_t w) override {
        Radio(kVnColorEmblem, CTL_BTN_RADIO | CTL_BTN_GROUP_FIRST, 1029, u"BtnEmblem");
        Radio(kVnColorBackground, CTL_BTN_RADIO, 1030, u"BtnBackground");
        Radio(kVnColorPattern, CTL_BTN_RADIO, 1031, u"BtnPattern");
        // Filled before the colour child is made, which gets the array with its creation data.
        for (u32 i = 0; i < kHues; ++i) palette[i] = Pack(i, kPaletteBrightness);
        const GmCtlColorPickCreate create{palette, 1, 0, kHues, 4, ~0u};
        FrameCreate(frameId, 0, kVnColorPick, GmCtlColorPickProc, uintptr_t(&create), u"ColorPick");
        // The range is set before Take or ShowBrightness below puts a value on the slider.
        if (const u32 s = FrameCreate(frameId, 0, kVnColorBrightness, UiCtlSliderProc, 0, u"Brightness"))
            CtlSliderSetRange(s, 0, s32(kLevels - 1));
        if (const auto* t = w ? *reinterpret_cast<const GuildTabard* const*>(w) : nullptr) {
            Take(t);
        } else {
            // No Refresh is needed here, since the palette was built at this same brightness
            // above.
            for (auto& p : parts) p[0] = 0, p[1] = kPaletteBrightness;
            ShowBrightness();
        }
        FrameApplyLayout(frameId, u"VnGuildTabardColor");
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        if (n->childId <= kVnColorPattern && n->code == CTL_BTN_NOTIFY_ACTIVATED) {
            // Another target changes what is shown but no colour, so the parent is not told.
            target = n->childId;
            ShowBrightness();
            Refresh();
        } else if (n->childId == kVnColorPick && n->code == GM_COLORPICK_NOTIFY_PICKED && n->wparam < kHues) {
            // A new hue leaves the palette as it is, which depends on the brightness alone, so
            // there is no Refresh.
            parts[target][0] = u32(n->wparam);
            FrameNotifyParent(frameId, VN_TABARD_NOTIFY_CHANGED, 0, 0);
        } else if (n->childId == kVnColorBrightness &&
                   (n->code == CTL_SLIDER_NOTIFY_CHANGED || n->code == CTL_SLIDER_NOTIFY_RELEASED) && n->wparam < kLevels) {
            parts[target][1] = u32(n->wparam);
            // The palette has to follow the new brightness before the parent collects.
            Refresh();
            FrameNotifyParent(frameId, VN_TABARD_NOTIFY_CHANGED, 0, 0);
        }
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case VN_TABARD_MSG_RANDOM:
                // The slider keeps showing the old brightness until the target changes.
                for (auto& p : parts) {
                    // The mask keeps the low four bits, 0 to 15, which fits both the levels and
                    // the hues.
                    p[1] = RandomNext() & 15;
                    p[0] = RandomNext() & 15;
                }
                Refresh();
                return 0;
            case VN_TABARD_MSG_GET:
                if (auto* t = reinterpret_cast<GuildTabard*>(w)) {
                    // The inverse of Take: each pair is packed back into one word below 256.
                    t->words[kTabardBackground] = Pack(parts[kVnColorBackground][0], parts[kVnColorBackground][1]);
                    t->words[kTabardEmblemColor] = Pack(parts[kVnColorEmblem][0], parts[kVnColorEmblem][1]);
                    t->words[kTabardPatternColor] = Pack(parts[kVnColorPattern][0], parts[kVnColorPattern][1]);
                }
                return 0;
            case VN_TABARD_MSG_SET:
                if (w) Take(reinterpret_cast<const GuildTabard*>(w));
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

}  // namespace

// Checks a design against the limits that the pickers assert, so a design that passes can be given
// to them. The colour words and the kept word must fit a byte; pattern, variant and emblem must
// lie inside their tables.
bool VnTabardIsValid(const u32* w) {
    if (!w) return false;
    return w[kTabardBackground] < 256 && w[kTabardPatternColor] < 256 && w[kTabardEmblemColor] < 256 &&
           w[kTabardPattern] < ConstWorldGetPatternCount() && w[kTabardVariant] < ConstWorldGetVariantCount() &&
           w[kTabardEmblem] < ConstWorldGetCount() && w[kTabardKept] < 256;
}

// Returns null without a guild, without a design, or with one out of range, so callers treat the
// three alike. Otherwise the pointer leads to the client's own words and not to a copy; the caller
// copies them if it wants to change them.
const u32* VnOwnGuildTabard(bool log) {
    const u32* t = GuCliGetOwnGuildIndex() ? GuCliGetGuildTabard(0) : nullptr;
    if (!t || VnTabardIsValid(t)) return t;
    // Callers that ask often pass false to keep the log short.
    if (log)
        LogPrintA(2, "VnGuildTabard: the guild's tabard {%u %u %u %u %u %u %u} lies outside the designer's ranges; "
                     "treated as none",
                  t[0], t[1], t[2], t[3], t[4], t[5], t[6]);
    return nullptr;
}

u32 VnGuildTabardEmblemProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<EmblemPicker>::Proc(info, w, l);
}

u32 VnGuildTabardEmblemCellProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<EmblemCell>::Proc(info, w, l);
}

// False as well for a frame that is not an emblem cell.
bool VnEmblemCellIsSelected(u32 cell) {
    const EmblemCell* c = UiCtlInstanceOf<EmblemCell>(cell, VnGuildTabardEmblemCellProc);
    return c && c->selected;
}

u32 VnGuildTabardPatternProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<PatternPicker>::Proc(info, w, l);
}

u32 VnGuildTabardColorProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<ColorPicker>::Proc(info, w, l);
}

// The pointer leads into the picker's instance, so it is good just as long as that frame lives. It
// covers 16 entries, one for each hue, and is null for a frame of another kind.
const u32* VnGuildTabardColorPalette(u32 picker) {
    const ColorPicker* p = UiCtlInstanceOf<ColorPicker>(picker, VnGuildTabardColorProc);
    return p ? p->palette : nullptr;
}

// Each look has two neighbouring cells, normal and then pressed. A pressed kVnArrowRight gives 4 +
// 1 = 5, and the five looks cover cells 0 to 9.
u32 VnTabardArrowCell(u32 look, bool pressed) {
    u32 first = 0;
    switch (look) {
        case kVnArrowLeftLarge: first = 0; break;
        case kVnArrowLeft: first = 2; break;
        case kVnArrowRight: first = 4; break;
        case kVnArrowRightLarge: first = 6; break;
        case kVnArrowZoom: first = 8; break;
        default: KV_ASSERTM(false, "VnTabardArrowLook: no such look");
    }
    return first + (pressed ? 1 : 0);
}

u32 VnTabardArrowLookProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CArrowLook>::Proc(info, w, l);
}
