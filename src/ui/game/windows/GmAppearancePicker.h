#pragma once
// The pieces the stylist and the mercenary roster share: a picker of small
// figures that each vary one appearance field (or show one roster slot), the
// figure cell it is made of, the large preview figure, and the appearance
// arithmetic of both windows. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Picker control messages.
enum : u32 {
    GM_PICKER_MSG_BASE = 78,     // base appearance word (re-dresses the cells)
    GM_PICKER_MSG_SELECT = 79,   // cell index
    GM_PICKER_MSG_COUNT = 80,    // cell count - 1 (roster: the slot count); rebuilds
    GM_PICKER_MSG_FIELD = 81,    // the appearance field the cells vary
    GM_PICKER_MSG_REDRESS = 82,
};
// Notification: the player picked a cell (wparam its index).
constexpr u32 GM_PICKER_NOTIFY_PICKED = 8;
// Creation parameter of the picker: 1 for the roster's slot picker.
constexpr u32 kGmPickerRoster = 1;

// Figure cell messages: the tint (the doll's floor colour) and the selected flag.
constexpr u32 GM_DOLLCELL_MSG_SELECTED = 78;
constexpr u32 kGmDollCellSize = 84;

// Preview messages. Creation parameter: 1 for the roster's preview.
enum : u32 {
    GM_PREVIEW_MSG_FIELD0 = 79,  // roster: the slot
    GM_PREVIEW_MSG_SEX = 80,
    GM_PREVIEW_MSG_HAIR_COLOUR = 81,
    GM_PREVIEW_MSG_HAIR_STYLE = 82,
    GM_PREVIEW_MSG_SIZE = 83,
    GM_PREVIEW_MSG_FIELD7 = 84,
    GM_PREVIEW_MSG_HELM = 85,
    GM_PREVIEW_MSG_REDRESS = 86,  // equipment changed
};
constexpr u32 kGmPreviewRoster = 1;

// The choices the stylist composes a word from; an index past a field's
// width leaves the field as it was (-1 before the first load).
struct GmStylistChoice {
    u32 field0 = ~0u, hairColour = ~0u, hairStyle = ~0u, field7 = ~0u, size = ~0u;
    u32 sex = 0;
};
u32 GmStylistCompose(u32 appearance, const GmStylistChoice& choice);
// The hair fix-up of a hair colour cell: the first row matching fields 3, 6
// and 2 replaces field 2.
u32 GmHairFixup(u32 word);
// The size index 0..15 of a word's field 5.
u32 GmAppearanceSize(u32 word);
// The own character's current appearance word (0 without a composite).
u32 GmAppearanceCurrent();
// The number of roster slots the account may fill: features 121, 120 and
// 119, at most 8.
u32 GmMercenarySlotCount();
// The mercenary of a roster slot: the hero record when it holds one.
struct ChCliHeroRecord;
const ChCliHeroRecord* GmMercenaryOfSlot(u32 slot);

u32 GmAppearancePickerProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// A picker's figure cell by index (its cells scroll within the picker); 0
// past the last.
u32 GmAppearancePickerCell(u32 picker, u32 index);
u32 GmDollCellProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmPreviewDollProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// Sends the turn value 0..1 to a figure and, for a picker, to its cells.
void GmAppearanceTurn(u32 frame, float value);
