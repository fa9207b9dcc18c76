/*
 * Runs a book whose pages turn with the mouse: a fold position between 0 and 512 chases a target
 * like a damped spring, while two leaf frames show the flat page and the turning one. Mouse
 * handlers and contents clicks change the BkBook state; a tick steps it, decides which leaf shows
 * which page and sends the leaves their pages and layout. A leaf builds face frames for its page
 * and places them with BkLeafCompute. Notices travel the other way, from face to leaf to book to
 * parent.
 */
#include "ui/game/book/BkBook.h"

#include <algorithm>
#include <cmath>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Time.h"
#include "engine/controls/CtlBtn.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrCursor.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrModel.h"
#include "frames/FrMsg.h"
#include "platform/storage/File.h"
#include "ui/UiApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/game/book/BkArt.h"
#include "ui/game/book/BkButton.h"
#include "ui/game/book/BkContext.h"
#include "ui/game/book/BkMain.h"
#include "ui/game/book/BkToc.h"

namespace {

constexpr float kCommitBack = 179.2f, kCommitForward = 332.8f;  // 35 % and 65 % of the spread
constexpr u32 kQuickReleaseMs = 1000;
constexpr u32 kCursorFile = 134684;
constexpr u32 kFarPages = 3;
constexpr u32 kSoundFiles[3] = {332785, 332789, 332791};

struct Zone {
    FrRectF r;
    u32 side;
};
// Order matters because the first hit wins: the corners come before the halves that contain them,
// so (10, 10) is zone 0 and not 4. BkBookRelease also relies on it, taking zones below 4 for
// corners and 4 and 5 for the left and right half.
constexpr Zone kZones[6] = {
    {{0, 0, 64, 64}, 0},     {{448, 0, 512, 64}, 1},   {{0, 386, 64, 450}, 0},
    {{448, 386, 512, 450}, 1}, {{0, 0, 256, 450}, 0}, {{256, 0, 512, 450}, 1},
};

float Clamp(float x) { return std::clamp(x, 0.0f, kBkSpreadWidth); }

void PlayTurn(u32 sound) {
    char16_t name[8] = {};
    FileIdToName(BkBookSoundFile(sound), name);
    UiSoundPlay(name, 0);
}

// What a leaf frame shows now: flat is 1 for the page lying open and 0 for the turning one, and
// page -1 is a blank leaf.
struct Leaf {
    u32 flat;
    s32 page;
};

struct BookFrame : UiCtlInstance {
    BkBook book;
    Leaf leaves[2] = {{1, -1}, {0, -1}};
};

// The one page-turning book there is (one book is open at a time).
BookFrame* s_live = nullptr;

// Sends both pages even when unchanged, which Tick does not, so that the faces set their slot
// again after its content changed.
void SendLeafPages(BookFrame* b) {
    for (u32 i = 0; i < 2; ++i)
        if (const u32 leaf = FrameGetChild(b->frameId, i)) FrameSendMessage(leaf, BK_LEAF_MSG_PAGE, uintptr_t(b->leaves[i].page), 0);
}

void Tick(BookFrame* b, float seconds) {
    if (!BkContextExists() || BkContextGet()->book == kBkNoBook || b->book.current < 0) return;
    BkBookStep(&b->book, seconds);
    const s32 T = b->book.turning, C = b->book.current;
    auto find = [&](s32 page) -> s32 {
        for (s32 i = 0; i < 2; ++i)
            if (b->leaves[i].page == page) return i;
        return -1;
    };
    // A page stays on the leaf that already has it, so its faces need no new page. At rest on page
    // 3, say leaf 0 holds 3 and leaf 1 holds -1; a forward turn gives 4 to leaf 1. When it lands,
    // T is -1 and C is 4, so leaf 1 becomes the flat one as it is and leaf 0 goes blank.
    s32 a = find(T), c = find(C);
    if (a < 0) a = c == 0 ? 1 : 0;
    if (c < 0 || c == a) c = 1 - a;
    KV_ASSERTM(a != c, "BkBook: one leaf for the turning and the flat page");
    const Leaf want[2] = {{0, T}, {1, C}};
    const s32 index[2] = {a, c};
    for (u32 k = 0; k < 2; ++k) {
        Leaf& leaf = b->leaves[index[k]];
        const bool changed = leaf.page != want[k].page;
        leaf = want[k];
        const u32 f = FrameGetChild(b->frameId, u32(index[k]));
        if (changed && f) FrameSendMessage(f, BK_LEAF_MSG_PAGE, uintptr_t(leaf.page), 0);
    }
    for (u32 i = 0; i < 2; ++i) {
        const u32 f = FrameGetChild(b->frameId, i);
        if (!f) continue;
        // The flat leaf lies below, so that the turning page covers it.
        FrameSetLayer(f, b->leaves[i].flat ? -1 : 0);
        const BkLeafParams p{b->book.position, b->leaves[i].flat, b->book.direction};
        FrameSendMessage(f, BK_LEAF_MSG_LAYOUT, uintptr_t(&p), 0);
    }
}

void Reset(BookFrame* b, bool jump) {
    // The count comes first because the turn below asserts against it. The tick of 0 seconds then
    // assigns the leaves at once instead of waiting for the next tick.
    BkBookSetPageCount(&b->book, BkContextGet()->slotCount);
    if (jump) {
        BkBookTurnTo(&b->book, 0, 1);
        Tick(b, 0);
    }
    SendLeafPages(b);
}

void FromChild(BookFrame* b, const FrNotifyInfo* n) {
    const u32 f = b->frameId;
    switch (n->childId) {
        case BK_BOOK_LEAF_0:
        case BK_BOOK_LEAF_1:
            switch (n->code) {
                case BK_LEAF_NOTIFY_BOOK_ACTION: FrameNotifyParent(f, BK_NOTIFY_BOOK_ACTION, 0, 0); return;
                case BK_LEAF_NOTIFY_INSERT:
                case BK_LEAF_NOTIFY_TOC_INSERT: FrameNotifyParent(f, BK_NOTIFY_INSERT, n->wparam, 0); return;
                case BK_LEAF_NOTIFY_TAKE_OUT:
                    // The leaf's notice carries no page, so it is looked up here; this needs the
                    // two leaf ids to be 0 and 1, the indices of leaves.
                    FrameNotifyParent(f, BK_NOTIFY_TAKE_OUT, uintptr_t(b->leaves[n->childId].page), 0);
                    return;
                case BK_LEAF_NOTIFY_TOC_TURN: BkBookTurnToFar(&b->book, s32(n->wparam)); return;
                default: return;
            }
        case BK_BOOK_CLOSE:
            if (n->code == CTL_BTN_NOTIFY_ACTIVATED) FrameNotifyParent(f, BK_NOTIFY_CLOSE, 0, 0);
            return;
        case BK_BOOK_CONTENTS:
            if (n->code == CTL_BTN_NOTIFY_ACTIVATED) BkBookTurnToFar(&b->book, 0);
            return;
        default: return;
    }
}

void Place(u32 frame, const BkLeafPlacement& p) {
    if (!frame) return;
    FrameShow(frame, p.shown);
    if (!p.shown) return;
    FrameSetRect(frame, p.at, p.size);
}

struct LeafState : UiCtlInstance {
    s32 page = -1;
    BkLeafParams layout{0, 1, BK_TURN_NONE};
};

void ApplyLayout(LeafState* s) {
    const u32 f = s->frameId;
    const bool toc = s->page == 0;
    const u32 faceA = FrameGetChild(f, toc ? BK_LEAF_TOC_LEFT : BK_LEAF_FACE_LEFT);
    const u32 faceB = FrameGetChild(f, toc ? BK_LEAF_TOC_RIGHT : BK_LEAF_FACE_RIGHT);
    if (!faceA || !faceB) return;
    u32 s1 = FrameGetChild(f, BK_LEAF_SHADOW_A), s2 = FrameGetChild(f, BK_LEAF_SHADOW_B);
    // Going backward the shadow frames trade places: the one left of the fold in a forward turn
    // now lies to its right.
    if (s->layout.direction == BK_TURN_BACKWARD) std::swap(s1, s2);
    const BkLeafLayoutResult r = BkLeafCompute(s->layout);
    Place(faceA, r.faceA);
    Place(faceB, r.faceB);
    if (r.faceA.shown) FrameSetChildOffset(faceA, r.faceA.offset.x, r.faceA.offset.y);
    if (r.faceB.shown) FrameSetChildOffset(faceB, r.faceB.offset.x, r.faceB.offset.y);
    Place(s1, r.shadow1);
    Place(s2, r.shadow2);
    if (!r.shadow1.shown && !r.shadow2.shown) return;
    for (u32 shadow : {s1, s2}) {
        if (!shadow) continue;
        FrameSendMessage(shadow, BK_LEAF_MSG_LAYOUT, r.side, 0);
        FrameClearContent(shadow);
        FrameSetAlpha(shadow, r.alpha);
    }
}

// Returns an existing face as it is, so later pages reuse it; the holder is told its inner
// procedure only when first made. The result is 0 when creation fails, and SetPage then skips the
// page message.
u32 Face(u32 leaf, u32 id, FrProc proc) {
    if (const u32 f = FrameGetChild(leaf, id)) return f;
    const u32 f = FrameCreate(leaf, 0, id, BkFaceHolderProc, 0, nullptr);
    if (!f) return 0;
    const BkFaceHolderChild child{0, proc, 0};
    FrameSendMessage(f, BK_FACE_HOLDER_MSG_SET, uintptr_t(&child), 0);
    return f;
}

void DestroyChild(u32 frame, u32 id) {
    if (const u32 c = FrameGetChild(frame, id)) FrameDestroy(c);
}

// Page -1 drops all four faces, page 0 is the contents with its two lists, and higher pages use
// the left and right page faces. The pair not in use is destroyed first, so ApplyLayout finds only
// the faces of the current page.
void SetPage(LeafState* s, s32 page) {
    const u32 f = s->frameId;
    s->page = page;
    if (page < 0) {
        for (u32 id : {BK_LEAF_FACE_LEFT, BK_LEAF_FACE_RIGHT, BK_LEAF_TOC_LEFT, BK_LEAF_TOC_RIGHT}) DestroyChild(f, id);
        return;
    }
    if (page == 0) {
        DestroyChild(f, BK_LEAF_FACE_LEFT);
        DestroyChild(f, BK_LEAF_FACE_RIGHT);
        const u32 slots = BkContextGet()->slotCount;
        // Page 0 is the contents itself, so the list starts at 1. With 12 slots the left side gets
        // 1 to 10 and the right 10 to 12, each end not included. With one slot both run from 1 to
        // 1, and with none from 0 to 0, because the start is held to the slot count.
        const BkTocRange left{slots < 2 ? slots : 1, std::min(slots, 10u), 0};
        const BkTocRange right{std::min(slots, 10u), std::min(slots, 19u), 1};
        if (const u32 face = Face(f, BK_LEAF_TOC_LEFT, BkTocPageProc))
            FrameSendMessage(face, BK_FACE_MSG_SET, uintptr_t(&left), 0);
        if (const u32 face = Face(f, BK_LEAF_TOC_RIGHT, BkTocPageProc))
            FrameSendMessage(face, BK_FACE_MSG_SET, uintptr_t(&right), 0);
    } else {
        DestroyChild(f, BK_LEAF_TOC_LEFT);
        DestroyChild(f, BK_LEAF_TOC_RIGHT);
        if (const u32 face = Face(f, BK_LEAF_FACE_LEFT, BkPageLeftProc)) FrameSendMessage(face, BK_FACE_MSG_SET, u32(page), 0);
        if (const u32 face = Face(f, BK_LEAF_FACE_RIGHT, BkPageRightProc)) FrameSendMessage(face, BK_FACE_MSG_SET, u32(page), 0);
    }
    FrameQueueLayout(f);
}

// The side flag each shadow procedure keeps for all its frames.
u32 s_shadowSide[2] = {0, 0};

template <u32 kWhich>
class CShadow final : public UiCtlInstance {
public:
    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        if (!p) return;
        HHandle material = BkArtGet(kWhich == 0 ? BK_ART_FOLD_SHADOW_A : BK_ART_FOLD_SHADOW_B);
        if (!material) return;
        FrRectF r = p->client;
        // Swapped x ends mirror the picture when the side flag is set, as it is in a forward turn.
        // Since the painting depends on the flag, OnControl clears the content whenever the flag
        // changes.
        if (s_shadowSide[kWhich]) std::swap(r.x0, r.x1);
        FrameAddModel(frameId, r, material, {1, 1}, {0, 0}, 0, nullptr);
        HandleClose(material);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != BK_LEAF_MSG_LAYOUT) return FrameDefProc(info, w, l);
        if (s_shadowSide[kWhich] != u32(w)) FrameClearContent(frameId);
        s_shadowSide[kWhich] = u32(w);
        return 0;
    }
};

}  // namespace

u32 BkBookHitZone(FrPointF p) {
    for (u32 i = 0; i < 6; ++i) {
        const FrRectF& r = kZones[i].r;
        if (r.x0 <= p.x && p.x < r.x1 && r.y0 <= p.y && p.y < r.y1) return i;
    }
    return kBkNoZone;
}

u32 BkBookZoneSide(u32 zone) {
    KV_ASSERTM(zone <= kBkNoZone, "BkBook: a hit zone past the table");
    return zone == kBkNoZone ? 2 : kZones[zone].side;
}

u32 BkBookSoundFile(u32 sound) {
    KV_ASSERTM(sound < 3, "BkBook: turn sound");
    return kSoundFiles[sound];
}

void BkBookSetPageCount(BkBook* b, u32 count) { b->pageCount = count; }

void BkBookStep(BkBook* b, float dt) {
    if (b->position != b->target) {
        // A critically damped spring, with a cubic in place of the exponential. Smoothing 0.1
        // makes omega 20; for dt = 0.05, u is 1 and k is 1 / 2.667 = 0.375. Starting at rest 100
        // units away, d and t are both 100, so the distance falls to 75 and the velocity becomes
        // -750.
        const float omega = 2.0f / b->smoothing;
        const float u = omega * dt;
        const float d = b->position - b->target;
        const float t = (omega * d + b->velocity) * dt;
        const float k = 1.0f / (1.0f + u + 0.5f * u * u + u * u * u / 6.0f);
        b->position = b->target + (d + t) * k;
        b->velocity = (b->velocity - omega * t) * k;
        // Makes the two exactly equal at the end, since the page change below and the settled test
        // in BkBookTurnTo compare them directly.
        if (std::fabs(b->position - b->target) < 1.0f) b->position = b->target;
    }
    // The page changes only once the fold has arrived, is not held and has pages left to turn. A
    // drag or a fall-back leaves targetPage equal to current, so it moves the fold alone.
    if (b->targetPage == b->current || b->zone != kBkNoZone || b->position != b->target) return;
    if (b->targetPage > b->current) {
        ++b->current;
        if (b->current == b->targetPage) {
            b->turning = -1;
        } else {
            // More pages to go, so the fold starts over at the right edge. From page 2 to 4 the
            // first arrival makes current 3 and turning 4, the second makes current 4 and turning
            // -1.
            b->position = kBkSpreadWidth;
            b->target = 0;
            b->turning = b->current + 1;
            if (b->flags & BK_BOOK_STEP_SOUND) PlayTurn(BK_SOUND_TURN);
        }
    } else {
        --b->current;
        if (b->current == b->targetPage) {
            b->turning = -1;
        } else {
            b->position = 0;
            b->target = kBkSpreadWidth;
            b->turning = b->current - 1;
            if (b->flags & BK_BOOK_STEP_SOUND) PlayTurn(BK_SOUND_TURN);
        }
    }
    KV_ASSERTM(b->current >= 0 && u32(b->current) < b->pageCount, "BkBook: a page past the book");
}

void BkBookTurnTo(BkBook* b, s32 page, u32 immediate) {
    KV_ASSERTM(page >= 0 && u32(page) < b->pageCount, "BkBook: a turn past the book");
    // Read before the target moves: a turn already under way keeps its position, so the fold
    // carries on from there instead of jumping to an edge.
    const bool settled = b->position == b->target;
    b->targetPage = page;
    // Ends a drag in progress; the release that follows finds no zone and does nothing.
    b->zone = kBkNoZone;
    if (immediate) {
        b->position = b->target = 0;
        b->current = page;
        b->turning = -1;
        b->direction = BK_TURN_NONE;
    } else if (page > b->current) {
        b->target = 0;
        if (settled) b->position = kBkSpreadWidth;
        b->direction = BK_TURN_FORWARD;
        b->turning = b->current + 1;
    } else if (page < b->current) {
        b->target = kBkSpreadWidth;
        if (settled) b->position = 0;
        b->direction = BK_TURN_BACKWARD;
        b->turning = b->current - 1;
    }
    b->flags &= ~BK_BOOK_STEP_SOUND;
    if (!immediate) {
        // From page 0 to 2 the turn sound plays now and once more when BkBookStep starts the
        // second page. From 0 to 3 one riffle covers the whole way and the steps stay silent.
        if (std::abs(page - b->current) >= s32(kFarPages)) {
            PlayTurn(BK_SOUND_RIFFLE);
        } else {
            b->flags |= BK_BOOK_STEP_SOUND;
            PlayTurn(BK_SOUND_TURN);
        }
    }
    b->smoothing = 0.1f;
}

void BkBookTurnToFar(BkBook* b, s32 page) {
    // From page 0 to 10 the book jumps to 7 unanimated and then turns the last three pages; from
    // 10 to 0 it jumps to 3 first. Distances of three or less are turned in full.
    if (page > b->current + s32(kFarPages))
        BkBookTurnTo(b, page - s32(kFarPages), 1);
    else if (page < b->current - s32(kFarPages))
        BkBookTurnTo(b, page + s32(kFarPages), 1);
    BkBookTurnTo(b, page, 0);
}

void BkBookGrab(BkBook* b, FrPointF p) {
    // While a turn still has pages to go, the book cannot be grabbed.
    if (b->targetPage != b->current) return;
    const u32 zone = BkBookHitZone(p);
    if (zone == kBkNoZone) return;
    const u32 side = BkBookZoneSide(zone);
    if (side == 1) {
        if (b->current + 1 >= s32(b->pageCount)) return;
        b->position = kBkSpreadWidth;
        b->turning = b->current + 1;
    } else {
        if (b->current <= 0) return;
        b->position = 0;
        b->turning = b->current - 1;
    }
    b->smoothing = 0.15f;
    b->target = Clamp(p.x);
    // The side is stored as the direction, so sides 0 and 1 must equal BK_TURN_BACKWARD and
    // BK_TURN_FORWARD.
    b->direction = side;
    b->zone = zone;
    b->grab = p;
    b->grabTime = TimeGetMs();
}

void BkBookDrag(BkBook* b, FrPointF p) {
    if (b->zone != kBkNoZone) b->target = Clamp(p.x);
}

void BkBookRelease(BkBook* b, FrPointF p) {
    if (b->zone == kBkNoZone) return;
    u32 zone = BkBookHitZone(p);
    if (zone == kBkNoZone) zone = p.x < 256 ? 4 : 5;
    // Letting go in the corner where the grab began turns the page, so a plain click is enough:
    // grabbed and released at (500, 400), x is not below 332.8, yet zone 3 matches.
    const bool corner = zone == b->zone && zone < 4;
    const bool commit = corner || (b->direction == BK_TURN_BACKWARD && p.x > kCommitBack) ||
                        (b->direction == BK_TURN_FORWARD && p.x < kCommitForward);
    if (commit) {
        const bool back = b->direction == BK_TURN_BACKWARD;
        b->targetPage = b->current + (back ? -1 : 1);
        b->target = back ? kBkSpreadWidth : 0;
    } else {
        b->targetPage = b->current;
        b->target = b->direction == BK_TURN_FORWARD ? kBkSpreadWidth : 0;
    }
    KV_ASSERTM(b->targetPage >= 0 && u32(b->targetPage) < b->pageCount, "BkBook: a turn past the book");
    // Only a turn that goes through within 1000 ms of the grab gets the turn sound; slower turns
    // and abandoned ones share the other.
    PlayTurn(commit && TimeGetMs() - b->grabTime < kQuickReleaseMs ? BK_SOUND_TURN : BK_SOUND_FALL_BACK);
    b->zone = kBkNoZone;
}

// Derives the faces from the page's free edge x. Forward at x = 300, L and W are 106 and R, the
// fold, is 406: face A lies turned over from 300 to 406, and face B is uncovered from 406 to 512.
// Its content is shifted by G = -150, so it stays where it belongs in the right half. Backward at
// x = 300 the fold is at 150: face A is uncovered from 0 to 150, and face B lies turned over from
// 150 to 300.
BkLeafLayoutResult BkLeafCompute(const BkLeafParams& p) {
    BkLeafLayoutResult r{};
    const float x = p.position;
    float h = 0, L = 0, W = 0, R = 0, G = 0;
    bool aShown = true;
    if (p.flat) {
        L = W = R = 256;
    } else if (p.direction == BK_TURN_FORWARD) {
        h = x;
        L = W = (kBkSpreadWidth - x) / 2;
        R = L + x;
        G = L - 256;
        r.side = 1;
        // A face of 8 units or less is hidden together with its shadow, so a turning leaf shows
        // nothing while its page rests at the starting edge.
        aShown = L > 8;
    } else if (p.direction == BK_TURN_BACKWARD) {
        L = W = R = x / 2;
        G = L - 256;
        aShown = L > 8;
    } else {
        return r;
    }
    const bool bShown = W > 8;
    if (aShown) r.faceA = {true, {std::round(h) + 0.5f, 0}, {std::round(L), kBkSpreadHeight}, {0, 0}};
    if (bShown) r.faceB = {true, {std::round(R), 0}, {std::round(W), kBkSpreadHeight}, {G, 0}};
    const bool s1 = aShown && !p.flat, s2 = bShown && !p.flat;
    if (!s1 && !s2) return r;
    float alpha = 1;
    // Shadows fade near both ends of the spread: x = 460 gives (512 - 480) / 64 = 0.5, and x = 52
    // gives 0.5 too. The clamp makes it 0 from 492 up and from 20 down.
    if (x + 20 > 448)
        alpha = (kBkSpreadWidth - (x + 20)) / 64;
    else if (x - 20 < 64)
        alpha = (x - 20) / 64;
    r.alpha = std::clamp(alpha, 0.0f, 1.0f);
    if (s1) {
        const float w = std::min(L, 128.0f);
        // The two shadows meet at the fold R and overlap there by one unit; a face narrower than
        // 128 narrows its shadow with it.
        r.shadow1 = {true, {R - w + 0.5f, 0}, {w, kBkSpreadHeight}, {0, 0}};
    }
    if (s2) {
        const float w = std::min(W, 128.0f);
        r.shadow2 = {true, {R - 0.5f, 0}, {w, kBkSpreadHeight}, {0, 0}};
    }
    return r;
}

// Null while no book is attached. The pointer leads into the book frame's own state, so it must
// not be kept beyond that frame's life.
const BkBook* BkBookGetState() { return s_live ? &s_live->book : nullptr; }

namespace {

class CBook : public BookFrame {
public:
    void OnAttach(uintptr_t) override {
        s_live = this;
        // Has to happen before a fold shadow paints, as BkArtGet asserts that the set and its art
        // are loaded.
        BkArtLoadSet(0);
        FrameCreate(frameId, 0, BK_BOOK_LEAF_0, BkLeafProc, 0, nullptr);
        if (const u32 leaf = FrameCreate(frameId, 0, BK_BOOK_LEAF_1, BkLeafProc, 0, nullptr)) FrameSetLayer(leaf, -1);
        if (const u32 c = FrameCreate(frameId, BK_TURN_BUTTON_ALT, BK_BOOK_CLOSE, BkTurnButtonProc, 0, nullptr))
            FrameSetLayer(c, 1);
        if (const u32 c = FrameCreate(frameId, 0x400000, BK_BOOK_CONTENTS, BkTurnButtonProc, 0, nullptr))
            FrameSetLayer(c, 1);
        FrameRegisterNotify(frameId, FrMsgTick);
        char16_t name[8] = {};
        FileIdToName(kCursorFile, name);
        const u32 hot[2] = {7, 14};
        FrameSetCursor(frameId, name, hot);
    }
    void OnDetach() override {
        // Another book may have attached in the meantime, and its pointer must stay.
        if (s_live == this) s_live = nullptr;
    }
    void OnMouseDown(uintptr_t w) override {
        if (const auto* m = reinterpret_cast<const FrMouseMsg*>(w); m && m->button == 0) BkBookGrab(&book, {m->x, m->y});
    }
    void OnMouseMove(uintptr_t w) override {
        if (const auto* m = reinterpret_cast<const FrMouseMsg*>(w); m && (m->pressed & 1)) BkBookDrag(&book, {m->x, m->y});
    }
    void OnMouseUp(uintptr_t w) override {
        if (const auto* m = reinterpret_cast<const FrMouseMsg*>(w); m && m->button == 0) BkBookRelease(&book, {m->x, m->y});
    }
    void OnChildNotify(uintptr_t w) override {
        if (const auto* n = reinterpret_cast<const FrNotifyInfo*>(w)) FromChild(this, n);
    }
    void OnSize(uintptr_t) override {
        // Both leaves cover the whole spread, because BkLeafCompute gives places in spread
        // coordinates. The buttons sit mostly outside it: at a width of 64, those at -58 and 506
        // each overlap the spread by 6.
        for (u32 i = 0; i < 2; ++i)
            if (const u32 leaf = Child(i)) FrameSetRect(leaf, {0, 0}, {kBkSpreadWidth, kBkSpreadHeight});
        if (const u32 c = Child(BK_BOOK_CLOSE)) FrameSetRect(c, {506, 380}, FrameMeasure(c, {64, 36}));
        if (const u32 c = Child(BK_BOOK_CONTENTS)) FrameSetRect(c, {-58, 380}, FrameMeasure(c, {64, 36}));
    }
    void OnMeasure(uintptr_t w) override { FrameAnswerMeasure(w, {kBkSpreadWidth, kBkSpreadHeight}); }
    void OnTick(uintptr_t w) override {
        if (const auto* t = reinterpret_cast<const FrTickMsg*>(w)) Tick(this, t->smoothed);
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            // Opening goes back to page 0, a change takes the new page count but stays on the
            // page, and an inventory message only has the pages sent again.
            case BK_CONTENT_MSG_OPENED: Reset(this, true); return 0;
            case BK_CONTENT_MSG_CHANGED: Reset(this, false); return 0;
            case BK_CONTENT_MSG_INVENTORY: SendLeafPages(this); return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

class CLeaf : public LeafState {
public:
    void OnAttach(uintptr_t) override {
        const FrProc shadows[2] = {BkFoldShadowAProc, BkFoldShadowBProc};
        for (u32 i = 0; i < 2; ++i) {
            if (Child(BK_LEAF_SHADOW_A + i)) continue;
            if (const u32 sh = FrameCreate(frameId, 0, BK_LEAF_SHADOW_A + i, shadows[i], 0, nullptr)) {
                FrameShow(sh, 0);
                FrameSetLayer(sh, 1);
            }
        }
        FrameSetMouseFlags(frameId, 0, ~0u);
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        const u32 frame = frameId;
        // The child id is checked before the code, so page faces and contents faces are free to
        // use the same code values.
        if (n->childId == BK_LEAF_FACE_LEFT || n->childId == BK_LEAF_FACE_RIGHT) {
            if (n->code == BK_FACE_NOTIFY_INSERT) FrameNotifyParent(frame, BK_LEAF_NOTIFY_INSERT, n->wparam, 0);
            if (n->code == BK_FACE_NOTIFY_BOOK_ACTION) FrameNotifyParent(frame, BK_LEAF_NOTIFY_BOOK_ACTION, 0, 0);
            if (n->code == BK_FACE_NOTIFY_TAKE_OUT) FrameNotifyParent(frame, BK_LEAF_NOTIFY_TAKE_OUT, 0, 0);
        } else if (n->childId == BK_LEAF_TOC_LEFT || n->childId == BK_LEAF_TOC_RIGHT) {
            if (n->code == BK_TOC_LINE_INSERT) FrameNotifyParent(frame, BK_LEAF_NOTIFY_TOC_INSERT, n->wparam, 0);
            if (n->code == BK_TOC_LINE_TURN) FrameNotifyParent(frame, BK_LEAF_NOTIFY_TOC_TURN, n->wparam, 0);
        }
    }
    void OnMeasure(uintptr_t w) override { FrameAnswerMeasure(w, {kBkSpreadWidth, kBkSpreadHeight}); }
    void OnSize(uintptr_t) override { ApplyLayout(this); }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case BK_LEAF_MSG_LAYOUT:
                if (const auto* p = reinterpret_cast<const BkLeafParams*>(w)) {
                    // Copied, because Tick sends a struct that lives on its stack only for the
                    // length of the call; OnSize reuses the copy later.
                    layout = *p;
                    ApplyLayout(this);
                }
                return 0;
            case BK_LEAF_MSG_PAGE: SetPage(this, s32(w)); return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

}  // namespace

u32 BkBookProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CBook>::Proc(info, w, l);
}

u32 BkLeafProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CLeaf>::Proc(info, w, l);
}

// Two procedures for the two CShadow instances, each with its own art and its own side flag.
u32 BkFoldShadowAProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) { return UiCtlBind<CShadow<0>>::Proc(info, w, l); }
u32 BkFoldShadowBProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) { return UiCtlBind<CShadow<1>>::Proc(info, w, l); }
