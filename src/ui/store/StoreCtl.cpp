/*
 * Draws and runs the store's small controls and gives the store's pages helpers to build, fill,
 * read and lay out their child frames. Each class is bound to its frame by a Proc function, and
 * creation data reaches OnAttach as a pointer to a word that holds the caller's pointer. A tab
 * press travels up as a notification; the category bar answers it by setting both tabs and
 * broadcasting the kind to show. The glow and the flying picture advance on draw notifications
 * through StoreSmoothStep, which needs its velocity kept between calls. Price texts are built in
 * layers, from digits to currency text to whole record. Coordinates have y growing upwards.
 */
#include "ui/store/StoreCtl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "base/rtl/EdAssert.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlDropList.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrKey.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "graphics/core/GrModel.h"
#include "graphics/material/GrMaterial.h"
#include "graphics/texture/GrTexture.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "ui/UiApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlLabelEdit.h"
#include "ui/controls/UiCtlSmall.h"
#include "ui/store/StoreShopCart.h"
#include "ui/store/StoreStates.h"

namespace IStoreCtl {

// Our own art ids for what the store names without a file: the tab looks
// (0 to 4), the two panel looks, the category strip, the promotion's picture,
// bullets and decoration.
constexpr u32 kTabImageFiles[5] = {15900, 15901, 15902, 15903, 15904};
constexpr u32 kPanelFiles[2] = {15905, 15906};
constexpr u32 kCategoryStripFile = 15907;
constexpr u32 kPromoPictureFile = 15908;
constexpr u32 kPromoBulletFile = 15909;
constexpr u32 kPromoDecorationFile = 15910;

// Null unless a test sets it; StorePlayClick then reports the sound's file id through it.
void (*s_soundObserver)(u32) = nullptr;

void Name(u32 file, char16_t name[16]) {
    FileIdToName(file, name);
}

// The order of the tests decides when several bits are set: 0x400 beats 0x4000, so a style of
// 0x4400 gives look 0. A style with none of the bits also gives 0.
u32 TabImage(u32 style) {
    if (style & 0x400) return 0;
    if (style & 0x4000) return 4;
    if (style & 0x1000) return 2;
    if (style & 0x800) return 1;
    if (style & 0x2000) return 3;
    return 0;
}

// Only looks picked by these two bits show the checked picture. A tab of another style still keeps
// its checked flag and reports it, but paints as unchecked.
bool TabHasCheckedLook(u32 style) {
    return (style & 0x400) || (style & 0x4000);
}

class TabButton final : public UiCtlInstance {
public:
    // The parameter is the address of a word holding the caption pointer, so it is read through
    // twice; a null at either level leaves the text empty. The text becomes child 0, which Colour
    // and OnSize look up again.
    void OnAttach(uintptr_t w) override {
        const u16* caption = w ? reinterpret_cast<const u16*>(*reinterpret_cast<const uintptr_t*>(w)) : nullptr;
        const u32 text = FrameCreate(frameId, 0x9000, 0, CtlTextProc, 0, nullptr);
        if (TabHasCheckedLook(Style())) FrameSetFont(text, 7);
        if (caption) CtlTextSetText(text, TextChars(caption));
        FrameSetMouseFlags(frameId, FR_MOUSE_LEFT | FR_MOUSE_HOVER, 0);
        Colour();
    }
    void OnDetach() override { DropGlow(); }
    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        if (!p || !(p->layers & 1)) return;
        const u32 image = TabImage(Style());
        const bool over = FrameIsMouseOver(frameId) && FrameIsEnabled(frameId);
        // Hover wins over checked, and a disabled tab never shows the hover cell even with the
        // mouse over it.
        const u32 state = over ? 1 : checked && TabHasCheckedLook(Style()) ? 2 : 0;
        Cell(p, image, state, 0, nullptr);
        if (glowOn) {
            HHandle model = nullptr;
            Cell(p, image, 3, 1, &model);
            // The new model is stored only after the handle from the previous paint is closed,
            // otherwise each repaint during a glow would leak one.
            DropGlowModel();
            glowModel = model;
            if (glowModel) GrModelSetAlpha(glowModel, u32(glowLevel * 255));
        }
    }
    void OnMouseHover(uintptr_t) override {
        Colour();
        FrameClearContent(frameId);
    }
    void OnEnable(uintptr_t) override {
        Colour();
        FrameClearContent(frameId);
    }
    void OnMouseUp(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
        if (m && m->button == 0 && m->over && FrameIsEnabled(frameId)) Press();
    }
    // Moves the glow by changing the alpha of the model kept from OnPaint, so the tab need not be
    // repainted for each step.
    void OnDraw(uintptr_t w) override {
        const auto* d = reinterpret_cast<const FrDrawMsg*>(w);
        if (!glowOn || !d) return;
        glowLevel = StoreSmoothStep(glowLevel, glowTarget, &glowVelocity, 0.5f, d->seconds);
        // Turning round at 0.9 and 0.1 makes the glow pulse. The smoothing only creeps towards its
        // target, so waiting for exactly 1 or 0 could stall it.
        if (glowLevel > 0.9f && glowTarget == 1) glowTarget = 0;
        else if (glowLevel < 0.1f && glowTarget == 0) glowTarget = 1;
        if (glowModel) GrModelSetAlpha(glowModel, u32(std::clamp(glowLevel, 0.0f, 1.0f) * 255));
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (const u32 text = FrameGetChild(frameId, 0); s && text) FrameSetRect(text, {0, 0}, {s->clientWidth, s->clientHeight});
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case kStoreTabPress: Press(); return 0;
            case kStoreTabGlow:
                // The glowOn tests make repeated messages harmless: a second "on" neither restarts
                // the pulse nor registers for draws twice, and "off" unregisters only what was
                // registered.
                if (w && !glowOn) {
                    glowOn = 1;
                    glowLevel = 0;
                    glowTarget = 1;
                    glowVelocity = 0;
                    FrameRegisterNotify(frameId, FrMsgDraw);
                } else if (!w && glowOn) {
                    glowOn = 0;
                    FrameUnregisterNotify(frameId, FrMsgDraw);
                    DropGlow();
                }
                FrameClearContent(frameId);
                return 0;
            case kStoreTabSetChecked:
                checked = w ? 1 : 0;
                FrameClearContent(frameId);
                return 0;
            // The number after kStoreTabSetChecked is the query that StoreTabIsChecked sends, so
            // it must not be given to another message.
            case kStoreTabSetChecked + 1: return checked;
            default: return FrameDefProc(info, w, l);
        }
    }

private:
    u32 Style() const { return FrameTestStyle(frameId, ~0u); }
    // Marks the tab checked before telling the parent, so a parent that sends kStoreTabSetChecked
    // in reply has the last word. The enabled state is tested in OnMouseUp, not here;
    // kStoreTabPress comes straight in.
    void Press() {
        checked = 1;
        // The parent's reaction may destroy this frame and the object with it. The id is therefore
        // kept in a local, and after the notification no member is touched.
        const u32 f = frameId;
        FrameNotifyParent(f, kStoreTabNotifyPressed, 0, 0);
        if (!FrameIsValid(f)) return;
        FrameClearContent(f);
        StorePlayClick();
    }
    void Colour() {
        const u32 text = FrameGetChild(frameId, 0);
        if (!text) return;
        const u32 colour = !FrameIsEnabled(frameId) ? 0xFF808080 : FrameIsMouseOver(frameId) ? 0xFFFFFFFF : 0xFFDCDCDC;
        CtlTextSetColor(text, &colour);
    }
    // A square of the frame's smaller side, bottom-aligned, at the left
    // edge for looks 0 and 4.
    void Cell(const FrPaintInfo* p, u32 image, u32 state, u32 layer, HHandle* out) {
        const float side = std::min(p->clientWidth, p->clientHeight);
        const bool left = image == 0 || image == 4;
        const float x = left ? 0 : p->clientWidth - side;
        char16_t name[16];
        Name(kTabImageFiles[image], name);
        // The picture is a 2 by 2 sheet of 64-pixel cells: state 1 starts at (64, 0), state 2 at
        // (0, 64) and state 3, the glow, at (64, 64).
        const FrPointF origin{float(state % 2) * 64, float(state / 2) * 64};
        FrameAddTexture(frameId, {x, 0, x + side, side}, name, {128, 128}, origin, {64, 64}, 7, 0, layer, out);
    }
    void DropGlowModel() {
        if (glowModel) HandleClose(glowModel);
        glowModel = nullptr;
    }
    void DropGlow() { DropGlowModel(); }

    // Owned handle of the glow layer's model, null when nothing is glowing; every path that
    // replaces or drops it closes it first.
    HHandle glowModel = nullptr;
    float glowLevel = 0, glowTarget = 0, glowVelocity = 0;
    u32 glowOn = 0, checked = 0;
};

// The category bar: the tab of kind 1 (child 0) and of kind 0 (child 1).
constexpr u32 kCategoryKinds[2] = {1, 0};

class Categories final : public UiCtlInstance {
public:
    // The styles give child 0 look 4 and child 1 look 0, both with a checked picture. The child
    // order must match kCategoryKinds, since the kind is looked up by child id.
    void OnAttach(uintptr_t) override {
        FrameCreate(frameId, 0x4000, 0, StoreTabButtonProc, uintptr_t(TextGet(32944)), u"TabKind1");
        FrameCreate(frameId, 0x400, 1, StoreTabButtonProc, uintptr_t(TextGet(32943)), u"TabKind0");
    }
    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        if (!p || !(p->layers & 1)) return;
        char16_t name[16];
        Name(kCategoryStripFile, name);
        FrameAddTexture(frameId, p->client, name, {256, 64}, {0, 0}, {256, 64}, 7, 0, 0, nullptr);
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        // The bound on the child id also protects the kCategoryKinds lookup below.
        if (!n || n->code != kStoreTabNotifyPressed || n->childId > 1) return;
        const u32 f = frameId;
        StorePlayClick();
        // Both tabs are set, so exactly one ends up checked: the pressed one gets 1 and the other
        // 0.
        for (u32 i = 0; i < 2; ++i)
            if (const u32 tab = FrameGetChild(f, i)) FrameSendMessage(tab, kStoreTabSetChecked, i == n->childId, 0);
        // Sent last, when the tabs already agree with the choice, and no member is used after it
        // in case a receiver removes the bar.
        FrameBroadcast(STORE_MSG_GOTO_KIND, kCategoryKinds[n->childId], 0);
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        const float half = s->clientWidth / 2;
        for (u32 i = 0; i < 2; ++i)
            if (const u32 tab = FrameGetChild(frameId, i)) FrameSetRect(tab, {half * float(i), 0}, {half, s->clientHeight});
    }
};

// The promotion page's texts by child and the cart's currency.
struct PromoText {
    // Text ids indexed by currency. Only rows 2 and 8 differ between currencies, and there 0 and 1
    // share a text.
    u32 text[4];
    u32 font;
};
constexpr PromoText kPromoTexts[12] = {
    {{63737, 63737, 63737, 63737}, 8}, {{75236, 75236, 75236, 75236}, 9}, {{75240, 75240, 75241, 75242}, 7},
    {{63494, 63494, 63494, 63494}, 0}, {{63611, 63611, 63611, 63611}, 0}, {{63728, 63728, 63728, 63728}, 0},
    {{63729, 63729, 63729, 63729}, 0}, {{63438, 63438, 63438, 63438}, 7}, {{63731, 63731, 63732, 63733}, 0},
    {{63730, 63730, 63730, 63730}, 7}, {{63736, 63736, 63736, 63736}, 0}, {{63735, 63735, 63735, 63735}, 7},
};
constexpr u32 kPromoFirstText = 5;
// The link is the first text of the table, so it has the same child id as kPromoFirstText.
constexpr u32 kPromoLink = 5;

class Promo final : public UiCtlInstance {
public:
    // The currency is read once here, so the texts keep it for the life of the page. Without a
    // cart, column 0 is used.
    void OnAttach(uintptr_t) override {
        const StoreCart* cart = StoreGetCart();
        // The mask keeps the index inside the four columns whatever the cart holds.
        const u32 v = cart ? cart->currency & 3 : 0;
        static constexpr u32 kWhite = 0xFFFFFFFF;
        for (u32 i = 0; i < 12; ++i) {
            const u32 t = FrameCreate(frameId, 0x9000, kPromoFirstText + i, CtlTextProc, 0, nullptr);
            FrameSetFont(t, kPromoTexts[i].font);
            CtlTextSetColor(t, &kWhite);
            CtlTextSetText(t, TextChars(TextGet(kPromoTexts[i].text[v])));
        }
        const u32 link = FrameGetChild(frameId, kPromoLink);
        FramePushHandler(link, StoreHoverHighlightProc, 0);
        FrameSetMouseFlags(link, FR_MOUSE_LEFT | FR_MOUSE_HOVER, 0);
        FrameSetMouseFlags(frameId, FR_MOUSE_LEFT, 0);
    }
    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        if (!p || !(p->layers & 1)) return;
        char16_t name[16];
        const float width = std::min(p->clientWidth, 1024.0f), scale = p->clientWidth / 1024.0f;
        // The picture is a square at the top left, at most half the width and leaving 40 units of
        // height. A client area of 1024 by 800 gives a side of 512, so it spans y 288 to 800.
        const float side = std::min(width * 0.5f, std::max(0.0f, p->clientHeight - 40));
        Name(kPromoPictureFile, name);
        FrameAddTexture(frameId, {0, p->clientHeight - side, side, p->clientHeight}, name, {256, 256}, {0, 0},
                        {256, 256}, 7, 0, 0, nullptr);
        Name(kPromoBulletFile, name);
        for (u32 i = 0; i < 4; ++i) {
            // Bullets go downwards from the picture's lower edge. In the 1024 by 800 case their
            // bottoms lie at 248, 208, 168 and 128.
            const float y = p->clientHeight - side - 40 * scale * float(i + 1);
            FrameAddTexture(frameId, {0, y, 32 * scale, y + 32 * scale}, name, {32, 32}, {0, 0}, {32, 32}, 7, 0, 0,
                            nullptr);
        }
        // Children 14 and 16 get the decoration, mirrored left to right.
        Name(kPromoDecorationFile, name);
        for (u32 id : {14u, 16u}) {
            const u32 c = FrameGetChild(frameId, id);
            if (!c) continue;
            FrPointF at;
            FrSizeF size, parent;
            // The decoration is drawn in the page's own content, so it needs the child's place
            // within the page; it is read at paint time to follow the last layout.
            FrameGetGeometry(c, &at, &size, &parent, nullptr);
            HHandle material = FrModelTextureMaterial(name, 7, 0);
            FrameAddImageModel(frameId, {at.x - 8, at.y - 4, at.x + size.w + 8, at.y + size.h + 4}, material, {1, 0},
                               {0, 1}, 0, nullptr);
            if (material) HandleClose(material);
        }
    }
    // A left click anywhere on the page makes the sound, but only one inside the link's rectangle,
    // edges included, notifies the parent. That comes last, as the parent may close the page.
    void OnMouseUp(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
        if (!m || m->button != 0) return;
        const u32 f = frameId;
        bool inLink = false;
        if (const u32 link = FrameGetChild(f, kPromoLink)) {
            FrPointF at;
            FrSizeF size, parent;
            FrameGetGeometry(link, &at, &size, &parent, nullptr);
            inLink = m->x >= at.x && m->x <= at.x + size.w && m->y >= at.y && m->y <= at.y + size.h;
        }
        StorePlayClick();
        if (inLink) FrameNotifyParent(f, STORE_NOTIFY_ACTION, 0, 0);
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        const float scale = s->clientWidth / 1024.0f;
        // Texts start right of the picture and are stacked from the top down. At 1024 by 800, left
        // is 532, the width 472 and top starts at 780; a text 30 high then gets y 744 to 774.
        const float left = std::min(s->clientWidth * 0.5f, s->clientHeight) + 20 * scale;
        float top = s->clientHeight - 20 * scale;
        for (u32 i = 0; i < 12; ++i) {
            const u32 c = FrameGetChild(frameId, kPromoFirstText + i);
            if (!c) continue;
            const float width = std::max(0.0f, s->clientWidth - left - 20 * scale);
            const FrSizeF m = FrameMeasure(c, {width, 0});
            top -= m.h + 6 * scale;
            FrameSetRect(c, {left, top}, {width, m.h});
        }
    }
};

// Carries a product picture from a start rectangle to an end square along a looping path, then
// fades out.
class Flying final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t w) override {
        // The record is copied because later draws need it, so the creator's own need not outlive
        // the creation call.
        if (const auto* r = w ? reinterpret_cast<const StoreFlyRecord*>(*reinterpret_cast<const uintptr_t*>(w)) : nullptr)
            record = *r;
        // A product of the tables may have no picture: then nothing is drawn.
        if (record.picture) FileIdToName(record.picture, name);
        FrameRegisterNotify(frameId, FrMsgDraw);
        Place();
    }
    void OnDraw(uintptr_t w) override {
        const auto* d = reinterpret_cast<const FrDrawMsg*>(w);
        if (!d || done) return;
        progress = StoreSmoothStep(progress, 1, &velocity, 0.25f, d->seconds);
        Place();
        if (progress > 0.98f) {
            // The smoothing never quite arrives, so 0.98 counts as the end. The flag keeps a
            // further draw from starting the fade again.
            done = true;
            FrameUnregisterNotify(frameId, FrMsgDraw);
            FrameFade(frameId, 1, 0, 0.25f, 1);
        }
    }
    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        if (p && (p->layers & 1) && name[0])
            FrameAddTexture(frameId, p->client, name, {256, 256}, {0, 0}, {256, 256}, 7, 0, 0, nullptr);
    }

private:
    // Adds a loop of half the start size to a straight line. Both swings are zero at t = 0, 0.5
    // and 1, so the path begins and ends exactly on the record's points; at 0.25 it is displaced
    // left and up, at 0.75 right and down.
    void Place() {
        const float t = progress, pi = std::numbers::pi_v<float>;
        const float wdt = record.startSize[0] + (record.endSize - record.startSize[0]) * t;
        const float hgt = record.startSize[1] + (record.endSize - record.startSize[1]) * t;
        const float x = record.start[0] + (record.end[0] - record.start[0]) * t +
                        std::cos(2 * pi * t + pi / 2) * record.startSize[0] * 0.5f;
        const float y = record.start[1] + (record.end[1] - record.start[1]) * t +
                        std::sin(2 * pi * t) * record.startSize[1] * 0.5f;
        FrameSetRect(frameId, {x, y}, {std::max(0.0f, wdt), std::max(0.0f, hgt)});
    }
    StoreFlyRecord record{};
    char16_t name[16] = {};
    float progress = 0, velocity = 0;
    bool done = false;
};

// A text control showing a price record, given at creation or later.
class CPriceText final : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) {
        FrameAnswerBase(uintptr_t(q), CtlTextProc);
        // The record is not the text control's text.
        if (q->outParam) *q->outParam = 0;
    }
    void OnAttach(uintptr_t w) override {
        if (const auto* r = w ? reinterpret_cast<const StorePriceRecord*>(*reinterpret_cast<const uintptr_t*>(w)) : nullptr)
            CtlTextSetText(frameId, TextChars(StorePriceRecordText(*r)));
    }
    // A null record leaves the present text; messages other than kStorePriceSet go on to the
    // default handling.
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != kStorePriceSet) return FrameDefProc(info, w, l);
        if (const auto* r = reinterpret_cast<const StorePriceRecord*>(w))
            CtlTextSetText(frameId, TextChars(StorePriceRecordText(*r)));
        return 0;
    }
};

// The panel art behind a pushed-on frame; its margins are the panel's alone.
// The entry's flags, which only the message carries, choose the art.
class CPanel final : public UiCtlInstance {
public:
    // Returning true ends the message here and false lets the frame below handle it too. Margins
    // are thus answered alone, while paint adds the art and lets the frame draw itself.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code == FrMsgGetMargins) {
            if (auto* m = reinterpret_cast<FrRectF*>(l)) *m = {5, 5, 5, 5};
            return true;
        }
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        if (info->code != FrMsgPaint || !p || (p->layers & 3) != 3) return false;
        char16_t name[16];
        // Bit 1 of the entry's flags picks the art: flags of 2 give the second file, 0 or 1 the
        // first.
        Name(kPanelFiles[(info->flags >> 1) & 1], name);
        // The art reaches beyond the frame's outer rectangle: one from (0, 0) to (200, 100) is
        // drawn from (-13, -26) to (211, 116), with fixed borders of 24 and 32.
        const FrRectF r{p->outer.x0 - 13, p->outer.y0 - 26, p->outer.x1 + 11, p->outer.y1 + 16};
        FrameAddTextureEx(frameId, r, {24, 32, 24, 32}, name, {128, 128}, 7, 0, 0, nullptr);
        return false;
    }
};

// '<' and '>' never reach the field it is pushed on.
class CCharFilter final : public UiCtlInstance {
public:
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        const auto* k = reinterpret_cast<const FrKeyMsg*>(w);
        // The message code is tested first because for other messages w need not point to a key
        // record.
        return info->code == FrMsgChar && k && (k->key == u'<' || k->key == u'>');
    }
};

}  // namespace IStoreCtl

using namespace IStoreCtl;

// Critically damped spring: eases towards the target without a jump in speed when the target
// changes. The caller keeps the velocity between calls, and time must not be zero. From 0 to 1
// with time 0.5, dt 0.1 and no velocity, omega is 4, decay about 0.671, the result about 0.061 and
// the new velocity about 1.07.
float StoreSmoothStep(float current, float target, float* velocity, float time, float dt) {
    const float omega = 2 / time, x = omega * dt;
    // The divisor is the series of e^x up to the cubic term, so decay stays between 0 and 1 for
    // any non-negative dt and a long frame cannot make the motion blow up.
    const float decay = 1 / (1 + x + x * x / 2 + x * x * x / 6);
    const float change = current - target;
    const float temp = (*velocity + omega * change) * dt;
    *velocity = (*velocity - omega * temp) * decay;
    return target + (change + temp) * decay;
}

// Two decimals and no thousands separator, with a decimal comma for currency 2: 1234.5 becomes
// "1234,50" there and "1234.50" elsewhere. Text too long for the buffer is cut, and the result is
// always terminated.
void StorePriceFormat(u32 currency, float amount, char16_t out[kStorePriceUnits]) {
    char text[kStorePriceUnits];
    std::snprintf(text, sizeof text, "%.2f", double(amount));
    u32 i = 0;
    for (; text[i] && i + 1 < kStorePriceUnits; ++i) out[i] = currency == 2 && text[i] == '.' ? u',' : char16_t(text[i]);
    out[i] = 0;
}

const u16* StorePriceText(u32 currency, float amount) {
    char16_t text[kStorePriceUnits];
    StorePriceFormat(currency, amount, text);
    const u32 id = currency == 2 ? 34889 : currency == 3 ? 34891 : 33142;
    return TextFormat(id, {TextStr(7, text)});
}

// Currency 0 means none is chosen yet in the record, so the prices of 2 and 3 are both shown and
// the struck price is ignored. Otherwise a struck price above zero is set beside the current one:
// 14.99 struck and 9.99 in currency 2 give "14,99" and "9,99".
const u16* StorePriceRecordText(const StorePriceRecord& r) {
    if (r.currency == 0) {
        const u16* first = TextAppend(StorePriceText(2, r.prices[2]), 2);
        return TextConcat(first, StorePriceText(3, r.prices[3]));
    }
    const u32 c = r.currency & 3;
    const u16* main = StorePriceText(c, r.prices[c]);
    if (!(r.struck > 0)) return main;
    return TextFormat(78936, {TextCoded(10, StorePriceText(c, r.struck)), TextCoded(11, main)});
}

u32 StorePriceTextProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CPriceText>::Proc(info, w, l);
}

u32 StoreTabButtonProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<TabButton>::Proc(info, w, l);
}

u32 StoreTabIsChecked(u32 frame) {
    return FrameSendMessage(frame, kStoreTabSetChecked + 1, 0, 0);
}

u32 StorePanelProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CPanel>::Proc(info, w, l);
}

u32 StoreCharFilterProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CCharFilter>::Proc(info, w, l);
}

void StorePlayClick() {
    char16_t name[16];
    FileIdToName(kStoreClickSound, name);
    if (s_soundObserver) s_soundObserver(kStoreClickSound);
    UiSoundPlay(name, 0);
}

void StoreSetSoundObserverForTest(void (*observer)(u32 fileId)) {
    s_soundObserver = observer;
}

// Returns null if the texture does not load. The caller owns the material and must close it; the
// texture handle is closed here once the material has been made from it.
HHandle StoreLoadArtMaterial(const char16_t* textureName, u32 grey) {
    HHandle texture = GrTextureLoad(textureName, grey ? 0x70 : 0x30);
    if (!texture) return nullptr;
    if (grey) GrTextureAdjust(texture, 0, 1.0f, 0, 0.3f, 0.8f);
    const u32 op = 7, blend = 18;
    HHandle material = GrMaterialCreate(1, &texture, &op, &blend, nullptr, nullptr, 0x3e0, 0);
    HandleClose(texture);
    return material;
}

u32 StoreFlyingPictureProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<Flying>::Proc(info, w, l);
}

u32 StoreCategoriesProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<Categories>::Proc(info, w, l);
}

u32 StorePromoProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<Promo>::Proc(info, w, l);
}

// Gives 0 for no parent, no such child or a child already being destroyed. The helpers below rely
// on this to do nothing when a control is gone.
u32 StoreChild(u32 frame, u32 id) {
    const u32 c = frame ? FrameGetChild(frame, id) : 0;
    return c && !FrameIsDestroying(c) ? c : 0;
}

void StoreShowChild(u32 frame, u32 id, bool show) {
    if (const u32 c = StoreChild(frame, id)) FrameShow(c, show ? 1 : 0);
}

void StoreEnableChild(u32 frame, u32 id, bool enable) {
    if (const u32 c = StoreChild(frame, id)) FrameEnable(c, enable ? 1 : 0);
}

// Whoever holds the cart writes its address into the local during the broadcast. With no one
// answering the result is null, so callers must test it.
StoreCart* StoreGetCart() {
    StoreCart* cart = nullptr;
    FrameBroadcast(STORE_MSG_GET_CART, uintptr_t(&cart), 0);
    return cart;
}

u32 StoreCreateButton(u32 parent, u32 id, u32 style, u32 textId) {
    const u32 b = FrameCreate(parent, style, id, CtlBtnProc, 0, nullptr);
    FramePushHandler(b, UiCtlBtnProc, 0);
    CtlBtnSetText(b, TextChars(TextGet(textId)));
    return b;
}

// A zero font or text id leaves that setting alone, for texts filled in later.
u32 StoreCreateText(u32 parent, u32 id, u32 style, u32 textId, u32 font) {
    const u32 t = FrameCreate(parent, style, id, CtlTextProc, 0, nullptr);
    if (font) FrameSetFont(t, font);
    if (textId) CtlTextSetText(t, TextChars(TextGet(textId)));
    return t;
}

// The filter goes on the inner edit box, since that is what receives the typed characters, while
// length and text are set through the field itself. The limit passed is one above maxChars, so 12
// characters are set as 13.
u32 StoreCreateField(u32 parent, u32 id, u32 editStyle, u32 labelText, u32 maxChars) {
    const UiCtlLabelEditParam param{editStyle, TextGet(labelText)};
    const u32 field = FrameCreate(parent, 0, id, UiCtlLabelEditProc, uintptr_t(&param), nullptr);
    if (const u32 edit = StoreChild(field, kUiLabelEditBox)) FramePushHandler(edit, StoreCharFilterProc, 0);
    CtlEditSetMaxLength(field, maxChars + 1);
    return field;
}

// units is the buffer's size with its terminator, so 64 leaves room for 63 characters. A missing
// field gives an empty string, and the last unit is zeroed whatever the control wrote.
void StoreFieldText(u32 parent, u32 id, char16_t* out, u32 units) {
    if (!units) return;
    out[0] = 0;
    if (const u32 field = StoreChild(parent, id)) CtlEditGetText(field, units, out);
    out[units - 1] = 0;
}

u32 StoreFieldLength(u32 parent, u32 id) {
    const u32 field = StoreChild(parent, id);
    return field ? CtlEditGetTextLength(field) : 0;
}

void StoreFieldSet(u32 parent, u32 id, const char16_t* text) {
    if (const u32 field = StoreChild(parent, id)) CtlEditSetText(field, text);
}

u32 StoreCreateDropList(u32 parent, u32 id) {
    const u32 list = FrameCreate(parent, 0, id, UiCtlDropListProc, 0, nullptr);
    FrameSetWidth(list, 160);
    return list;
}

// The fallback covers both a missing list and one with nothing selected, so callers cannot tell
// these apart.
u32 StoreDropListData(u32 parent, u32 id, u32 fallback) {
    const u32 list = StoreChild(parent, id);
    const s32 at = list ? CtlDropListGetSelection(list) : -1;
    return at < 0 ? fallback : CtlDropListGetItemData(list, at);
}

// Selects the first entry with the value if several share it. When none matches, or list is 0, the
// selection stays as it was.
bool StoreDropListSelectData(u32 list, u32 value) {
    const u32 count = list ? CtlDropListGetCount(list) : 0;
    for (u32 i = 0; i < count; ++i) {
        if (CtlDropListGetItemData(list, s32(i)) != value) continue;
        FrameSendMessage(list, CTL_DROP_MSG_SET_SELECTION, i, 0);
        return true;
    }
    return false;
}

// Places the visible children in the order given, the first lowest since y grows upwards; hidden
// or missing ones take no room. With a text height of 16 and y 10, children measuring 16 and 40
// get heights 24 and 40 at y 10 and 42, and 90 is returned, ready as the next stack's y.
float StoreStackLayout(u32 frame, std::initializer_list<u32> ids, float x, float y, float width) {
    const float line = FrameGetTextHeight(frame), gap = line / 2;
    width = std::max(0.0f, width);
    for (u32 id : ids) {
        const u32 c = StoreChild(frame, id);
        if (!c || !FrameIsVisible(c)) continue;
        // The minimum of one text line plus 8 keeps a control usable when it measures smaller or
        // as zero.
        const float h = std::max(FrameMeasure(c, {width, 0}).h, line + 8);
        FrameSetRect(c, {x, y}, {width, h});
        y += h + gap;
    }
    return y;
}
