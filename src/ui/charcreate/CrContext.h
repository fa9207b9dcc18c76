#pragma once
// The character-creation context: what every step of the wizard shares. It
// keeps the appearance chosen so far for each chapter, sex and profession,
// the current chapter, sex, profession and wizard state, the name-valid flag
// and the preview items with their dyes, and keeps the server's preview
// items in step with the choices: a profession change waits 50 ms for the
// next, a dye change 500 ms, and no request goes while one is outstanding.
// Changes are broadcast as the CR_MSG_ notifications of ui/charcreate/CrMsg.h. Game
// thread only.

#include "base/rtl/Types.h"

constexpr u32 kCrAppearanceCount = 66;  // chapter index * 22 + sex * 11 + profession
constexpr u32 kCrSlots = 9;
constexpr u32 kCrNoState = 6;
constexpr u32 kCrNoProfession = 11;
constexpr u32 kCrProfessionPause = 50;  // ms
constexpr u32 kCrSlotPause = 500;       // ms

// Option bits.
enum : u32 {
    CR_OPTION_SHOW_HEAD = 0x1,
    CR_OPTION_VARIANT = 0x2,  // the second set of chapter access rules
};

struct CrSlotDye {
    u32 dye;
    u32 flags;  // bit 0: changed
};

struct CrContext {
    u32 appearance[kCrAppearanceCount];
    u32 nameValid;
    u32 creating;
    u32 busy;
    u32 options;
    u32 chapterIndex;
    u32 scene;
    u32 sex;
    u32 state;
    u32 slotItems[kCrSlots];
    CrSlotDye slotDyes[kCrSlots];
    u32 waitingSlots;
    u32 deferredSlots;
    u32 lastSlotChange;
    u32 chapterChoice;
    u32 profession;
    u32 lastProfessionChange;
    u32 pendingProfession;
};

CrContext* CrContextCreate(u32 sceneFrame);
void CrContextDestroy(CrContext* c);

u32 CrContextCurrentAppearance(const CrContext* c);
u32 CrContextAppearanceOfSex(const CrContext* c, u32 sex);
u32 CrContextFieldValue(const CrContext* c, u32 field);
void CrContextSetAppearanceField(CrContext* c, u32 field, u32 choice);
void CrContextSetSex(CrContext* c, u32 sex);
void CrContextSetChapterChoice(CrContext* c, u32 choice);
u32 CrContextChapterIndex(u32 variant, u32 choice);
u32 CrContextProfessionAllowed(const CrContext* c, u32 profession);
// The server reset the creation agent with this profession.
void CrContextSetProfession(CrContext* c, u32 profession);
void CrContextSetProfessionSoon(CrContext* c, u32 profession);
void CrContextSetProfessionNow(CrContext* c, u32 profession);
void CrContextSetSlotDye(CrContext* c, u32 slot, u32 dye);
void CrContextItemArrived(CrContext* c, u32 item);
void CrContextItemGone(CrContext* c, u32 item);
u32 CrContextSlotItem(const CrContext* c, u32 slot);
u32 CrContextSlotDye(const CrContext* c, u32 slot);
u32 CrContextSlotBusy(const CrContext* c, u32 slot);
// The equipment position of a colour slot; kCrNoPosition for slots 7 and 8.
constexpr u32 kCrNoPosition = 0xFFFFFFFFu;
u32 CrContextSlotPosition(u32 slot);
void CrContextSetNameValid(CrContext* c, u32 valid);
u32 CrContextCanCreate(const CrContext* c);
void CrContextSetState(CrContext* c, u32 state);
void CrContextSetOption(CrContext* c, u32 bits);
void CrContextClearOption(CrContext* c, u32 bits);
void CrContextSetVariant(CrContext* c, u32 on);
void CrContextSetCreating(CrContext* c);
// Once a frame: at most one deferred preview request.
void CrContextUpdate(CrContext* c);

// The appearance field's stored value for a choice index, and back; the
// choices' count. a is the chapter field of the current word, c the sex,
// d the profession.
u32 CrContextChoiceToValue(u32 field, u32 choice, u32 a, u32 c, u32 d);
// kCrNoChoice when no choice maps to the value.
constexpr u32 kCrNoChoice = 0xFFFFFFFFu;
u32 CrContextValueToChoice(u32 field, u32 value, u32 a, u32 c, u32 d);
u32 CrContextChoiceCount(const CrContext* c, u32 field);
// The choice index the current word's field holds; kCrNoChoice when none.
u32 CrContextCurrentChoice(const CrContext* c, u32 field);
// The current word with the field set to a choice and every body-scale bit
// set: what a pick figure shows.
u32 CrContextChoiceAppearance(const CrContext* c, u32 field, u32 choice);
// A random appearance of the chapter index, profession and sex; 0 when a
// face, hair style, hair colour or skin list is empty.
u32 CrContextRandomAppearance(u32 chapter, u32 profession, u32 sex);
// The dye of preset i (0..7).
u32 CrContextPresetDye(u32 index);
