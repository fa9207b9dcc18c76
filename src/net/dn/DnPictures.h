#pragma once
// The compiled-in pictures of the native windows (made by kvcontent builtin).
#include "net/dn/DnDlg.h"

extern const DnPicture kDnPictureSplash;
extern const DnPicture kDnPictureSplashAlt;
