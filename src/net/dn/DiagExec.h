#pragma once
// Running one command of the network diagnostic mode: the program started
// with an argument vector (never a shell), its standard output and error read
// by two "Reader" threads into the command's output.

#include "base/rtl/Types.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

// A command's output, appended to under its own lock.
struct DiagOutput {
    std::mutex lock;
    std::string text;
    void Append(const std::string& more);
};

// The readers' cutting of a pipe's bytes: complete lines go out as soon as
// they are whole; a full block without a line break goes out unchanged; the
// rest when the pipe closes.
class DiagLineReader {
public:
    static constexpr u32 kBlock = 8192;
    // Room left in the block; the next read takes at most this.
    u32 Room() const { return kBlock - u32(m_pending.size()); }
    // Adds read bytes; returns what is ready to be appended.
    std::string Feed(const char* bytes, size_t length);
    std::string Finish();

private:
    std::string m_pending;
};

// Runs argv[0] (looked up in PATH when it has no slash) with the arguments.
// The command line is written first; a failure to start writes the "Exec"
// failure line. Cancel ends the program (SIGTERM, SIGKILL one second later).
void DiagExecCommand(const std::vector<std::string>& argv, DiagOutput& out, const std::atomic<bool>& cancel);
