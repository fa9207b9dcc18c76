/*
 * Introduces the teams of a match with a ring of cards. GmMatchCreate checks the instance and the
 * map type and passes the known team keys to CGmMatch, which sorts them and creates a card for
 * each, with the key as child id. A CGmMatchCard finds its team again through that id, fills in
 * its texts and doll, and runs on timers until its fade-out destroys it. When no card is left
 * alive, CGmMatch destroys itself as well.
 */
#include "ui/hud/GmMatch.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "avatars/CpsTex.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/MsCliApi.h"
#include "client/MsnTeam.h"
#include "const/ConstColor.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrText.h"
#include "frames/FrTimer.h"
#include "text/TextApi.h"
#include "ui/UiApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlBorder.h"
#include "ui/controls/UiCtlTip.h"
#include "ui/game/controls/GmDoll.h"

namespace IGmMatch {

constexpr u32 kInstanceTeams = 1;
constexpr u32 kMatchMapTypes[3] = {3, 12, 16};
constexpr u32 kFiguresText = 531, kFiguresTextType16 = 61746, kNoFigureText = 537, kNumberText = 4;
// Shown as the second figure when the team's stat is 0.
constexpr u32 kNoSecondFigure = 1000;
constexpr float kFirstDelay = 2.0f, kDelayStep = 0.2f;
constexpr float kFadeIn = 1.0f, kShown = 10.0f, kFadeOut = 0.5f;
constexpr float kCardWidth = 300, kCardHeight = 96, kDollSize = 96, kTextX = 100, kGap = 4;
constexpr u32 kTimerShow = 0, kTimerHide = 1;

// The team's index in the team store, or -1.
s32 TeamOf(u32 key) {
    // Turns a team key into the index that the other team calls take. Keys name teams in lists and
    // child ids; indexes are looked up again when needed.
    return MsCliIsTeamKnown(key) ? MsCliFindTeam(key, 0) : -1;
}

class CGmMatch final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t w) override {
        const auto* keys = w ? *reinterpret_cast<const TArray<u32>* const*>(w) : nullptr;
        // An empty list is refused here; GmMatchCreate passes at least two keys.
        KV_ASSERTM(keys && keys->Count(), "GmMatch: no teams");
        const u32 f = frameId;
        FrameSetMouseFlags(f, 0, ~0u);
        struct Pair {
            u32 key, sort;
        };
        std::vector<Pair> pairs;
        for (u32 key : *keys) {
            const s32 team = TeamOf(key);
            if (team < 0) continue;
            const u32 a = MsCliGetTeamFlags(u32(team));
            // A 0 becomes the largest value so that it sorts to the end: 5, 0, 2 are ordered 2, 5,
            // 0. The stable sort keeps teams with equal figures in their given order.
            pairs.push_back({key, a ? a : 0xFFFFFFFFu});
        }
        // Teams without a first figure come last.
        std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& x, const Pair& y) { return x.sort < y.sort; });
        const size_t n = pairs.size();
        float delay = kFirstDelay;
        for (const Pair& p : pairs) {
            const GmMatchCardCreate card{delay};
            // Only cards that were really created are remembered. The record is a local, read by
            // the card while it is being created.
            if (FrameCreate(f, 0x100, p.key, GmMatchCardProc, uintptr_t(&card), nullptr)) cards.push_back(p.key);
            // Two cards appear together at 2 seconds; with three or more each waits 0.2 longer
            // than the one before: 2.0, 2.2, 2.4.
            if (n > 2) delay += kDelayStep;
        }
        // The angle between neighbours in radians, a full turn shared by all: three teams stand
        // 120 degrees apart. Zero teams are kept out of the division.
        step = n ? 2 * float(M_PI) / float(n) : 0;
        radius = n <= 2 ? 100.0f : n <= 4 ? 200.0f : 240.0f;
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || n->code != FrNotifyDestroying) return;
        // The card that sends the notice may still be found by its id, so a card counts as alive
        // only if it is not being destroyed.
        for (u32 key : cards)
            if (const u32 c = FrameGetChild(frameId, key); c && !FrameIsDestroying(c)) return;
        // A fade of no length, used for its destroy flag.
        FrameFade(frameId, 0, 0, 0, FR_FADE_DESTROY);
    }

    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        float a = 0;
        for (u32 key : cards) {
            const u32 c = FrameGetChild(frameId, key);
            // A missing card uses up no angle, so on the next sizing the cards after it move one
            // place along the ring.
            if (!c) continue;
            const FrSizeF size = FrameMeasure(c, {s->clientWidth, s->clientHeight});
            // The angle starts at 0, where the sine is 0 and the cosine 1. Two cards therefore
            // share the middle x, one 100 above the centre's y value and one 100 below it.
            const float x = s->clientWidth / 2 + radius * std::sin(a), y = s->clientHeight / 2 + radius * std::cos(a);
            FrameSetRect(c, {x - size.w / 2, y - size.h / 2}, size);
            a += step;
        }
    }

private:
    float step = 0, radius = 0;
    std::vector<u32> cards;  // keys in the order the cards stand
};

// Creates one text line of a card. Null text leaves the control empty, and 0 is returned when the
// child cannot be made.
u32 Text(u32 card, u32 id, u32 style, u32 font, const u16* coded) {
    const u32 t = FrameCreate(card, style, id, CtlTextProc, 0, nullptr);
    if (!t) return 0;
    FrameSetFont(t, font);
    if (coded) CtlTextSetText(t, TextChars(coded));
    return t;
}

class CGmMatchCard final : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), UiCtlTipProc); }
    void OnAttach(uintptr_t w) override {
        const auto* p = w ? *reinterpret_cast<const GmMatchCardCreate* const*>(w) : nullptr;
        KV_ASSERTM(p, "GmMatch: a card without its record");
        const u32 f = frameId;
        // The child id is the team key that CGmMatch gave at creation, which is why the record
        // carries only the delay.
        const s32 index = TeamOf(FrameGetChildId(f));
        KV_ASSERTM(index >= 0, "GmMatch: a card of an unknown team");
        const u32 team = u32(index);
        FrameSetMouseFlags(f, 0, ~0u);
        Text(f, kGmMatchCardName, 0x100, 8, reinterpret_cast<const u16*>(MsCliGetTeamName(team)));
        Text(f, kGmMatchCardKind, 0x20100, 7, TextGet(UiMapKindTextId(s32(MsCliGetTeamKind(team)))));
        const u32 a = MsCliGetTeamFlags(team), b = MsCliGetTeamStat(team);
        // The first figure is itself a coded text, either the number or a fixed text for 0, and is
        // set into the line built below.
        const u16* first = a ? TextFormat(kNumberText, {TextNum(1, a)}) : TextGet(kNoFigureText);
        const u32 text = MsCliGetMapType() == 16 ? kFiguresTextType16 : kFiguresText;
        Text(f, kGmMatchCardFigures, 0x100, 0, TextFormat(text, {TextNum(1, b ? b : kNoSecondFigure), TextCoded(10, first)}));

        // The doll is optional: without it the card still shows its texts and runs its timers.
        if (const u32 doll = FrameCreate(f, 0x3D00, kGmMatchCardDoll, GmDollProc, 0, nullptr)) {
            FramePushHandler(doll, UiCtlBorderProc, 1);
            FrameSetMouseFlags(doll, 0, ~0u);
            FrameSetRect(doll, {0, 0}, {kDollSize, kDollSize});
            // As a bit mask, -129 has every bit set except 0x80.
            FrameSendMessage(doll, GmDollSetHiddenParts, u32(-129), 0);
            const u32 colourIndex = MsCliGetTeamValue(team);
            // Colour index 0 names no row: the floor keeps the doll's colour.
            if (colourIndex) {
                u32 argb = 0;
                ConstColorGetTeam(&argb, colourIndex);
                // Splits 0xAARRGGBB into red, green, blue, alpha: 0xFF3366CC gives 33, 66, CC, FF.
                const GmDollFloorColorMsg floor{{u8(argb >> 16), u8(argb >> 8), u8(argb), u8(argb >> 24)}, 1};
                FrameSendMessage(doll, GmDollSetFloorColor, uintptr_t(&floor), 0);
            }
            CpsCape cape{};
            const u32* emblem = MsCliGetTeamInfo(team);
            if (emblem)
                cape = {emblem[0], emblem[1], emblem[2], emblem[3], emblem[4], emblem[5], emblem[6]};
            // A team without an emblem sends 0 instead of a pointer to the zeroed cape.
            FrameSendMessage(doll, GmDollSetEmblem, emblem ? uintptr_t(&cape) : 0, 0);
            FrameSendMessage(doll, GmDollSetTeamColor, colourIndex, 0);
            const GmDollFrameMsg framing{1, 1};
            FrameSendMessage(doll, GmDollFrame, uintptr_t(&framing), 0);
            // The doll's opacity is set apart from the frame's alpha, so it starts hidden like the
            // card, and OnTick passes on the card's alpha from then on.
            const float opacity = 0;
            FrameSendMessage(doll, GmDollSetOpacity, uintptr_t(&opacity), 0);
        }
        FrameSetAlpha(f, 0);
        FrameRegisterNotify(f, FrMsgTick);
        FrameSetTimer(f, kTimerShow, p->delay);
    }

    void OnTimer(uintptr_t w) override {
        const auto* t = reinterpret_cast<const FrTimerMsg*>(w);
        if (!t) return;
        const u32 f = frameId;
        if (t->id == kTimerShow) {
            FrameKillTimer(f, kTimerShow);
            FrameFade(f, 0, 1, kFadeIn, 0);
            // Started together with the fade-in, so the 10 seconds include it. A card with a delay
            // of 2 starts to fade out at 12 s and ends at 12.5 s.
            FrameSetTimer(f, kTimerHide, kShown);
        } else if (t->id == kTimerHide) {
            FrameKillTimer(f, kTimerHide);
            // The destroy flag ends the card, and its destroying notice leads CGmMatch to check
            // whether others remain.
            FrameFade(f, 1, 0, kFadeOut, FR_FADE_DESTROY);
        }
    }

    void OnTick(uintptr_t) override {
        if (const u32 doll = FrameGetChild(frameId, kGmMatchCardDoll)) {
            const float alpha = FrameGetAlpha(frameId);
            FrameSendMessage(doll, GmDollSetOpacity, uintptr_t(&alpha), 0);
        }
    }

    // A fixed size, whatever the texts hold; CGmMatch centres the card on its ring place with it.
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (m && m->out) *m->out = {kCardWidth, kCardHeight};
    }

    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        const u32 f = frameId;
        // The texts share the width that remains beside the doll.
        const float width = s->clientWidth - kTextX;
        float top = kDollSize;
        for (u32 id : {kGmMatchCardName, kGmMatchCardKind, kGmMatchCardFigures}) {
            const u32 c = FrameGetChild(f, id);
            if (!c) continue;
            FrSizeF size = FrameMeasure(c, {width, 0});
            if (size.w > width) size.w = width;
            if (id == kGmMatchCardName) {
                // Keeps a long name to the height of two lines, measured with the card's own font,
                // so that it leaves room for the lines after it.
                const float lines = 2 * FrameGetTextHeight(f);
                if (size.h > lines) size.h = lines;
            }
            FrameSetRect(c, {kTextX, top - size.h}, size);
            top -= size.h + kGap;
        }
    }
};

}  // namespace IGmMatch

using namespace IGmMatch;

void GmMatchCreate(u32 view) {
    if (MsCliGetInstanceType() != kInstanceTeams) return;
    const u32 type = MsCliGetMapType();
    // Only the listed map types have an introduction.
    if (std::find(std::begin(kMatchMapTypes), std::end(kMatchMapTypes), type) == std::end(kMatchMapTypes)) return;
    TArray<u32> keys{64};
    MsCliTeamIterNext(&keys);
    // Only teams the store knows make cards; fewer than two make no introduction.
    TArray<u32> known{64};
    for (u32 key : keys)
        if (TeamOf(key) >= 0) known.Add(key);
    // Tested on the filtered list, so one known team beside unknown ones makes no frame.
    if (known.Count() < 2) return;
    // The list is a local passed by address; CGmMatch reads it while being created and keeps its
    // own copy of the keys.
    FrameCreate(view, 0xA0, 0, GmMatchProc, uintptr_t(&known), u"Match");
}

u32 GmMatchProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CGmMatch>::Proc(info, w, l);
}

u32 GmMatchCardProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CGmMatchCard>::Proc(info, w, l);
}
