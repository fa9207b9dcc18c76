#pragma once
// The start data's world and shadow details, which the UI's start applies: a
// test's start block carries the levels the world runs at, so that a start
// changes only what a test asks for (a zeroed block would drop every detail
// to 0 for the rest of the process).

#include <cstddef>

#include "app/LoginInfo.h"
#include "avatars/AvShadow.h"
#include "base/rtl/ByteLe.h"
#include "engine/map/MapDetail.h"

namespace kvtest {

inline void UiStartCarryDetails(u8* login) {
    LePut32(login + offsetof(LoginInfo, reflections), MapGetDetailLevel(kMapDetailReflections));
    LePut32(login + offsetof(LoginInfo, terrainQuality), MapGetDetailLevel(kMapDetailTerrain));
    LePut32(login + offsetof(LoginInfo, shadowQuality), AvGetShadowQuality());
}

}  // namespace kvtest
