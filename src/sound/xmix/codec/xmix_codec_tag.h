#pragma once
// The tag reader codec: ID3 tags to the sound's tag list; it never opens a sound.

#include "sound/xmix/xmix_codec.h"

CodecDescription* XMixCodecTagGetDescription();
