#pragma once
// The network diagnostic mode: a small dialog runs a fixed series of network
// tests on the "Diag" thread and writes a plain-text report.

#include "base/rtl/Types.h"

const char16_t* DiagGetLogName();  // "NetworkDiag.log"
// Runs the dialog on the calling thread and writes the report to reportPath.
// 1 when it ran (to the end or cancelled).
u32 DiagRunDialog(const char16_t* reportPath);
