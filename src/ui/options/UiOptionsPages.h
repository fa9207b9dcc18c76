#pragma once
// The pages of the options frame, by tab; a tab without its page is disabled.

#include "frames/FrTypes.h"
#include "ui/options/DlgCustomize.h"
#include "ui/options/DlgKey.h"
#include "ui/options/DlgOptGeneral.h"
#include "ui/options/DlgOptGr.h"

inline constexpr FrProc kUiOptionsGeneralPage = DlgOptGeneralProc;
inline constexpr FrProc kUiOptionsGraphicsPage = DlgOptGrProc;
inline constexpr FrProc kUiOptionsKeyPage = DlgKeyProc;
inline constexpr FrProc kUiOptionsCustomizePage = DlgCustomizeProc;
