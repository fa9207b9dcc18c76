#pragma once
// The compiled-in pictures of the native windows (made by tools/dnpicgen).
#include "net/dn/DnDlg.h"

extern const DnPicture kDnPictureSplash;
extern const DnPicture kDnPictureSplashAlt;
