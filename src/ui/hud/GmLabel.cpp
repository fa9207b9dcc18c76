/*
 * Shows title banners: a frame with two text lines that timers fade in and out.
 * GmLabelShowMapTitle and GmLabelShow fill a record and hand it to Create, which fades the older
 * banners and makes the frame. Attach then lists the frame, builds the lines and starts the first
 * timer, and Step runs the rest from the times packed in the frame's user value. The list
 * s_banners is shared: Attach adds to it, and OnDetach and GmLabelFadeAll take from it.
 */
#include "ui/hud/GmLabel.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/rtl/Log.h"
#include "client/CliUiMsg.h"
#include "client/GuCliApi.h"
#include "client/MsCliApi.h"
#include "const/ConstMission.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMouse.h"
#include "frames/FrRect.h"
#include "frames/FrText.h"
#include "frames/FrTimer.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiCtlInstance.h"
#include "ui/world/GmApi.h"

namespace {

constexpr u32 kMapWithoutBanner = 646;
constexpr u32 kTitleFont = 10, kSubtitleFont = 9, kGuildFont = 8;
constexpr u32 kTextStyle = 0x9100;
// Indexes into a map's row from ConstMissionGet.
constexpr u32 kGuildHallWord = 10, kNameWord = 29;
constexpr float kGap = 12;

// Frame ids of the banners, sorted.
std::vector<u32> s_banners;

// Pairs a map display type with the text id of its subtitle. Types without a row get an empty
// subtitle here; type 4 gets its own from the guild table.
struct Subtitle {
    u32 type;
    u32 text;
};
constexpr Subtitle kSubtitles[] = {
    {0, 819},    {1, 23682},  {12, 23682}, {15, 23682}, {2, 23681},  {14, 23681}, {5, 31435},
    {6, 31435},  {7, 818},    {8, 1213},   {9, 820},    {10, 32240}, {11, 31434}, {13, 32241},
    {18, 71287}, {19, 77605},
};

// A missing name or tag becomes an empty string, so both slots of the format are filled.
const u16* GuildText(const char16_t* name, const char16_t* tag) {
    return TextFormat(510, {TextStr(7, name ? name : u""), TextStr(8, tag ? tag : u"")});
}

// The banner's band along the view's top edge: its lines stand above the own
// character, whom the camera keeps in the view's middle.
constexpr float kBandHeight = 240;

void Create(u32 view, u32 childId, const GmLabelDesc& desc) {
    // Must come before the new frame exists: Attach puts that frame into the list, and it would be
    // faded with the old ones.
    GmLabelFadeAll();
    // The record and its texts belong to the caller and have to last through this call, in which
    // Attach reads them.
    const u32 f = FrameCreate(view, 0, childId, GmLabelProc, uintptr_t(&desc), nullptr);
    if (!f) return;
    const FrAnchor band{FR_ANCHOR_LEFT | FR_ANCHOR_RIGHT | FR_ANCHOR_TOP, {0, kBandHeight, 0, 0}};
    FrameSetAnchors(f, &band);
}

u16 Whole(float seconds) {
    // Written so that a NaN gives 0 too, like zero and negative times.
    if (!(seconds > 0)) return 0;
    // Rounds to whole seconds and stops at the largest 16-bit value, because Attach packs two of
    // these into one word: 2.5 becomes 3.
    return seconds >= 65535.0f ? u16(0xFFFF) : u16(std::lround(seconds));
}

u32 Line(u32 frame, u32 id, const char16_t* text, u32 font, u32 colour) {
    // Text that is not coded becomes null, yet the child is still made, since Layout does nothing
    // unless both lines exist.
    const u32 t = FrameCreate(frame, kTextStyle, id, CtlTextProc, uintptr_t(GmLabelCoded(text)), nullptr);
    if (!t) return 0;
    FrameSetFont(t, font);
    // Hidden until Step fades the line in.
    FrameSetAlpha(t, 0);
    if (colour) CtlTextSetColor(t, &colour);
    return t;
}

void Attach(u32 frame, const GmLabelDesc* desc) {
    FrameSetMouseFlags(frame, 0, ~0u);
    // Inserted in order, because OnDetach finds the frame by binary search.
    s_banners.insert(std::upper_bound(s_banners.begin(), s_banners.end(), frame), frame);
    if (!desc) {
        LogPrintA(2, "GmLabel: a banner without its record");
        return;
    }
    Line(frame, kGmLabelTitle, desc->title, kTitleFont, desc->colour);
    Line(frame, kGmLabelSubtitle, desc->subtitle, desc->subtitleFont, desc->colour);
    // The display time goes in the upper half and the fade time in the lower: 6 and 2 seconds give
    // 0x00060002. The cast keeps the shift unsigned for large times.
    FrameSetUserValue(frame, u32(Whole(desc->display)) << 16 | Whole(desc->fade));
    FrameSetTimer(frame, kGmLabelTimerTitle, desc->delay);
}

void Layout(u32 frame, const FrSizeMsg* m) {
    const u32 title = FrameGetChild(frame, kGmLabelTitle), sub = FrameGetChild(frame, kGmLabelSubtitle);
    if (!m || !title || !sub) return;
    const FrSizeF t = FrameMeasure(title, {m->clientWidth, m->clientHeight});
    const FrSizeF s = FrameMeasure(sub, {m->clientWidth, m->clientHeight});
    // Centres the two lines and the gap as one block. With a height of 240, a title of 40 and a
    // subtitle of 20, the block is 72 high, the subtitle starts at 84 and the title at 116.
    const float subY = (m->clientHeight - (t.h + s.h + kGap)) / 2;
    FrameSetRect(sub, {(m->clientWidth - s.w) / 2, subY}, s);
    FrameSetRect(title, {(m->clientWidth - t.w) / 2, subY + s.h + kGap}, t);
}

void Step(u32 frame, u32 id) {
    const u32 word = FrameGetUserValue(frame);
    const float fade = float(word & 0xFFFF), display = float(word >> 16);
    // Each timer serves once; left running, it would start its fade again.
    FrameKillTimer(frame, id);
    switch (id) {
        case kGmLabelTimerTitle:
            if (const u32 t = FrameGetChild(frame, kGmLabelTitle)) FrameFade(t, 0, 1, fade, 0);
            FrameSetTimer(frame, kGmLabelTimerSubtitle, 1.0f);
            // The display time counts from the start of the title's fade-in, not from creation.
            // The map title's 3, 6 and 2 seconds put the title at 3 s, the subtitle at 4 s and the
            // fade-out from 9 s to 11 s.
            FrameSetTimer(frame, kGmLabelTimerOut, display);
            break;
        case kGmLabelTimerSubtitle:
            if (const u32 t = FrameGetChild(frame, kGmLabelSubtitle)) FrameFade(t, 0, 1, fade, 0);
            break;
        case kGmLabelTimerOut: FrameFade(frame, 1, 0, fade, 1); break;
        default: break;
    }
}

// The banner is the base-most entry of its frame: nothing it hears goes further.
class CLabel final : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) {
        if (q->outFlags) *q->outFlags |= 0x80;
    }
    void OnAttach(uintptr_t w) override { Attach(frameId, w ? *reinterpret_cast<const GmLabelDesc* const*>(w) : nullptr); }
    void OnDetach() override {
        const auto it = std::lower_bound(s_banners.begin(), s_banners.end(), frameId);
        // The frame may already be gone from the list, because GmLabelFadeAll empties it before
        // the banners are destroyed.
        if (it != s_banners.end() && *it == frameId) s_banners.erase(it);
    }
    void OnSize(uintptr_t w) override { Layout(frameId, reinterpret_cast<const FrSizeMsg*>(w)); }
    // A line's decoded text changes its size.
    void OnChildNotify(uintptr_t w) override {
        if (const auto* n = reinterpret_cast<const FrNotifyInfo*>(w); n && n->code == CTL_TEXT_NOTIFY_DECODED)
            FrameQueueLayout(frameId);
    }
    void OnTimer(uintptr_t w) override {
        if (const auto* t = reinterpret_cast<const FrTimerMsg*>(w)) Step(frameId, t->id);
    }
};

}  // namespace

void GmLabelShowMapTitle(u32 view) {
    const u32 map = MsCliGetMapId();
    // The range test comes before the map id is used to look up its type and its row.
    if (map == kMapWithoutBanner || map >= kConstMissionCount) return;
    const u32 k = GmApiMapDisplayType(map);
    // Types 2, 14 and 18 get their banner in every instance type, the others only in type 0.
    if (k != 2 && k != 14 && k != 18 && MsCliGetInstanceType() != 0) return;
    const u32* row = ConstMissionGet(map);
    GmLabelDesc desc{TextChars(TextGet(row[kNameWord])), nullptr, kSubtitleFont, 0, 3.0f, 6.0f, 2.0f};
    // The texts live in rotating buffers: each is copied before the next is made.
    std::u16string title = desc.title ? desc.title : u"", subtitle;
    for (const Subtitle& s : kSubtitles)
        if (s.type == k) subtitle = TextChars(TextGet(s.text));
    if (k == 4) {
        const u32 n = GuCliGetGuildTableSize();
        // The holder is read from the last entry of the guild table; an empty table counts as an
        // unknown guild.
        const char16_t* name = n ? GuCliGetGuildName(n - 1) : nullptr;
        if (name) {
            subtitle = TextChars(GuildText(name, GuCliGetGuildTag(n - 1)));
        } else {
            LogPrintA(2, "GmLabel: map %u is held by a guild the guild client does not know", map);
            subtitle.clear();
        }
        desc.subtitleFont = kGuildFont;
    }
    // If no hall is found for the map, the subtitle and font chosen so far remain.
    if (row[kGuildHallWord]) {
        if (const GuildHallEntry* hall = GuCliFindGuildHall(map)) {
            const std::u16string guild = TextChars(GuildText(hall->name, hall->tag));
            // The subtitle chosen so far is one of the parts of the new one; the formatting ends
            // before the assignment replaces it.
            subtitle = TextChars(TextFormat(33061, {TextCoded(10, reinterpret_cast<const u16*>(subtitle.c_str())),
                                                    TextCoded(11, reinterpret_cast<const u16*>(guild.c_str()))}));
            desc.subtitleFont = kGuildFont;
        }
    }
    // The pointers are taken only now, since each assignment to the strings above could move their
    // characters.
    desc.title = title.c_str();
    desc.subtitle = subtitle.c_str();
    Create(view, 0, desc);
}

void GmLabelShow(u32 view, u32 childId, const MsCliNoticeText* p) {
    if (!p) return;
    const bool subtitle = GmLabelCoded(p->second) && p->b;
    // A duration of zero or less means 4 seconds.
    const float display = p->duration > 0 ? p->duration : 4.0f;
    Create(view, childId, {p->text, p->second, subtitle ? kGuildFont : kSubtitleFont, p->colour, 0, display, 2.0f});
}

void GmLabelFadeAll() {
    std::vector<u32> banners;
    // Emptying the shared list first means that a banner detaching during the loop cannot change
    // the vector being walked, and GmLabelCount drops to 0 at once.
    banners.swap(s_banners);
    for (u32 f : banners) {
        // An id kept past its banner (the interface was started again) may
        // name another frame by now.
        if (!FrameIsValid(f) || !FrameHasHandler(f, GmLabelProc)) continue;
        // A timer still pending would start another fade on a banner that is already going.
        for (u32 t : {kGmLabelTimerTitle, kGmLabelTimerSubtitle, kGmLabelTimerOut}) FrameKillTimer(f, t);
        FrameFade(f, 1, 0, 1.0f, 1);
    }
}

const char16_t* GmLabelCoded(const char16_t* text) {
    // The null and empty tests come first, so TextIsCodedString sees only text with content.
    return text && *text && TextIsCodedString(text) ? text : nullptr;
}

void GmLabelFillParent(u32 frame) {
    const FrAnchor all{FR_ANCHOR_LEFT | FR_ANCHOR_BOTTOM | FR_ANCHOR_RIGHT | FR_ANCHOR_TOP, {0, 0, 0, 0}};
    FrameSetAnchors(frame, &all);
}

u32 GmLabelCount() {
    return u32(s_banners.size());
}

u32 GmLabelProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CLabel>::Proc(info, w, l);
}
