#pragma once
// The pages of the options frame, by tab; a tab without its page is disabled.

#include "frames/FrTypes.h"

inline constexpr FrProc kUiOptionsGeneralPage = nullptr;
inline constexpr FrProc kUiOptionsGraphicsPage = nullptr;
inline constexpr FrProc kUiOptionsKeyPage = nullptr;
inline constexpr FrProc kUiOptionsCustomizePage = nullptr;
