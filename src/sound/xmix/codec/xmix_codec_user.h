#pragma once
// The user reader codec: describes sample data the caller supplies itself.

#include "sound/xmix/xmix_codec.h"

CodecDescription* XMixCodecUserGetDescription();
