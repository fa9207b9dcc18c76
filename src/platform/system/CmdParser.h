#pragma once
// General command-line parser: switches, typed values, combined switch names,
// quoted tokens and "@file" response files. The product's own option table is in
// Param.h.

#include "base/rtl/Array.h"
#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"

#include <string>
#include <vector>

// Kind word of a table row: the value type in bits 8-15, the positional role in
// bits 0-7 (0 named option, 2 required positional, other non-zero optional).
constexpr u32 kCmdSwitch = 0x000;
constexpr u32 kCmdFloat = 0x100;
constexpr u32 kCmdInt = 0x200;
constexpr u32 kCmdString = 0x300;
constexpr u32 kCmdUInt = 0x400;
constexpr u32 kCmdTypeMask = 0xFF00;
constexpr u32 kCmdRoleMask = 0xFF;
constexpr u32 kCmdRequired = 2;
constexpr u32 kCmdOnByDefault = 0x20000;  // a switch that starts on
constexpr u32 kCmdMatchCase = 0x1000000;  // the name is matched with case

// Response files nest at most this deep; a deeper one is an invalid file.
constexpr u32 kCmdMaxFileDepth = 8;

struct CmdOptionRow {
    u32 kind;
    const char16_t* name;  // null for a positional row
    u32 slot;
};

// Error kinds passed to the error callback.
constexpr u32 kCmdErrInvalidArgument = 0;  // "Invalid argument: %s"
constexpr u32 kCmdErrInvalidFile = 1;      // "Invalid file: %s"
constexpr u32 kCmdErrInvalidValue = 2;     // "Argument %s invalid value: %s"
constexpr u32 kCmdErrTooFew = 3;           // "Too few arguments"
constexpr u32 kCmdErrTooMany = 4;          // "Too many arguments: %s"

using HCmdParser = HHandle;
// Non-zero accepts a token that no positional takes.
using CmdExtraArgProc = u32 (*)(const char16_t* token, uintptr_t user);
using CmdErrorProc = void (*)(const char16_t* message, u32 kind, const char16_t* first,
                              const char16_t* second, uintptr_t user);
struct CmdParseInfo {
    CmdErrorProc error;    // may be null: nothing is reported
    const char16_t* text;  // null: the process's own arguments (CmdSetProcessArgs)
    uintptr_t user;
};

// The process's arguments, as main received them (already split by the shell).
// The parser reads argv[1..argc-1]; the caller keeps them alive.
void CmdSetProcessArgs(int argc, char** argv);
// Changes with every CmdSetProcessArgs, so that a reader of the arguments knows
// whether it has already seen these ones (never 0).
u32 CmdGetProcessArgsSerial();
// Overwrites with '*' every value the process arguments give the option with
// that slot, wherever it stands (also after a token that stopped the parse), so
// that a secret is no longer visible to other users through /proc.
void CmdScrubProcessOption(HCmdParser parser, u32 slot);
// The process arguments (without the program) minus every argument that names
// the option with that slot, and the argument that holds its value.
void CmdCopyProcessArgsWithout(HCmdParser parser, u32 slot, std::vector<std::string>& out);

HCmdParser CmdParserCreate(const CmdOptionRow* rows, u32 count);
// 1 success, 0 failure (stops at the first failing token).
u32 CmdParserParse(HCmdParser parser, CmdExtraArgProc extra, const CmdParseInfo& info);
// The value word of the option with that slot: 0/1 for a switch, the number, the
// bits of a float, or a pointer to the text (valid while the parser lives).
uintptr_t CmdParserGetValue(HCmdParser parser, u32 slot);

// Reads a response file: UTF-16 with a byte-order mark (either order), returned
// as terminated UTF-16 text without the mark. false when it cannot be read or has
// no mark, with *why (when given) telling the reason. The one place that reads
// the file, until the file API reaches it.
bool CmdReadResponseFile(const char16_t* path, TArray<char16_t>& text, TArray<char16_t>* why = nullptr);
