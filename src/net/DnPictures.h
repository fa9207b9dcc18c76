#pragma once
// The compiled-in pictures of the native windows (made by tools/dnpicgen).
#include "net/DnDlg.h"

extern const DnPicture kDnPictureSplash;
extern const DnPicture kDnPictureSplashAlt;
