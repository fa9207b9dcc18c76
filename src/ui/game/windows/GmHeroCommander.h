#pragma once
// The player's heroes in seven stable commander slots: hero number n of the
// party always keeps window n. The records live in the in-game context; the
// world view runs the sync, add and remove on the party's changes. Also the
// helpers the pet and agent commanders share. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"
#include "ui/world/GmContext.h"

constexpr u32 kGmHeroSlots = 7;

// The hero's position among the player's own heroes of the party, or -1.
s32 GmHeroPartyNumber(u32 hero);
// The hero's record, made in the first free slot when missing; null (one log
// line) when all seven are taken.
GmHeroRecord* GmHeroRecordEnsure(u32 hero);
void GmHeroCommanderAdd(u32 hero);
void GmHeroCommanderRemove(u32 hero);
void GmHeroCommanderSync();
const GmHeroRecord* GmHeroRecordFind(u32 hero);
// Null for a free slot or one of 7 and more.
const GmHeroRecord* GmHeroRecordBySlot(u32 slot);
// The next occupied slot's record from *slot on (then past it); null after 6.
const GmHeroRecord* GmHeroRecordNext(u32* slot);
// Tests: a record as given (a slot of 7 and more is kept, taking no slot).
void GmHeroRecordSetForTest(u32 hero, u32 slot);

// The text margin of the start-menu icons for a language.
float GmHeroMarginForLanguage(u32 language);

// The commanders' shared pieces.
// An agent a companion may attack: a character view of allegiance 2 or 3.
bool GmCommanderAttackable(u32 agent);
// A character's name, else text 704.
const u16* GmCommanderAgentName(u32 agent);
// The target tooltip of pet button 0 and the hero's target button:
// with a target 56286, with an attackable candidate 56285, else 56287.
const u16* GmCommanderTargetTip(const u16* name, u32 target, u32 candidate);

// Places a child on {x0, y0, x1, y1} (an empty rectangle when inverted).
void GmCommanderPlace(u32 window, u32 child, FrRectF rect);

// A commander's square button: art 0 the pet modes, 1 the hero modes, 2 the
// hero target; the shown cell is set by its window; the hover overlay while
// the mouse is over it. Activation (left button only) goes to the parent as
// the button's code 6.
enum : u32 { kGmCommanderArtPet = 0, kGmCommanderArtHero = 1, kGmCommanderArtTarget = 2 };
u32 GmCommanderBtnProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmCommanderBtnCreate(u32 window, u32 child, u32 art);
void GmCommanderBtnSetCell(u32 button, u32 cell);
u32 GmCommanderBtnGetCell(u32 button);
// The button's tooltip: a coded text, kept as a copy.
void GmCommanderBtnSetTip(u32 button, const u16* coded);
const u16* GmCommanderBtnGetTip(u32 button);  // null: none
