#pragma once
// The WinMM output: the software mixer fills one endlessly looping wave block
// through the host's wave-out face; recording goes through wave-in with a
// ring of 100 small blocks, 99 of them queued at any time.

#include "sound/xmix/xmix_plugin.h"

namespace host {
struct WaveOut;
}

// The output's description (type 7); a record that lives for the process.
OutputDescription* OutputWinMm();

// Tests: the wave-out device of an initialised output, or null; the record
// counters (blocks the device filled, blocks the record thread moved on).
host::WaveOut* WinMmGetDevice(OutputState* state);
void WinMmGetRecordCounts(OutputState* state, u32* filled, u32* processed);
