#pragma once
// The terrain as the map sees it: the terrain modules the map's code calls.
// Game thread only.

#include "base/rtl/Array.h"
#include "base/rtl/Handle.h"
#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"
#include "engine/services/MsProgress.h"
#include "terrain/TrnCreate.h"
#include "terrain/TrnData.h"
#include "terrain/TrnQuery.h"
#include "terrain/TrnQueryBasic.h"
#include "terrain/TrnTex.h"
#include "terrain/ZnApi.h"

#include <string>
#include <vector>

