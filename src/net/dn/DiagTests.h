#pragma once
// The network diagnostic mode's tests and its report.

#include "base/rtl/Types.h"
#include "net/dn/DiagExec.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

constexpr u32 kDiagRows = 6;

// Row captions, in order.
const char* DiagCaption(u32 row);

// The programs the command and trace rows run (row 0, row 1, and row 4, whose
// address is appended).
struct DiagCommands {
    std::vector<std::string> adapters;
    std::vector<std::string> connections;
    std::vector<std::string> trace;
};
const DiagCommands& DiagDefaultCommands();

// The hosts of the network rows ("name" or "name:port"); empty means not
// configured.
struct DiagTargets {
    std::string webProbe;
    std::string servers[3];  // diagnostic server, file server, authentication server
    std::string trace;
};
// From the network settings.
DiagTargets DiagDefaultTargets();

// One run. status(row, complete) reports each row as it starts and ends.
struct DiagRun {
    DiagOutput report;
    std::atomic<bool> cancel{false};
    DiagCommands commands = DiagDefaultCommands();
    DiagTargets targets;
    std::function<void(u32 row, u32 complete)> status;
    u32 waitMs = 10000;  // each network step
};
// The whole series; 1 when it completed, 0 when cancelled.
u32 DiagRunTests(DiagRun& run);

// The text between "<body>" and the following "</body>" of an HTTP reply;
// false when there is none.
bool DiagHttpBody(const char* reply, size_t length, std::string* body);

// Writes the report with "\r\n" line ends, dropping carriage returns and zero
// bytes already in it. 1 when written.
u32 DiagWriteReport(const char16_t* path, const std::string& text);

// Tests: the commands every run uses (null: the defaults).
void DiagSetCommandsForTest(const DiagCommands* commands);
