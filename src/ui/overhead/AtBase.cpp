/*
 * Keeps texts and other attachments placed over their agents in the view. Project turns an agent's
 * position into a view point, Layout measures the frame, and Place centres its rectangle there.
 * Overlaps are solved in two ways: a floating text is pushed sideways once, when created, while
 * CAtAvoid attachments are stacked upwards at every AtAvoidUpdate. The lists hold plain pointers,
 * so an object has to leave them before it dies. AtInit comes before any attachment and AtShutdown
 * after use. View coordinates grow upwards.
 */
#include "ui/overhead/AtBase.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "avatars/AvApi.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Handle.h"
#include "base/rtl/Log.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "graphics/core/GrTrans.h"
#include "graphics/material/GrMaterial.h"
#include "text/TextApi.h"
#include "ui/overhead/AtModelFloat.h"
#include "ui/overhead/AtMonolog.h"
#include "ui/overhead/AtName.h"
#include "ui/overhead/AtParty.h"
#include "ui/world/GmView.h"
#include "ui/world/GmViewInput.h"

namespace IAtBase {

// rise is the distance travelled before the text ends, and speed the distance per unit of update
// time. The fades are fractions of the rise, not times.
struct FloatSet {
    float rise, speed, fadeIn, fadeOut;
};
// The fast set ends after 50 / 40 = 1.25 time units, the other after 50 / 25 = 2.
constexpr FloatSet kSets[2] = {{50, 40, 0.05f, 0.5f}, {50, 25, 0.25f, 0.75f}};

HHandle s_light = nullptr, s_dark = nullptr;
std::vector<CAtAvoid*> s_avoid;   // creation order
std::vector<CAtAvoid*> s_sorted;  // this frame's, lowest first
std::vector<CAtBase*> s_floating;
bool s_goLeft = false;

// Edges that just touch do not overlap, so a push that brings two rectangles edge to edge settles
// them.
bool Overlap(const float* a, const float* b) {
    return std::max(a[0], b[0]) < std::min(a[2], b[2]) && std::max(a[1], b[1]) < std::min(a[3], b[3]);
}

class CAtFloat : public CAtBase {
public:
    ~CAtFloat() override {
        s_floating.erase(std::remove(s_floating.begin(), s_floating.end(), this), s_floating.end());
    }
    // Returns false when the frame destroyed itself.
    bool Update(float dt) {
        const FloatSet& s = kSets[set];
        offset.y += s.speed * dt;
        // Destroying the frame deletes this object with it, so nothing may touch a member after
        // this call.
        if (offset.y + 15 > s.rise) {
            FrameDestroy(frameId);
            return false;
        }
        // t runs from 0 to 1 over the rise. In the fast set an offset of 22.5 gives t = 37.5 / 50
        // = 0.75 and an alpha of 0.25 * 255 / 0.5 = 127.5, rounded to 128.
        const float t = (offset.y + 15) / s.rise;
        float alpha = 255;
        if (t < s.fadeIn)
            alpha = t * 255 / s.fadeIn;
        else if (t > s.fadeOut)
            alpha = (1 - t) * 255 / (1 - s.fadeOut);
        colour = (colour & 0xFFFFFF) | u32(std::lround(alpha)) << 24;
        if (const u32 text = FrameGetChild(frameId, 2)) CtlTextSetTint(text, &colour);
        // While the agent is out of view the frame is not moved, but the offset keeps growing, so
        // the text still ends on time.
        if (Layout()) FrameMove(frameId, position);
        return true;
    }
    void Init(const AtFloatDesc* d) {
        agent = d->agent;
        kind = d->kind;
        colour = d->colour;
        offset.y = -15;
        scale = 1;
        set = d->fast ? 0 : 1;
        if (!agent) {
            // A text for no agent has nothing to follow: it shows nothing
            // and ends at its rise time.
            LogPrintA(2, "AtFloat: a floating text without an agent");
        } else {
            const u32 text = FrameCreate(frameId, 0x61280, 2, CtlTextProc, 0, nullptr);
            CtlTextSetColor(text, &colour);
            if (d->text) CtlTextSetText(text, TextChars(d->text));
            CtlTextSetStyleFlags(text, 16);
            FrameSetFont(text, d->font);
        }
        // Project reads this flag, so it has to be set before the first Layout.
        flags |= AT_ABOVE_HEAD;
        if (Layout()) FrameMove(frameId, position);
        // Needs the rectangle that Layout has just set. The push comes after the move, so the
        // frame stays hidden until an update lays it out at its final place.
        PushSideways(4);
        Hide();
        FrameRegisterNotify(frameId, FrMsgUpdateAll);
        s_floating.push_back(this);
        FrameEnable(frameId, 0);
    }
    u32 colour = 0;
    u32 set = 0;

    void OnAttach(uintptr_t w) override {
        // w points at the creation parameter, which is itself the pointer to the description,
        // hence the two steps.
        const auto* d = reinterpret_cast<const AtFloatDesc*>(w ? *reinterpret_cast<const uintptr_t*>(w) : 0);
        KV_ASSERTM(d, "AtFloat");
        Init(d);
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (const u32 text = Child(2); m && text) FrameAnswerMeasure(w, FrameMeasure(text, {m->availableWidth, m->availableHeight}));
    }
    void OnUpdateAll(uintptr_t w) override {
        if (w) Update(*reinterpret_cast<const float*>(w));
    }
};
}  // namespace IAtBase

using namespace IAtBase;

// Returns 1 with anchor set when the agent's point is in view. Otherwise it hides the frame,
// returns 0 and leaves the old anchor.
u32 CAtBase::Project() {
    if (!AvIsAgentValid(agent)) {
        Hide();
        return 0;
    }
    Vec3 p{};
    float h = 0;
    AvGetPosition(&p, agent);
    AvGetHeight(agent, &h);
    // World z grows downwards, so subtracting raises the point: for a height of 80 it lies 92
    // above the position, or 72 with the three-quarter flag.
    if (flags & AT_ABOVE_HEAD)
        p.z -= h + 12;
    else if (flags & AT_THREE_QUARTERS)
        p.z -= h * 0.75f + 12;
    else
        p.z += 2;
    float point[3] = {p.x, p.y, p.z};
    GrTransTransformPoints(1, 0, 1, point);
    GrTransTransformPoints(0, 0, 1, point);
    const float w = point[2];
    // A depth of 0 lies in the eye's plane: behind the camera as far as the screen goes.
    if (w > 0) {
        const float x = point[0] / w, y = point[1] / w;
        if (x >= -1 && x <= 1 && y >= -1 && y <= 1) {
            // The flag mirrors the frame's visibility, so the frame is shown just when that
            // changes.
            if (flags & AT_HIDDEN) {
                flags &= ~AT_HIDDEN;
                FrameShow(frameId, 1);
            }
            float vw = 0, vh = 0;
            GmViewGetSize(&vw, &vh);
            anchor = {(x + 1) / 2 * vw, (y + 1) / 2 * vh};
            return 1;
        }
    }
    if (!(flags & AT_HIDDEN)) Hide();
    return 0;
}

u32 CAtBase::Layout() {
    if (!Project()) return 0;
    const u32 first = FrameGetChild(frameId, 0);
    // With a first child the rectangle covers that child alone, and overlaps are judged by it; the
    // margin of 3 is added to both sizes.
    const FrSizeF size = FrameMeasure(first ? first : frameId, {0, 0});
    Place(size.w + 3, size.h + 3);
    if (first) {
        const FrSizeF whole = FrameMeasure(frameId, {0, 0});
        // Lowers the frame so that the first child, at its top, stays on the rectangle. A child 20
        // high in a frame 50 high moves it down by 30.
        position.y -= (whole.h + 3) - (size.h + 3);
    }
    return 1;
}

void CAtBase::Place(float w, float h) {
    rect[0] = anchor.x - w / 2 + offset.x;
    rect[2] = anchor.x + w / 2 + offset.x;
    rect[1] = anchor.y - h / 2 + offset.y;
    rect[3] = anchor.y + h / 2 + offset.y;
    float vw = 0, vh = 0;
    GmViewGetSize(&vw, &vh);
    // Keeps the box inside the sides of the view. In a view 800 wide, a box from 730 to 830 is
    // shifted by 799 - 830 = -31. The shift is not added to offset, so it is worked out anew at
    // each layout.
    float shift = 0;
    if (rect[2] <= vw - 1) {
        if (rect[0] < 1) shift = 1 - rect[0];
    } else {
        shift = (vw - 1) - rect[2];
    }
    rect[0] += shift;
    rect[2] += shift;
    position = {rect[0], rect[1]};
}

void CAtBase::Hide() {
    flags |= AT_HIDDEN;
    FrameShow(frameId, 0);
}

// The direction alternates between pushes that move something, so that of
// three texts on one spot the second goes left and the third right.
void CAtBase::PushSideways(float step) {
    bool moved = false;
    for (size_t i = 0; i < s_floating.size();) {
        const CAtBase* o = s_floating[i];
        if (o == this || !Overlap(o->rect, rect)) {
            ++i;
            continue;
        }
        // Flips once per call, so all pushes of one call go the same way and cannot bounce between
        // two neighbours.
        if (!moved) s_goLeft = !s_goLeft;
        // Going left, 100..160 against 120..180 moves by 40 to 60..120 and touches. Going right it
        // first lands on 140..200, still overlapping, and the next round moves it by 80 to
        // 220..280.
        const float d = rect[2] - o->rect[0];
        const float dx = s_goLeft ? -d : d;
        // Layout rebuilds the rectangle from anchor and offset, so the push must also go into
        // offset to last.
        offset.x += dx;
        rect[0] += dx;
        rect[2] += dx;
        position.x += dx;
        moved = true;
        // The new place may hit a text already passed, so the search starts over.
        i = 0;
    }
    // The extra gap goes into offset alone and shows from the next layout on.
    if (moved) offset.x += s_goLeft ? -step : step;
}

CAtAvoid::CAtAvoid() {
    s_avoid.push_back(this);
}

// s_sorted still holds the last update's pointers, so the object has to leave both lists.
CAtAvoid::~CAtAvoid() {
    KV_ASSERTM(!s_avoid.empty(), "AtAvoid");
    s_avoid.erase(std::remove(s_avoid.begin(), s_avoid.end(), this), s_avoid.end());
    s_sorted.erase(std::remove(s_sorted.begin(), s_sorted.end(), this), s_sorted.end());
}

void CAtBase::OnPaint(uintptr_t w) {
    const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
    if (!(flags & AT_BACKGROUND) || !p || !(p->layers & 1)) return;
    if (const HHandle m = (flags & AT_DARK) ? s_dark : s_light)
        FrameAddModel(frameId, {0, 0, p->clientWidth, p->clientHeight}, m, {1, 1}, {0, 0}, 0, nullptr);
}

bool CAtBase::OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
    if (info->code != FrMsgHitTestClient) return false;
    HitTest(reinterpret_cast<const FrHitTestMsg*>(w));
    return true;
}

// Without a visible second child the whole frame is hit. With one, just the top left corner around
// the first child is: in a frame 60 high with a child of 30 by 12, that is y above 38 and x below
// 40.
void CAtBase::HitTest(const FrHitTestMsg* h) const {
    if (!h || !h->result) return;
    *h->result = 0;
    if (!(flags & AT_INTERACTIVE)) return;
    const u32 second = Child(1);
    if (!second || !FrameIsVisible(second)) {
        *h->result = 1;
        return;
    }
    const u32 first = Child(0);
    const FrSizeF s0 = first ? FrameMeasure(first, {0, 0}) : FrSizeF{0, 0};
    *h->result = h->y > h->height - (s0.h + 10) && h->x < s0.w + 10 ? 1 : 0;
}

void CAtBase::OnMouseDown(uintptr_t w) {
    const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
    if ((flags & AT_INTERACTIVE) && AvIsAgentValid(agent) && m && m->button == 0 && m->over) {
        // The record starts with 3 for a double click and 2 for a single one.
        const u32 record[2] = {(m->doubleClick & 1) ? 3u : 2u, agent};
        FrameBroadcast(UI_MSG_SELECT_AGENT, uintptr_t(record), 0);
    }
}

void CAtBase::OnMouseHover(uintptr_t w) {
    // When w is 0 the broadcast carries agent 0 in place of this one.
    if ((flags & AT_INTERACTIVE) && AvIsAgentValid(agent)) FrameBroadcast(UI_MSG_AGENT_HOVER, w ? agent : 0, 0);
}

u32 AtFloatProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CAtFloat>::Proc(info, w, l);
}

void AtInit() {
    KV_ASSERTM(!s_light && !s_dark, "AtBase");
    const u8 light[4] = {0, 0, 0, 64}, dark[4] = {0, 0, 0, 128};
    s_light = GrMaterialCreateColor(light, 992, 0);
    s_dark = GrMaterialCreateColor(dark, 992, 0);
    KV_ASSERTM(s_avoid.empty(), "AtAvoid");
    s_sorted.clear();
    s_floating.clear();
    s_goLeft = false;
    AtPartyLoadIcons();
    AtModelStartup();
}

void AtShutdown() {
    KV_ASSERTM(s_light && s_dark, "AtBase");
    HandleClose(s_light);
    HandleClose(s_dark);
    s_light = s_dark = nullptr;
    // Each frame's detach deletes its attachment, which leaves the list.
    const std::vector<CAtAvoid*> left = s_avoid;
    for (CAtAvoid* a : left)
        if (FrameIdIsLive(a->frameId)) FrameDestroy(a->frameId);
    AtPartyFreeIcons();
    AtModelShutdown();
}

// Layout first puts each rectangle back at its agent, so pushes from the last update do not add
// up. Hidden attachments take no part in the stacking.
void AtAvoidUpdate() {
    std::vector<CAtAvoid*> sorted;
    for (CAtAvoid* a : s_avoid) {
        a->Layout();
        if (a->flags & AT_HIDDEN) continue;
        const float centre = a->rect[1] + (a->rect[3] - a->rect[1]) / 2;
        // Inserts before the first larger centre, so equal centres keep their creation order and
        // do not swap between updates.
        auto at = std::find_if(sorted.begin(), sorted.end(), [&](const CAtAvoid* o) {
            return o->rect[1] + (o->rect[3] - o->rect[1]) / 2 > centre;
        });
        sorted.insert(at, a);
    }
    for (size_t i = 0; i < sorted.size(); ++i) {
        CAtAvoid* s = sorted[i];
        // Checks those below from the nearest down, and starts again after a push. Settled ones
        // stay put and this one moves upwards alone, so the loop ends. Against 100..120, a box at
        // 110..130 moves by 10 to 120..140.
        for (size_t j = i; j-- > 0;) {
            const CAtAvoid* o = sorted[j];
            if (!Overlap(o->rect, s->rect)) continue;
            const float d = o->rect[3] - s->rect[1];
            s->rect[1] += d;
            s->rect[3] += d;
            s->position.y += d;
            j = i;
        }
        FrameMove(s->frameId, s->position);
    }
    s_sorted = std::move(sorted);
}

// Tries each known handler in turn; an attachment whose handler is not in this list is not found
// and gives null.
CAtBase* AtFromFrame(u32 frame) {
    for (FrProc proc : {AtFloatProc, AtNameProc, AtPartyProc, AtMonologProc, AtModelNumberProc, AtModelTextProc})
        if (CAtBase* a = UiCtlInstanceOf<CAtBase>(frame, proc)) return a;
    return nullptr;
}

u32 AtAvoidCount() {
    return u32(s_avoid.size());
}

// Lets attachments other than CAtFloat take part in the sideways push. The list does not own them:
// the caller must call AtFloatUnlink before the object goes.
void AtFloatLink(CAtBase* a) {
    s_floating.push_back(a);
}

void AtFloatUnlink(CAtBase* a) {
    s_floating.erase(std::remove(s_floating.begin(), s_floating.end(), a), s_floating.end());
}

u32 AtFloatCount() {
    return u32(s_floating.size());
}

// Null past the end. Removing an entry shifts the later ones down, so an index does not stay valid
// across removals.
CAtBase* AtFloatAt(u32 index) {
    return index < s_floating.size() ? s_floating[index] : nullptr;
}
