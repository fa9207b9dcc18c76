#pragma once
// The ASIO output: the driver's buffer switch mixes one driver buffer through
// the software mixer and converts it into the driver's channel buffers; the
// driver's inputs can be recorded. One driver and one output serve the
// process at a time.

#include "sound/xmix/xmix_plugin.h"

namespace host {
struct AsioBufferInfo;
}

// The output's description (type 10); a record that lives for the process.
OutputDescription* OutputAsio();

// Tests: the buffer infos init gave the driver, and their count.
const host::AsioBufferInfo* AsioGetBufferInfos(OutputState* state, s32* count);
// The driver's message handler and buffer switch, as the driver calls them.
s32 AsioMessage(s32 selector, s32 value, void* data, double* extra);
void AsioBufferSwitch(s32 index, s32 directProcess);
