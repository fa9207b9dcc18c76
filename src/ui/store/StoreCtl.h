#pragma once
// Small pieces every store page uses: the price text, the tab button, the
// panel frame art, the character filter of store text fields, the store's
// click sound, the art material loader and the flying picture; and two
// simple pages of the store frame, the category bar and the promotion page.
// Game thread only.

#include <initializer_list>

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

constexpr u32 kStoreClickSound = 175330;
// The longest price text an amount may print, terminator included.
constexpr u32 kStorePriceUnits = 128;

// A price as the pages show it: currency 0 shows currencies 2 and 3 together;
// a struck price of 0 or less shows none.
struct StorePriceRecord {
    float prices[4];
    u32 currency;
    float struck;
    u32 extra;
};

// The amount as "%.2f" (a decimal comma for currency 2), cut to the buffer.
void StorePriceFormat(u32 currency, float amount, char16_t out[kStorePriceUnits]);
// Coded texts, valid until the thread's text ring turns over.
const u16* StorePriceText(u32 currency, float amount);
const u16* StorePriceRecordText(const StorePriceRecord& record);
// A text control showing a price record; parameter or message 72: the record.
constexpr u32 kStorePriceSet = 72;
u32 StorePriceTextProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// Tab button: parameter the caption (coded text); the style picks the look.
// Message 64 presses it, 65 (flag) switches the glow, 66 (value) sets it
// checked. Raises 6 when pressed.
enum : u32 {
    kStoreTabPress = 64,
    kStoreTabGlow = 65,
    kStoreTabSetChecked = 66,
    kStoreTabNotifyPressed = 6,
};
u32 StoreTabButtonProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 StoreTabIsChecked(u32 frame);

u32 StorePanelProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// Pushed on a store text field: '<' and '>' never reach it.
u32 StoreCharFilterProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
void StorePlayClick();
// Tests: sees every sound the store plays, by its file id.
void StoreSetSoundObserverForTest(void (*observer)(u32 fileId));
// A one-stage material of the texture (greyed when asked); the caller closes it.
HHandle StoreLoadArtMaterial(const char16_t* textureName, u32 grey);

struct StoreFlyRecord {
    u32 picture;
    float start[2];
    float startSize[2];
    float end[2];
    u32 unused;
    float endSize;
};
u32 StoreFlyingPictureProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The store frame's category bar (children 0 and 1 the tabs of kinds 1 and 0)
// and promotion page (child 5 leaves it).
u32 StoreCategoriesProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 StorePromoProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The critically damped step shared by the store's motion; returns the new
// value and updates the velocity.
float StoreSmoothStep(float current, float target, float* velocity, float time, float dt);

// ---- What the store's pages share to build and read their forms ----

// The live child of the id, or 0.
u32 StoreChild(u32 frame, u32 id);
void StoreShowChild(u32 frame, u32 id, bool show);
void StoreEnableChild(u32 frame, u32 id, bool enable);
struct StoreCart;
// The store frame's cart, or null outside the store.
StoreCart* StoreGetCart();
// A button of the product's look captioned with the text id.
u32 StoreCreateButton(u32 parent, u32 id, u32 style, u32 textId);
// A text control of the text id (0: empty) with the font (0: the default).
u32 StoreCreateText(u32 parent, u32 id, u32 style, u32 textId, u32 font);
// A labelled edit box with the store's character filter, at most maxChars
// characters.
u32 StoreCreateField(u32 parent, u32 id, u32 editStyle, u32 labelText, u32 maxChars);
// Reads the field into the caller's buffer: at most units - 1 characters,
// always terminated; an absent field reads empty.
void StoreFieldText(u32 parent, u32 id, char16_t* out, u32 units);
u32 StoreFieldLength(u32 parent, u32 id);
void StoreFieldSet(u32 parent, u32 id, const char16_t* text);
// A drop list of the product's look, at most 160 wide.
u32 StoreCreateDropList(u32 parent, u32 id);
// The data word of the list's selection, or fallback without one.
u32 StoreDropListData(u32 parent, u32 id, u32 fallback);
// Selects the first entry whose data word is value; false when none has it.
bool StoreDropListSelectData(u32 list, u32 value);
// Lays the visible children of the ids out top-down in one column: each as
// wide as the column and as high as it measures (at least a text line and
// a margin), half a text height apart. Returns the column's bottom.
float StoreStackLayout(u32 frame, std::initializer_list<u32> ids, float x, float y, float width);
