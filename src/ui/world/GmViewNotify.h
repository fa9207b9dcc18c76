#pragma once
// The world view's answers to the game's notifications about agents, the
// camera, texts and the opening of windows: overhead attachments made and
// removed, texts queued into heads-up children, chat lines, screen effects
// and registry windows opened or closed. Runs inside the world view's frame
// procedure. Game thread only.

#include "base/rtl/Log.h"
#include "base/rtl/Types.h"
#include "ui/world/GmView.h"

// A notification's record must be there; a missing one is logged and the
// notification dropped.
template <class T>
const T* GmViewPayload(uintptr_t w, const char* what) {
    if (!w) LogPrintA(2, "GmView: %s without its record", what);
    return reinterpret_cast<const T*>(w);
}

// Child ids these rows use.
enum : u32 {
    kGmChildCredits = 2,
    kGmChildCreditsDialog = 3,
    kGmChildComplete = 8,
    kGmChildOverlay = 9,
    kGmChildBook = 10,
    kGmChildSkillCapture = 60,
    kGmChildDistrict = 75,
    kGmChildRedirect = 89,
    kGmChildNpcDialogue1 = 91,
    kGmChildNpcDialogue2 = 92,
    kGmChildHint = 94,
    kGmChildNotifyText = 95,
    kGmChildUnlockBlurb = 96,
};

// Registers the codes of these rows (the skill-use codes only while the
// developer's skill texts are on, and the speech code not in cinematic mode).
void GmViewNotifyRegister(u32 view);
// 1 when the code is one of these rows (it was handled).
u32 GmViewNotifyRoute(u32 view, u32 code, uintptr_t wparam, uintptr_t lparam);
// The hostile-payload descriptors of these rows.
const GmViewNotifyDescriptor* GmViewNotifyRows(u32* count);

// Cinematic mode stops the speech bubbles' code and its end restores it.
void GmViewNotifyCinematic(u32 view, u32 playing);

// Developer key 76: the skill-use texts in the chat on or off.
void GmViewSkillTextsToggle(u32 view);
u32 GmViewSkillTextsOn();

// Post-processing preset k (0..8) at intensity x; x = 0 fades the effect out.
// A preset past the table or an intensity that is not finite is logged and
// ignored.
void GmViewScreenEffect(u32 preset, float intensity);
// The parameters the preset gives at an intensity, as they are set.
struct GmViewScreenEffectParams {
    float amount, scale;
    u8 colour[3];
    float colourWeight;
    float extra[3];
};
bool GmViewScreenEffectCompute(u32 preset, float intensity, GmViewScreenEffectParams* out);

// The error line in the middle of the screen (child 4), fading after 1.5 s.
void GmViewErrorText(u32 view, const u16* coded);

// The party marker over a player's agent (replacing the one there); none for
// the own player, a player without a valid agent or a group record that does
// not name the player.
void GmViewPlayerMarkerCreate(u32 view, u32 playerId);
u32 GmViewPlayerMarkersAllowed();
// A speech bubble over an agent (replacing the one there).
void GmViewSpeechBubble(u32 view, u32 agent, const u16* text, u32 displayMs, u32 shorten);
// The party window (child 88): show 1 brings it up (created when missing),
// 0 destroys it.
void GmViewPartyWindowShow(u32 view, u32 show);
// The party window's key: in observer mode it flips the window's own hide
// reason (kept in the preferences) for it and the further party windows;
// elsewhere outside outposts it opens or closes the window; in an outpost it
// only brings an open one to the front.
void GmViewPartyWindowToggle(u32 view);
// Shows or hides every further party window of observer mode (child 133).
void GmViewObservedPartiesShow(u32 view, u32 shown);
// Registry row 27 (the party battle window) opened or closed, only while the
// party client's flag 0x80 is set.
void GmViewPartyBattleShow(u32 view, u32 show);
// The agent's name as coded text; text 3 for an agent without one.
const u16* GmViewAgentName(u32 agent);
// Records a player in the friend list's recent list of a kind (3 party, 4
// trade) under the plain name cut before its first bracketed word.
void GmViewFriendRecord(u32 playerId, u32 kind);
