#pragma once
// Title banners: the map's name with a subtitle saying what kind of place it
// is (or which guild holds it) when the player enters, and the same kind of
// banner with a module's own texts. The two lines fade in one after the
// other, stay and fade out; a newer banner fades the older ones out first.
// Each banner is a child of the world view. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

struct MsCliNoticeText;

// A banner's creation record.
struct GmLabelDesc {
    const char16_t* title;
    const char16_t* subtitle;
    u32 subtitleFont;
    u32 colour;  // 0xAARRGGBB; 0 keeps the text control's own
    float delay;
    float display;
    float fade;
};

// The banner's children and timers.
enum : u32 { kGmLabelTitle = 0, kGmLabelSubtitle = 1 };
enum : u32 { kGmLabelTimerTitle = 0, kGmLabelTimerSubtitle = 1, kGmLabelTimerOut = 2 };

void GmLabelShowMapTitle(u32 view);
// A module's banner as child `childId` of the view.
void GmLabelShow(u32 view, u32 childId, const MsCliNoticeText* payload);
void GmLabelFadeAll();
u32 GmLabelProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The banners in the list (those not yet fading out for a newer one).
u32 GmLabelCount();
// Anchors a full-screen overlay (banner, cinematic, completion) to its parent's edges.
void GmLabelFillParent(u32 frame);
// The text when it is a coded string the text controls can decode, else null
// (a server's empty or plain text would stop the decoder).
const char16_t* GmLabelCoded(const char16_t* text);
