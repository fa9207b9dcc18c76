/*
 * Implements three small controls, each a message handler bound to a class that keeps its state
 * per frame. A tile reads its catalogue row by entry number, and its picture appears when the
 * product file can be read, either at once or after a later ready message. A click travels from
 * the picture child to the tile, which broadcasts the row's kind and then the entry; each tile
 * that hears the entry adds or drops its own selection frame. The marker and the notice paint
 * their art themselves and use children for the texts.
 */
#include "ui/store/StoreError.h"

#include <algorithm>

#include "base/rtl/Handle.h"
#include "const/ConstStore.h"
#include "engine/controls/CtlImg.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/store/StoreCtl.h"
#include "ui/store/StoreFile.h"
#include "ui/store/StoreShopCart.h"
#include "ui/store/StoreStates.h"

namespace IStoreError {

// Our art for what the store names no file for.
constexpr u32 kMarksFile = 15913;
// A marker's picture cell (StoreMarkerCell).
constexpr u32 kMarkerCellQuery = 0x7FFF0003;
constexpr u32 kNoticeFile = 15911;
constexpr u32 kNoticeSideFile = 15912;
constexpr u32 kSelectionFile = 15914;
constexpr u32 kBulletFile = 200559;
constexpr u32 kWhite = 0xFFFFFFFF;

// As a parameter the array is just a pointer, so the compiler does not check its length; callers
// have to pass a buffer of 16 units.
void Name(u32 file, char16_t name[16]) {
    FileIdToName(file, name);
}

// ---- Marker line ----

class Marker final : public UiCtlInstance {
public:
    // The creation parameter arrives through a pointer to its value, so it is read once through w,
    // and a null w gives text id 0. Child 0 draws nothing and merely reserves the picture's place;
    // child 1 holds the text.
    void OnAttach(uintptr_t w) override {
        const u32 f = frameId, text = w ? u32(*reinterpret_cast<const uintptr_t*>(w)) : 0;
        FrameCreate(f, 0, 0, CtlDefPicture, 0, nullptr);
        StoreCreateText(f, 1, 0, text, 0);
    }
    // The marker paints the picture itself at the spot where the empty child 0 was laid out, so
    // moving that child moves the picture. Without the child nothing is drawn.
    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        const u32 picture = StoreChild(frameId, 0);
        if (!p || !(p->layers & 1) || !picture) return;
        FrPointF at;
        FrSizeF size, parent;
        FrameGetGeometry(picture, &at, &size, &parent, nullptr);
        char16_t name[16];
        Name(kMarksFile, name);
        // The sheet is 64 by 64 with two cells of 32 in a row: cell 1 starts at (32, 0) and cell 3
        // at (32, 32).
        const FrPointF origin{float(cell % 2) * 32, float(cell / 2) * 32};
        FrameAddTexture(frameId, {at.x, at.y, at.x + 32, at.y + 32}, name, {64, 64}, origin, {32, 32}, 7, 0, 0, nullptr);
    }
    // The gap between picture and text is half a text line. With a line of 20 and a client width
    // of 200 the text starts at 42 and gets 158; a frame too narrow for the picture gives it width
    // 0.
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        const u32 f = frameId;
        const float gap = FrameGetTextHeight(f) / 2;
        if (const u32 picture = StoreChild(f, 0)) FrameSetRect(picture, {0, 0}, {32, 32});
        if (const u32 text = StoreChild(f, 1)) FrameSetRect(text, {32 + gap, 0}, {std::max(0.0f, s->clientWidth - 32 - gap), s->clientHeight});
    }
    // Uses the same gap and text width as OnSize, so the height asked for fits the wrapping the
    // text will get. The result is at least 32 high, the height of the picture.
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        const u32 f = frameId, text = StoreChild(f, 1);
        const float gap = FrameGetTextHeight(f) / 2;
        const FrSizeF t = text ? FrameMeasure(text, {std::max(0.0f, m->availableWidth - 32 - gap), 0}) : FrSizeF{};
        *m->out = {32 + gap + t.w, std::max(32.0f, t.h)};
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code == STORE_MARKER_MSG_SET) {
            cell = w ? 3 : 1;
            // The cell is read while painting, so the painted content is cleared for the new cell
            // to show.
            FrameClearContent(frameId);
            return 0;
        }
        // The cell number is the message result itself; StoreMarkerCell reads it this way because
        // it has just the frame id.
        if (info->code == kMarkerCellQuery) return cell;
        return FrameDefProc(info, w, l);
    }

    // A frame that only takes its place in the layout.
    static u32 CtlDefPicture(const FrMsgInfo* info, uintptr_t w, uintptr_t l) { return FrameDefProc(info, w, l); }

    u32 cell = 1;
};

// ---- Product tile ----

// Raises 6 to the tile when released with button 0 over it.
class CTileClick final : public UiCtlInstance {
public:
    void OnMouseUp(uintptr_t w) override {
        if (const auto* m = reinterpret_cast<const FrMouseMsg*>(w); m && m->button == 0 && m->over)
            FrameNotifyParent(frameId, kStoreTileNotifyClicked, 0, 0);
    }
};

// Shows one catalogue row as picture and name. The entry is set at attach and kept below
// kStoreEntryCount, which lets the other methods fetch the row without testing it again.
class Tile final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t w) override {
        entry = w ? u32(*reinterpret_cast<const uintptr_t*>(w)) : 0;
        // An entry past the table falls back to row 0, so every later ConstStoreGet stays in
        // range.
        if (entry >= kStoreEntryCount) entry = 0;
        const u32 f = frameId;
        const ConstStoreRow* row = ConstStoreGet(entry);
        StoreCreateText(f, kStoreTileName, 0, row->name, 1);
        // A compact tile has its name beside the picture and gets no bullet, so child 3 may be
        // missing and OnSize has to look it up before use.
        if (!Compact()) {
            const u32 bullet = FrameCreate(f, 768, 3, CtlImgProc, 0, nullptr);
            char16_t name[16];
            Name(kBulletFile, name);
            // The tile closes its material handle as soon as the image is set. A failed load
            // leaves the bullet empty.
            if (HHandle m = StoreLoadArtMaterial(name, 0)) {
                CtlImgSetImage(bullet, m, {1, 1}, {0, 0}, {16, 16});
                HandleClose(m);
            }
        }
        const u32 picture = FrameCreate(f, 0, kStoreTilePicture, CtlImgProc, 0, nullptr);
        FramePushHandler(picture, StoreHoverHighlightProc, 0);
        // The click handler sits on the picture, so a click reaches OnChildNotify under the
        // picture's child id.
        FramePushHandler(picture, UiCtlBind<CTileClick>::Proc, 0);
        FrameSetMouseFlags(picture, FR_MOUSE_LEFT | FR_MOUSE_HOVER, 0);
        // Asking whether the file is ready also queues its download the first time. If this very
        // call finds it readable, the ready message goes out before the tile registers for it
        // below, so the return value has to trigger the load.
        if (row->pictures[0] && StoreFileIsReady(row->pictures[0])) LoadPicture();
        FrameRegisterNotify(f, STORE_MSG_FILE_READY);
        FrameRegisterNotify(f, STORE_MSG_PRODUCT_SHOWN);
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || n->childId != kStoreTilePicture || n->code != kStoreTileNotifyClicked) return;
        const ConstStoreRow* row = ConstStoreGet(entry);
        // The entry is copied because the broadcasts may lead to this tile being destroyed; after
        // the first one no member is read.
        const u32 e = entry;
        // Kind first, product second: a list that rebuilds itself on the first message can still
        // mark the right tile on the second.
        FrameBroadcast(STORE_MSG_GOTO_KIND, row->type, 0);
        FrameBroadcast(STORE_MSG_PRODUCT_SHOWN, e, 0);
        StorePlayClick();
    }
    // The picture's width is fixed by the style and its height follows the proportions of the art:
    // a 185 by 256 picture on a 128 wide tile becomes about 177 high, a square one 128.
    // StoreTilePictureSize returns no zero width, so the division holds.
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        const u32 f = frameId;
        const float side = FrameTestStyle(f, kStoreTileLarge) ? 200 : 128;
        float pw, ph;
        StoreTilePictureSize(entry, &pw, &ph);
        const float height = side * ph / pw;
        const u32 picture = StoreChild(f, kStoreTilePicture), name = StoreChild(f, kStoreTileName);
        if (Compact()) {
            if (picture) FrameSetRect(picture, {0, 0}, {side, height});
            if (name) FrameSetRect(name, {side + 4, 0}, {std::max(0.0f, s->clientWidth - side - 4), height});
        } else {
            if (picture) FrameSetRect(picture, {0, 0}, {side, height});
            if (const u32 bullet = StoreChild(f, 3)) FrameSetRect(bullet, {0, height + 2}, {16, 16});
            if (name) FrameSetRect(name, {18, height + 2}, {std::max(0.0f, side - 18), std::max(0.0f, s->clientHeight - height - 2)});
        }
        // The selection reaches 4 units past the picture on each side, hence 8 more in both sizes:
        // 136 by 136 around a square picture of 128.
        if (const u32 sel = StoreChild(f, kStoreTileSelection)) FrameSetRect(sel, {-4, -4}, {side + 8, height + 8});
    }
    // Has to agree with OnSize: the normal tile adds the gap of 2 and two lines of text below the
    // picture, so a square 128 picture with lines of 16 asks for 162. The compact tile is twice as
    // wide as its picture and no higher.
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        const u32 f = frameId;
        const float side = FrameTestStyle(f, kStoreTileLarge) ? 200 : 128;
        float pw, ph;
        StoreTilePictureSize(entry, &pw, &ph);
        const float height = side * ph / pw, text = FrameGetTextHeight(f) * 2;
        *m->out = Compact() ? FrSizeF{side * 2, height} : FrSizeF{side, height + 2 + text};
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case kStoreTileGetEntry:
                if (auto* out = reinterpret_cast<u32*>(w)) *out = entry;
                return 0;
            case kStoreTileShown:
            case STORE_MSG_PRODUCT_SHOWN: Select(u32(w)); return 0;
            case STORE_MSG_FILE_READY:
                // A row without a picture has file id 0, so the second test keeps a message
                // carrying 0 from matching it.
                if (u32(w) == ConstStoreGet(entry)->pictures[0] && u32(w)) LoadPicture();
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }

private:
    bool Compact() const { return FrameTestStyle(frameId, kStoreTileCompact) != 0; }
    // Can be called repeatedly with the same entry: the frame is created just when it is missing
    // and destroyed just when it exists. A compact tile shows no selection, even for its own
    // entry.
    void Select(u32 shown) {
        const u32 f = frameId;
        const bool on = shown == entry && !Compact();
        const u32 sel = StoreChild(f, kStoreTileSelection);
        if (on && !sel) {
            const u32 frame = FrameCreate(f, 0, kStoreTileSelection, SelectionProc, 0, nullptr);
            FrameSetLayer(frame, 1);
            // The selection covers the picture, so its mouse flags are cleared to leave clicks and
            // hovering to the picture below.
            FrameSetMouseFlags(frame, 0, ~0u);
            // OnSize gives the selection its rectangle, so a new one needs another layout pass.
            FrameQueueLayout(f);
        } else if (!on && sel) {
            FrameDestroy(sel);
        }
    }
    // Runs at attach or when the file's ready message arrives. The image gets the same size that
    // OnSize takes its proportions from, so the two must change together.
    void LoadPicture() {
        const u32 picture = StoreChild(frameId, kStoreTilePicture);
        const u32 file = ConstStoreGet(entry)->pictures[0];
        if (!picture || !file) return;
        char16_t name[16];
        Name(file, name);
        float w, h;
        StoreTilePictureSize(entry, &w, &h);
        if (HHandle m = StoreLoadArtMaterial(name, 0)) {
            CtlImgSetImage(picture, m, {1, 1}, {0, 0}, {w, h});
            HandleClose(m);
        }
    }
    static u32 SelectionProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code == FrMsgPaint)
            if (const auto* p = reinterpret_cast<const FrPaintInfo*>(w); p && (p->layers & 1)) {
                char16_t name[16];
                Name(kSelectionFile, name);
                FrameAddTextureEx(info->frameId, p->client, {12, 12, 12, 12}, name, {32, 32}, 7, 0, 0, nullptr);
            }
        // Paint messages are passed on to the default handling too, after the border has been
        // added.
        return FrameDefProc(info, w, l);
    }

    u32 entry = 0;
};

// ---- Notice panel ----

struct NoticeText {
    // Text ids; a title of 0 means that no title child is created.
    u32 title, body;
    // large gives the body font 10 instead of 9, highlight gives it kStoreNoticeHighlight instead
    // of white. Neither changes the title.
    bool large, highlight;
};
// The kind is the row number. Kinds 13 to 15 share one body without a title, while 16 to 18 share
// another body under three titles.
NoticeText NoticeOf(u32 kind) {
    static constexpr NoticeText kKinds[22] = {
        {0, 0, false, false},         {78769, 78771, false, false}, {80948, 80949, false, false},
        {78770, 78772, false, false}, {0, 88095, true, false},      {0, 88928, false, false},
        {0, 89037, false, false},     {0, 90035, false, false},     {0, 92286, false, false},
        {0, 92295, false, false},     {93367, 92304, true, false},  {0, 93056, false, false},
        {0, 94066, false, false},     {0, 94706, false, true},      {0, 94706, false, true},
        {0, 94706, false, true},      {94703, 94699, false, true},  {94704, 94699, false, true},
        {94705, 94699, false, true},  {0, 96305, false, false},     {0, 97690, false, false},
        {0, 97841, false, false},
    };
    // A kind past the table reads row 0, which has no texts.
    return kind < 22 ? kKinds[kind] : kKinds[0];
}

// anchor is how far below the picture's top the body ends, width is the text column's width, and
// inset is the distance from the picture's right edge to the column's right edge.
struct Placement {
    float anchor, width, inset;  // fractions of the picture
};
// Kind 1 has width 0.375 and inset 0.575, so its column runs from 0.05 to 0.425 of the picture, on
// the left. The default column ends 0.025 short of the right edge.
Placement PlacementOf(u32 kind) {
    switch (kind) {
        case 1: return {0.85f, 0.375f, 0.95f - 0.375f};
        case 2:
        case 3: return {0.6f, 0.33333f - 0.05f, 0.05f};
        case 4: return {0.6f, 0.6f, 0.4f};
        case 5: return {0.37f, 0.35f, 0.375f - 0.35f};
        case 6: return {0.47f, 0.35f, 0.375f - 0.35f};
        case 10: return {0.45f, 0.75f, 0.59f - 0.75f};
        default:
            if (kind >= 13 && kind <= 18) return {0.47f, 0.4f, 0.425f - 0.4f};
            return {0.5f, 0.35f, 0.375f - 0.35f};
    }
}

class Notice final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t w) override {
        kind = w ? u32(*reinterpret_cast<const uintptr_t*>(w)) : 0;
        const u32 f = frameId;
        // Set before the return below, so a notice of kind 0 without texts still takes clicks.
        FrameSetMouseFlags(f, FR_MOUSE_LEFT, 0);
        if (kind == 0) return;
        const NoticeText t = NoticeOf(kind);
        if (t.title) Text(kStoreNoticeTitle, t.title, 9, kWhite);
        Text(kStoreNoticeBody, t.body, t.large ? 10 : 9, t.highlight ? kStoreNoticeHighlight : kWhite);
        if (kind == 2 || kind == 3) {
            const u32 link = StoreCreateText(f, 1, 0, 80950, 0);
            FramePushHandler(link, StoreHoverHighlightProc, 0);
            FrameSetLayer(link, 1);
        }
    }
    // The side art fills what a wide panel leaves beside the picture: at 700 wide the picture
    // spans 94 to 606 and the strips cover 0 to 94 and 606 to 700. At 512 or less there are no
    // strips.
    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        if (!p || !(p->layers & 1)) return;
        char16_t name[16];
        const FrRectF r = Picture(p->clientWidth, p->clientHeight);
        Name(kNoticeFile, name);
        FrameAddTexture(frameId, r, name, {256, 128}, {0, 0}, {256, 128}, 7, 0, 0, nullptr);
        Name(kNoticeSideFile, name);
        if (r.x0 > 0) FrameAddTexture(frameId, {0, r.y0, r.x0, r.y1}, name, {64, 64}, {0, 0}, {64, 64}, 7, 0, 0, nullptr);
        if (r.x1 < p->clientWidth)
            FrameAddTexture(frameId, {r.x1, r.y0, p->clientWidth, r.y1}, name, {64, 64}, {0, 0}, {64, 64}, 7, 0, 0, nullptr);
    }
    void OnMouseUp(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
        if (!m || m->button != 0) return;
        StorePlayClick();
        // Comes last because the parent may replace the panel while it handles the click.
        FrameNotifyParent(frameId, kStoreNoticeNotifyClicked, kind, 0);
    }
    // Stacks the texts upwards from the anchor: body, then title, then link. top is the upper edge
    // of what is placed so far, so a missing title leaves no hole and the link moves down to the
    // body. With a 256 high picture, anchor 0.5 and a body of 40, the body spans 88 to 128; with
    // lines of 16 a title then ends at 82.
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        const u32 f = frameId;
        const FrRectF r = Picture(s->clientWidth, s->clientHeight);
        const float W = r.x1 - r.x0, H = r.y1 - r.y0, line = FrameGetTextHeight(f);
        const Placement pl = PlacementOf(kind);
        const float width = pl.width * W, right = r.x1 - pl.inset * W, bottom = r.y0 + pl.anchor * H;
        float top = bottom;
        if (const u32 body = StoreChild(f, kStoreNoticeBody)) {
            const float h = FrameMeasure(body, {width, 0}).h;
            top = bottom - h;
            FrameSetRect(body, {right - width, top}, {width, h});
        }
        if (const u32 title = StoreChild(f, kStoreNoticeTitle)) {
            const float h = FrameMeasure(title, {width, 0}).h, end = top - (line - 10);
            top = end - h;
            FrameSetRect(title, {right - width, top}, {width, h});
        }
        if (const u32 link = StoreChild(f, 1)) {
            const FrSizeF m = FrameMeasure(link, {width, 0});
            // The link keeps its own measured size, is centred in the column and stands one text
            // line above the topmost text.
            FrameSetRect(link, {right - width / 2 - m.w / 2, top - line - m.h}, m);
        }
    }
    void OnMeasure(uintptr_t w) override {
        if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(w); m && m->out) *m->out = {512, 256};
    }

private:
    // The background picture: centred at the top, as wide as it fits.
    static FrRectF Picture(float width, float height) {
        // The width is capped at 512 and the height at half the width. A 400 by 300 panel gives
        // 400 by 200; a 600 by 200 panel gives 512 by 200, so a low panel flattens the picture
        // instead of narrowing it.
        const float w = std::min(width, 512.0f), h = std::min(height, w / 2);
        const float x = (width - w) / 2;
        return {x, 0, x + w, h};
    }
    void Text(u32 id, u32 text, u32 font, u32 colour) {
        const u32 t = StoreCreateText(frameId, id, 0, text, font);
        CtlTextSetColor(t, &colour);
        FrameSetLayer(t, 1);
    }

    u32 kind = 0;
};

}  // namespace IStoreError

using namespace IStoreError;

u32 StoreMarkerProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<Marker>::Proc(info, w, l);
}

// The answer has meaning just for a frame that runs StoreMarkerProc, since the query code is
// private to Marker.
u32 StoreMarkerCell(u32 marker) {
    return FrameSendMessage(marker, IStoreError::kMarkerCellQuery, 0, 0);
}

u32 StoreProductTileProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<Tile>::Proc(info, w, l);
}

// Both pointers are written without a test and must be valid. An entry outside the table gives 256
// by 256.
void StoreTilePictureSize(u32 entry, float* width, float* height) {
    const ConstStoreRow* row = entry < kStoreEntryCount ? ConstStoreGet(entry) : nullptr;
    float w = 256, h = 256;
    if (row) {
        // The row's own number decides, not the index passed in. The numbers are tested before
        // value2, so 54 and 56 stay square even if value2 is 1 or 3.
        const u32 number = row->entry;
        if (number == 54) w = h = 230;
        else if (number == 56) w = h = 256;
        else if (number >= 37 && number <= 42) w = 185, h = 256;
        else if (row->value2 == 1 || row->value2 == 3) w = 185, h = 256;
    }
    *width = w;
    *height = h;
}

u32 StoreNoticeProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<Notice>::Proc(info, w, l);
}

// Reads the same table as the panel, so an unknown kind gives 0 for both; the two pointers must be
// valid.
void StoreNoticeTexts(u32 kind, u32* title, u32* body) {
    const NoticeText t = NoticeOf(kind);
    *title = t.title;
    *body = t.body;
}
