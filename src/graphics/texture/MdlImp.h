#pragma once
// A model's pictures for the user interface. A model in the data archive keeps
// them in two streams of its file id (1 and 12), unpacked from the model file
// by the model code when missing; a plain file carries one picture in its
// UI-image chunk.
//
// The model code builds on this library, so it reaches it through hooks set at
// its start-up. Until then the unpacking reports "not available" and the
// placeholder is made here.

#include "base/rtl/Types.h"
#include "graphics/texture/GrTexture.h"

// Id of the UI-image chunk of a chunked asset file.
constexpr u32 kMdlImpUiChunk = 4003;

// Sets both outputs (each may be null) to none, then loads. An output stays
// none when its picture cannot be had; a chunk whose picture does not decode
// gives the placeholder texture.
void MdlImpLoadUiImages(const char16_t* name, HGrTexture* first, u32 firstFlags, HGrTexture* second,
                        u32 secondFlags);

// The model code's services: unpack a model's UI pictures into its streams
// (non-zero on success) and make the placeholder texture. Null restores the
// stand-ins.
struct MdlImpHooks {
    u32 (*unpackUiImpostor)(u32 fileId);
    HGrTexture (*createPlaceholder)(u32 flags);
};
void MdlImpSetServices(const MdlImpHooks& hooks);
