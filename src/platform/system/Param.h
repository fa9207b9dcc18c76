#pragma once
// The product's command-line options: parsed once at start-up into 50 numbered
// slots that the rest of the program reads (and, for three switches, writes).

#include "base/rtl/Types.h"

#include <string>
#include <vector>

constexpr u32 kParamSwitchLast = 34;   // switch slots 0..34
constexpr u32 kParamStringFirst = 35;  // string slots 35..46
constexpr u32 kParamStringLast = 46;
constexpr u32 kParamNumberFirst = 47;  // number slots 47..49
constexpr u32 kParamNumberLast = 49;
constexpr u32 kParamStringChars = 260;

// Slots of the options (the table in Param.cpp names each option).
enum ParamSlot : u32 {
    kParamBmp = 1,
    kParamDiag = 3,
    kParamDSound = 4,
    kParamImage = 5,
    kParamDx8 = 6,
    kParamNoFqdn = 8,
    kParamFqdn = 9,
    kParamLodFull = 11,
    kParamMute = 13,
    kParamNoShaders = 16,
    kParamNoSound = 17,
    kParamNoUi = 18,
    kParamPerf = 19,
    kParamOldAuth = 20,
    kParamMce = 22,
    kParamRepair = 23,
    kParamResetMap = 24,
    kParamSndAsio = 25,
    kParamSndFastBuf = 26,
    kParamSndWinMm = 27,
    kParamUninstall = 30,
    kParamUpdate = 31,
    kParamNewAuth = 32,
    kParamWindowed = 33,
    kParamExit = 34,
    kParamAuthSrv = 36,
    kParamCharacter = 37,
    kParamEmail = 38,
    kParamMap = 39,
    kParamPassword = 41,
    kParamPortalDll = 44,
    kParamPortal = 45,
    kParamPort = 47,
    kParamFps = 48,
};

// Parses the process's arguments (CmdSetProcessArgs) into cleared slots, once per
// set of arguments; later calls return at once, so switches the program set
// since stay set. Afterwards the password no longer shows in the arguments.
void ParamParse();
// Parses the given text instead of the process's arguments, into cleared slots.
// For tests; ParamParse still parses arguments it has not yet read.
void ParamParseText(const char16_t* text);
// Whether the last parse said something was wrong with the command line (an
// option or value not understood, a response file not read).
bool ParamWasRefused();
// The process's arguments (without the program's name) as a relaunch passes
// them on: without the password.
void ParamGetForwardedArgs(std::vector<std::string>& out);

u32 ParamGetSwitch(u32 slot);
u32 ParamSetSwitch(u32 slot, u32 value);
const char16_t* ParamGetString(u32 slot);
u32 ParamGetNumber(u32 slot);
