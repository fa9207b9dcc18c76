/*
 * Parses the command line against one option table and keeps the results in fixed arrays for the
 * rest of the program to read. ParamParse, for the process's arguments, and ParamParseText, for a
 * given text, both clear the arrays and then run Parse, which copies each option's value out of a
 * temporary parser. Errors arrive through OnError, which sets the refused or the help flag.
 * Callers should parse first and then read the flags and slots, since until then these are empty.
 */
#include "platform/system/Param.h"
#include "platform/system/ParamUsage.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/OsStr.h"
#include "base/rtl/Mem.h"
#include "base/rtl/Str.h"
#include "platform/system/CmdParser.h"

#include <atomic>
#include <cstdio>

namespace IParam {

// Each row joins an option's kind and name to its slot. The kind must fit the slot's range in
// Param.h, because Parse picks the array by the kind and the index by the slot. The usage text
// also lists the options in this order.
const CmdOptionRow kRows[] = {
    {kCmdString, u"authsrv", kParamAuthSrv},
    {kCmdSwitch, u"bmp", kParamBmp},
    {kCmdString, u"character", kParamCharacter},
    {kCmdSwitch, u"diag", kParamDiag},
    {kCmdSwitch, u"dsound", kParamDSound},
    {kCmdSwitch, u"dx8", kParamDx8},
    {kCmdString, u"email", kParamEmail},
    {kCmdSwitch, u"exit", kParamExit},
    {kCmdUInt, u"fps", kParamFps},
    {kCmdSwitch, u"fqdn", kParamFqdn},
    {kCmdSwitch, u"lodfull", kParamLodFull},
    {kCmdSwitch, u"image", kParamImage},
    {kCmdString, u"map", kParamMap},
    {kCmdSwitch, u"mce", kParamMce},
    {kCmdSwitch, u"mute", kParamMute},
    {kCmdSwitch, u"newauth", kParamNewAuth},
    {kCmdSwitch, u"oldauth", kParamOldAuth},
    {kCmdString, u"password", kParamPassword},
    {kCmdSwitch, u"perf", kParamPerf},
    {kCmdUInt, u"port", kParamPort},
    {kCmdString, u"portal", kParamPortal},
    {kCmdString, u"portaldll", kParamPortalDll},
    {kCmdSwitch, u"repair", kParamRepair},
    {kCmdSwitch, u"resetmap", kParamResetMap},
    {kCmdSwitch, u"nofqdn", kParamNoFqdn},
    {kCmdSwitch, u"noshaders", kParamNoShaders},
    {kCmdSwitch, u"nosound", kParamNoSound},
    {kCmdSwitch, u"noui", kParamNoUi},
    {kCmdSwitch, u"sndasio", kParamSndAsio},
    {kCmdSwitch, u"sndfastbuf", kParamSndFastBuf},
    {kCmdSwitch, u"sndwinmm", kParamSndWinMm},
    {kCmdSwitch, u"uninstall", kParamUninstall},
    {kCmdSwitch, u"update", kParamUpdate},
    {kCmdSwitch, u"windowed", kParamWindowed},
};
constexpr u32 kRowCount = sizeof(kRows) / sizeof(kRows[0]);
// A reminder to adjust the count on purpose whenever an option is added or removed.
static_assert(kRowCount == 34);

// The three arrays share one numbering of slots. Switches use the slot directly, while strings and
// numbers subtract their first slot, so number slot 48 is s_numbers[1].
u32 s_switches[kParamSwitchLast + 1];
char16_t s_strings[kParamStringLast - kParamStringFirst + 1][kParamStringChars];
u32 s_numbers[kParamNumberLast - kParamNumberFirst + 1];
// The serial of the arguments last parsed. It starts at 0, so ParamParse does nothing as long as
// the process's serial is 0.
std::atomic<u32> s_parsedSerial{0};
std::atomic<bool> s_refused{false};
std::atomic<bool> s_help{false};

// The words that ask for the option list (-help, --help, /?, -h) name no option.
bool AsksForHelp(const char16_t* word) {
    return word && (StrCmpIW(word, u"help") == 0 || StrCmpIW(word, u"h") == 0 || StrCmpIW(word, u"?") == 0);
}

// Whoever started the program sees what was not understood: the parse stops
// there, and the options after it are not applied.
void Report(const char16_t* message) {
    // Marks the parse as refused and prints the message to the log and to stderr. It does not end
    // the parse itself.
    s_refused = true;
    LogPrintW(1, u"Command line: %s", message);
    char line[2 * kParamStringChars + 64];
    OsStrToUtf8(line, message, s32(sizeof(line)));
    std::fprintf(stderr, "korvane: %s\n", line);
}

// A bad value is said and parsing goes on. The first other error stops the
// parse; an option that names nothing also fails as a word no positional
// takes, which would only repeat it.
void OnError(const char16_t* message, u32 kind, const char16_t* first, const char16_t*, uintptr_t user) {
    // Parse passes the address of its own local flag through user, so the flag belongs to one
    // parse and needs no reset between parses.
    bool& stopped = *reinterpret_cast<bool*>(user);
    if (kind != kCmdErrInvalidValue) {
        // Further errors of these kinds are dropped once one has been handled. Bad values do not
        // come through here, so they are still reported after a stop.
        if (stopped) return;
        stopped = true;
        // A request for help sets s_help without calling Report, so it does not count as a refusal
        // by itself. It is recognised only as the first error of its kind; after an earlier one
        // the test above has already returned.
        if (kind == kCmdErrInvalidArgument && AsksForHelp(first)) {
            s_help = true;
            return;
        }
    }
    Report(message);
}

// A null text stands for the process's arguments. The callers clear the slots beforehand, so an
// option that is rejected here leaves its slot empty.
void Parse(const char16_t* text) {
    s_refused = false;
    s_help = false;
    HCmdParser parser = CmdParserCreate(kRows, kRowCount);
    bool stopped = false;
    CmdParserParse(parser, nullptr, CmdParseInfo{OnError, text, reinterpret_cast<uintptr_t>(&stopped)});
    // Arguments are readable by other local users through /proc.
    if (!text) CmdScrubProcessOption(parser, kParamPassword);
    // Walks the table and not the command line, so each option is read back once, whether it was
    // given or not.
    for (const CmdOptionRow& row : kRows) {
        uintptr_t value = CmdParserGetValue(parser, row.slot);
        switch (row.kind & kCmdTypeMask) {
            case kCmdSwitch:
                KV_ASSERT(row.slot <= kParamSwitchLast);
                s_switches[row.slot] = u32(value);
                break;
            case kCmdString: {
                KV_ASSERT(row.slot >= kParamStringFirst && row.slot <= kParamStringLast);
                const char16_t* given = reinterpret_cast<const char16_t*>(value);
                // A cut value (a password, an address) would be used as if whole.
                if (StrLenW(given) >= kParamStringChars) {
                    char16_t message[128];
                    StrPrintfW(message, 128, u"Argument %s invalid value: longer than %u characters", row.name,
                               kParamStringChars - 1);
                    Report(message);
                    // Leaves only the switch statement; the loop goes on with the next option.
                    break;
                }
                StrCopyW(s_strings[row.slot - kParamStringFirst], given, kParamStringChars);
                break;
            }
            case kCmdUInt:
                KV_ASSERT(row.slot >= kParamNumberFirst && row.slot <= kParamNumberLast);
                s_numbers[row.slot - kParamNumberFirst] = u32(value);
                break;
            default:
                KV_ASSERTM(false, "option kind");
        }
    }
    // Freed only after the loop has copied every value into the arrays, so no slot points into the
    // parser.
    HandleFree(parser);
}

void Clear() {
    MemZero(s_switches, sizeof(s_switches));
    MemZero(s_strings, sizeof(s_strings));
    MemZero(s_numbers, sizeof(s_numbers));
}

}  // namespace IParam

using namespace IParam;

// The parser is created only to supply the option table, by which the password option can be
// recognised. Nothing is parsed and no slot changes.
void ParamGetForwardedArgs(std::vector<std::string>& out) {
    HCmdParser parser = CmdParserCreate(kRows, kRowCount);
    CmdCopyProcessArgsWithout(parser, kParamPassword, out);
    HandleFree(parser);
}

// Once per set of arguments: the scrub has overwritten the password in them.
void ParamParse() {
    const u32 serial = CmdGetProcessArgsSerial();
    // The exchange stores the new serial and returns the old one in a single step, so a later call
    // with the same arguments returns before Clear can wipe the slots.
    if (s_parsedSerial.exchange(serial) == serial) return;
    Clear();
    Parse(nullptr);
}

void ParamParseText(const char16_t* text) {
    Clear();
    Parse(text);
}

bool ParamAskedForHelp() {
    return s_help;
}

void ParamPrintUsage(std::FILE* out) {
    std::fprintf(out,
                 "usage: korvane [options] [@file]\n"
                 "Options start with - or /; a value follows after a blank, = or : (-fps 60, -fps=60);\n"
                 "a switch ends with - to turn it off (-windowed-). @file reads more options from a\n"
                 "UTF-16 text file with a byte-order mark.\n");
    for (const CmdOptionRow& row : kRows) {
        char name[32];
        OsStrToUtf8(name, row.name, s32(sizeof(name)));
        // The kind may carry other bits beside the type, so it is masked before it is compared, as
        // in Parse.
        const u32 type = row.kind & kCmdTypeMask;
        std::fprintf(out, "  -%s%s\n", name, type == kCmdString ? " TEXT" : type == kCmdUInt ? " N" : "");
    }
}

bool ParamWasRefused() {
    return s_refused;
}

u32 ParamGetSwitch(u32 slot) {
    KV_ASSERT(slot <= kParamSwitchLast);
    // Tests the range again after the assert, so that an invalid slot gives 0 instead of a read
    // outside the array if execution goes on. The other slot functions do the same.
    return slot <= kParamSwitchLast ? s_switches[slot] : 0;
}

u32 ParamSetSwitch(u32 slot, u32 value) {
    KV_ASSERT(slot <= kParamSwitchLast);
    if (slot > kParamSwitchLast) return 0;
    s_switches[slot] = value;
    return 1;
}

// Returns a pointer into the store, not a copy: the next parse changes the text behind it. A slot
// in range never gives null; an option without a value gives an empty string.
const char16_t* ParamGetString(u32 slot) {
    KV_ASSERT(slot >= kParamStringFirst && slot <= kParamStringLast);
    if (slot < kParamStringFirst || slot > kParamStringLast) return nullptr;
    return s_strings[slot - kParamStringFirst];
}

u32 ParamGetNumber(u32 slot) {
    KV_ASSERT(slot >= kParamNumberFirst && slot <= kParamNumberLast);
    return slot >= kParamNumberFirst && slot <= kParamNumberLast ? s_numbers[slot - kParamNumberFirst] : 0;
}
