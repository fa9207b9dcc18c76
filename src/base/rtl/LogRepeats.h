#pragma once
// Keyed lines drop a repeat for ten seconds of wall time; a test that counts
// them forgets the earlier ones first, so a fast rerun in one process sees
// its own lines.
void LogForgetRepeatsForTest();
