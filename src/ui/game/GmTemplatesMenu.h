#pragma once
// The equipment template menu: a placeholder under its name until the
// templates land (README). It keeps the messages it gets (64 the agent,
// 65 the start flag).

#include "ui/world/GmPlaceholder.h"

constexpr FrProc TemplatesStorageMenuProc = GmPlaceholderProc;
enum : u32 {
    TEMPLATES_MENU_MSG_AGENT = 64,
    TEMPLATES_MENU_MSG_START = 65,
};
