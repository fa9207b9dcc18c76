#include "sound/Melodia.h"

u32 MusicLinkGetState() {
    return 0;
}
