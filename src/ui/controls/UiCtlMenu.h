#pragma once
// Small product controls the game windows build rows and menus from: the
// collapsible group header, the divider line, the label that fades out of
// the mouse's way, the drop-down menu with its button and entries, the
// font-8 entry text, the bullet, and the chat's auto-complete edit look.

#include "frames/FrTypes.h"

// Group header: creation parameter the name (coded text).
enum : u32 {
    UI_GROUP_MSG_IS_OPEN = 64,   // out u32
    UI_GROUP_MSG_GET_NAME = 65,  // out TArray<char16_t>*
    UI_GROUP_MSG_SET_OPEN = 66,
    UI_GROUP_MSG_SET_NAME = 67,
};
// Its notifications: opened or closed (wparam 1 or 0); the name was decoded
// (wparam the request tag).
enum : u32 {
    UI_GROUP_NOTIFY_OPEN = 6,
    UI_GROUP_NOTIFY_DECODED = 7,
};
u32 UiCtlGroupHeaderProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// Divider: style 0x1000 vertical, 0x800 the wide look, 0x400 the second line art.
constexpr u32 UI_DIVIDER_WIDE = 0x800;
constexpr u32 UI_DIVIDER_VERTICAL = 0x1000;
u32 UiCtlDividerProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// Shy text: control message 72 sets the watched sibling's child id.
constexpr u32 UI_SHY_MSG_WATCH = 72;
u32 UiCtlTextShyProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// Drop-menu button: 64 highlight, 65 image value, 66 open; notifies 7 when
// opened and 6 when closed by a press.
enum : u32 {
    UI_DROP_BTN_MSG_HIGHLIGHT = 64,
    UI_DROP_BTN_MSG_IMAGE = 65,
    UI_DROP_BTN_MSG_OPEN = 66,
};
enum : u32 {
    UI_DROP_BTN_NOTIFY_CLOSED = 6,
    UI_DROP_BTN_NOTIFY_OPENED = 7,
};
// The default item raises UI_DROP_ITEM_NOTIFY_CLICK on a left click.
constexpr u32 UI_DROP_ITEM_NOTIFY_CLICK = 6;
u32 UiCtlDropMenuButtonProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// Drop menu: creation parameter a pointer to UiDropMenuParam.
struct UiDropMenuParam {
    FrProc buttonProc;
    uintptr_t buttonParam;
};
// The default item tells its icon when the mouse is over it (wparam 1 or 0).
constexpr u32 UI_DROP_MENU_ICON_MSG_HOVER = 64;
struct UiDropMenuEntry {
    u32 value;
    FrProc itemProc;  // null: the default item
    FrProc iconProc;
    uintptr_t iconParam;
    const char16_t* text;  // coded
};
enum : u32 {
    UI_DROP_MENU_MSG_ADD = 64,           // wparam UiDropMenuEntry*
    UI_DROP_MENU_MSG_ADD_DISABLED = 65,  // wparam UiDropMenuEntry*
    UI_DROP_MENU_MSG_SEPARATOR = 66,     // wparam a procedure or null
    UI_DROP_MENU_MSG_GET_BUTTON = 67,    // out u32
    UI_DROP_MENU_MSG_REFILL = 68,
    UI_DROP_MENU_MSG_IMAGE = 69,
};
enum : u32 {
    UI_DROP_MENU_NOTIFY_OPENED = 6,
    UI_DROP_MENU_NOTIFY_PICKED = 7,  // wparam the entry's value
};
u32 UiCtlDropMenuProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 UiCtlDropMenuDefaultItemProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 UiCtlDropMenuEntryProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// Bullet: control message 68 with a flag: image 1 when 0, else image 0.
constexpr u32 UI_BULLET_MSG_SET = 68;
u32 UiCtlBulletProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

u32 UiCtlEditAutoCompleteProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 UiCtlAutoCompletePopupProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
