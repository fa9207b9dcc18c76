#pragma once
// Overhead attachments: small children of the world view that follow an
// agent on the screen. AtBase projects the agent every frame and places the
// frame around that point, hiding it off screen; AtAvoid attachments (name
// plates, party markers, speech bubbles) are pushed apart vertically once
// per frame; AtFloat texts rise and fade, each pushed sideways from those
// already shown when it appears. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiMsg.h"

// Child id bases of the attachments in the world view (plus the agent id).
constexpr u32 kAtBaseFloat = 0x1000000;
constexpr u32 kAtBaseBubble = 0x2000000;
constexpr u32 kAtBasePlate = 0x3000000;
constexpr u32 kAtBaseMarker = 0x4000000;
constexpr s32 kAtLayer = -7;

enum : u32 {
    AT_BACKGROUND = 0x01,
    AT_DARK = 0x02,
    AT_HIDDEN = 0x04,
    AT_SHORTEN = 0x08,
    AT_INTERACTIVE = 0x10,
    AT_ABOVE_HEAD = 0x20,
    AT_THREE_QUARTERS = 0x40,
    AT_TIMED = 0x80,
};

// A floating text's creation parameter.
struct AtFloatDesc {
    u32 agent;
    u32 kind;
    const u16* text;  // coded
    u32 colour;       // 0xAARRGGBB
    u32 font;
    u32 fast;  // nonzero: the quick rise
};

// An attachment: a bound class, UiCtlBind<T>::Proc its procedure.
class CAtBase : public UiCtlInstance {
public:
    // 1 when the anchor is on screen; places the rectangle.
    virtual u32 Layout();
    // Projects the agent's anchor point: 1 when it is on screen (the frame is
    // shown), else 0 (hidden).
    u32 Project();
    void Place(float w, float h);
    void Hide();
    // The floating list's sideways push, with the step added after a move.
    void PushSideways(float step);
    // What every attachment does unless it says otherwise: the background,
    // a click selects the agent, the hover hovers it.
    void OnPaint(uintptr_t wparam) override;
    void OnMouseDown(uintptr_t wparam) override;
    void OnMouseHover(uintptr_t wparam) override;
    // Message 14, which has no slot of the binding, is answered here alone.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
    void HitTest(const FrHitTestMsg* m) const;

    u32 agent = 0;
    FrPointF position{0, 0};
    float rect[4] = {};  // left, bottom, right, top
    FrPointF anchor{0, 0};
    u32 flags = 0;
    FrPointF offset{0, 0};
    float scale = 1;
    u32 kind = 2;
    s32 value = 0;
};

class CAtAvoid : public CAtBase {
public:
    CAtAvoid();
    ~CAtAvoid() override;
};

// A floating text's frame procedure (creation parameter: const AtFloatDesc*).
u32 AtFloatProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The world view's calls.
void AtInit();
void AtShutdown();
void AtAvoidUpdate();

// The attachment of a frame made by one of the attachment procedures, or null.
CAtBase* AtFromFrame(u32 frame);
u32 AtAvoidCount();
// The floating list that floating texts, numbers and model texts share (a
// new one is pushed sideways from those on it).
void AtFloatLink(CAtBase* a);
void AtFloatUnlink(CAtBase* a);
u32 AtFloatCount();
CAtBase* AtFloatAt(u32 index);
