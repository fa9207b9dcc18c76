/*
 * Turns the text of a fault setting into a role, a connection number and one changed field of a
 * Faults value, and lists the known switches as help text. One constant table drives both: the
 * parser walks it to match a name, check whether a value belongs to it and call its setter, while
 * the help function prints the same rows in the same order. A new switch therefore needs just a
 * new row, plus the field that its setter writes. No state is kept between calls.
 */
#include "LsServer.h"

#include <cstdlib>

namespace loopsrv {

namespace {
// One row of the switch table. The name is matched exactly and in full, so no name may appear
// twice: the first match would win.
struct Switch {
    const char* name;
    const char* help;
    // Decides what a value means to the parser: a row with true is refused without one, and a row
    // with false is refused with one.
    bool takesValue;
    // The setters are lambdas without captures, which is what lets them convert to a plain
    // function pointer in a constant table. Rows that take no value leave the number unnamed, and
    // the parser passes them 0.
    void (*set)(Faults& f, u32 v);
};

const Switch kSwitches[] = {
    {"key-len-21", "the key packet says 21 bytes", false, [](Faults& f, u32) { f.keyLen21 = true; }},
    {"key-len-23", "the key packet says 23 bytes", false, [](Faults& f, u32) { f.keyLen23 = true; }},
    {"key-split", "the key packet in two sends (10 + 12 bytes)", false, [](Faults& f, u32) { f.keySplit = true; }},
    {"key-with-message", "the key packet and the first message in one send", false,
     [](Faults& f, u32) { f.keyWithMessage = true; }},
    {"notice", "=V: a notice packet (type 2, 6 bytes) with V in place of the key", true,
     [](Faults& f, u32 v) { f.notice = v; }},
    {"drop-at-once", "close right after the hello", false, [](Faults& f, u32) { f.dropAtOnce = true; }},
    {"drop-after-handshake", "close right after the key packet", false,
     [](Faults& f, u32) { f.dropAfterHandshake = true; }},
    {"drop-after-message", "=N: close on the n-th message received", true,
     [](Faults& f, u32 v) { f.dropAfterMessage = v; }},
    {"delay", "=MS: every send waits MS milliseconds", true, [](Faults& f, u32 v) { f.delayMs = v; }},
    {"byte-at-a-time", "every send written one byte per write", false,
     [](Faults& f, u32) { f.byteAtATime = true; }},
    {"unknown-code", "after the key: a message code no table has", false,
     [](Faults& f, u32) { f.unknownCode = true; }},
    {"bad-count", "after the key: a count above its maximum (auth)", false,
     [](Faults& f, u32) { f.badCount = true; }},
    {"bad-array-count", "after the key: an array count above its maximum (auth)", false,
     [](Faults& f, u32) { f.badArrayCount = true; }},
    {"bad-string-length", "after the key: a string length above its maximum", false,
     [](Faults& f, u32) { f.badStringLength = true; }},
    {"cut-short", "after the key: half a message, then close", false, [](Faults& f, u32) { f.cutShort = true; }},
    {"bad-sequence", "file: the server information out of sequence", false,
     [](Faults& f, u32) { f.fileBadSequence = true; }},
    {"data-first", "file: data before any file header", false, [](Faults& f, u32) { f.fileDataFirst = true; }},
    {"second-header", "file: a second header in the middle of the first file", false,
     [](Faults& f, u32) { f.fileSecondHeader = true; }},
    {"bad-crc", "=N: file: the first N files with a wrong CRC", true, [](Faults& f, u32 v) { f.fileBadCrc = v; }},
    {"transfer-above-size", "file: a header whose transfer size is above its size", false,
     [](Faults& f, u32) { f.fileTransferAboveSize = true; }},
    {"drop-mid-file", "file: half of the first file, then close", false,
     [](Faults& f, u32) { f.fileDropMidFile = true; }},
    {"silent", "file: requests are never answered", false, [](Faults& f, u32) { f.fileSilent = true; }},
    {"store-silent", "auth: store requests are never answered", false,
     [](Faults& f, u32) { f.storeSilent = true; }},
    {"price-bad-currency", "auth: the store's price check answers currency 4", false,
     [](Faults& f, u32) { f.priceBadCurrency = true; }},
    {"price-many-kinds", "auth: the store's price check lists 14 payment kinds", false,
     [](Faults& f, u32) { f.priceManyKinds = true; }},
    {"price-kind-zero", "auth: the store's price check lists a payment kind 0", false,
     [](Faults& f, u32) { f.priceKindZero = true; }},
    {"phone-bad-value", "auth: the store's phone query answers the value 4", false,
     [](Faults& f, u32) { f.phoneBadValue = true; }},
    {"phone-control-text", "auth: the store's phone query answers texts with control characters", false,
     [](Faults& f, u32) { f.phoneControlText = true; }},
    {"fail-account", "=V: auth: 0x32, 0x17, 0x05 and 0x28 are answered 0x03 {serial, V}", true,
     [](Faults& f, u32 v) { f.failAccount = v; }},
    {"bad-districts", "auth: 0x0B is answered with pair indices 11 and 255 and a count of 255", false,
     [](Faults& f, u32) { f.badDistricts = true; }},
    {"hostile",
     "world: after the map entry, agent messages with positions that are not finite or off the map, "
     "ids 0, 999999 and 0xFFFFFFFF, spawns at NaN and 3e38, half a message and then the rest, and last "
     "a manifest of 65535 bytes and a name of 4000 units",
     false, [](Faults& f, u32) { f.worldHostile = true; }},
    {"drop-in-world", "world: close right after the map entry", false,
     [](Faults& f, u32) { f.worldDropInWorld = true; }},
    {"keep-after-goodbye", "game: the client's goodbye leaves the connection open, for the client to close", false,
     [](Faults& f, u32) { f.keepAfterGoodbye = true; }},
};
}  // namespace

// Reads [ROLE[#N]:]NAME[=VALUE] from the outside in: first the part before the colon, then the
// value, then the name. For example "file#2:bad-crc=3" gives Role::File, ordinal 2 and fileBadCrc
// 3. The role and ordinal may already be written when a later part fails, but the faults are
// touched just on success. The setter changes a single field, so calling again with the same
// Faults adds a switch to those already there.
bool FaultParse(const std::string& spec, Role* role, u32* ordinal, Faults* faults, std::string* error) {
    // Returns false so that a caller can report and leave in one statement. The message quotes the
    // whole setting, since the rest of the text is cut up on the way.
    auto fail = [&](const std::string& why) {
        if (error) *error = "fault '" + spec + "': " + why;
        return false;
    };
    std::string rest = spec;
    *role = Role::Auth;
    *ordinal = 0;
    // Without a colon the defaults above stand: the auth role and ordinal 0, which an explicit #N
    // cannot give because 0 is refused below.
    const size_t colon = rest.find(':');
    if (colon != std::string::npos) {
        std::string r = rest.substr(0, colon);
        rest = rest.substr(colon + 1);
        const size_t hash = r.find('#');
        if (hash != std::string::npos) {
            char* end = nullptr;
            const unsigned long n = std::strtoul(r.c_str() + hash + 1, &end, 10);
            // The end pointer must reach the terminating zero, so "2x" is refused. An empty
            // number, as in "auth#:", parses as 0 and is refused by the zero test.
            if (!end || *end || n == 0 || n > 1000000) return fail("bad connection number");
            *ordinal = u32(n);
            // The number has to be cut off before the role names are compared, or "auth#2" would
            // match none of them.
            r = r.substr(0, hash);
        }
        if (r == "auth") *role = Role::Auth;
        else if (r == "game" || r == "world") *role = Role::Game;
        else if (r == "file") *role = Role::File;
        else return fail("unknown role");
    }
    std::string value;
    const size_t eq = rest.find('=');
    if (eq != std::string::npos) {
        value = rest.substr(eq + 1);
        rest = rest.substr(0, eq);
    }
    for (const Switch& s : kSwitches) {
        if (rest != s.name) continue;
        // An equals sign with nothing after it counts as no value: "delay=" is refused, while
        // "silent=" is taken as "silent".
        if (s.takesValue != !value.empty()) return fail(s.takesValue ? "needs a value" : "takes no value");
        u32 v = 0;
        if (s.takesValue) {
            char* end = nullptr;
            // Base 0 accepts hexadecimal and octal as well as decimal, so "0x10" is 16 and "010"
            // is 8. Zero is refused, so a switch with a value cannot be given as 0.
            const unsigned long n = std::strtoul(value.c_str(), &end, 0);
            if (!end || *end || n == 0 || n > 0xFFFFFFFFul) return fail("bad value");
            v = u32(n);
        }
        s.set(*faults, v);
        return true;
    }
    return fail("unknown switch");
}

std::string FaultHelp() {
    std::string s;
    for (const Switch& w : kSwitches) {
        std::string name = w.name;
        // Pads names to a column of 22: "silent" has 6 letters and gets 16 spaces. A name of 22
        // letters or more still gets one space, and the test also keeps the unsigned subtraction
        // from wrapping.
        s += "  " + name + std::string(name.size() < 22 ? 22 - name.size() : 1, ' ') + w.help + "\n";
    }
    return s;
}

}  // namespace loopsrv
