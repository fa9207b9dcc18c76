/*
 * Turns key and button codes into display names and gives the default action of each key code. On
 * first use the tables are set to no name and to identity bindings, then overlaid from two
 * includes. A key is named by the character the platform reports for it where that is a visible
 * one, otherwise by the name table, with numbers filled in by code range.
 */
#include "const/ConstKey.h"

#include "base/rtl/EdAssert.h"
#include "platform/input/OsInput.h"
#include "text/TextApi.h"

namespace {

constexpr u32 kButtons = kConstKeyButtonLast - kConstKeyButtonFirst + 1;

struct Keys {
    u32 names[kConstKeyCount];
    // Per button the text for ConstKeyGetName and the one for ConstKeyGetName2, counted from
    // kConstKeyButtonFirst.
    u32 buttons[kButtons][2];
    u32 defaults[kConstKeyCount];

    Keys() {
        for (u32 i = 0; i < kConstKeyCount; ++i) {
            names[i] = kTextNone;
            // A key without a binding entry maps to its own code.
            defaults[i] = i;
        }
        for (auto& b : buttons) b[0] = b[1] = kTextNone;
        [[maybe_unused]] auto name = [this](u32 code, u32 text) {
            KV_ASSERTM(code < kConstKeyCount, "ConstKey");
            names[code] = text;
        };
        [[maybe_unused]] auto button = [this](u32 code, u32 text, u32 text2) {
            KV_ASSERTM(code >= kConstKeyButtonFirst && code <= kConstKeyButtonLast, "ConstKey");
            buttons[code - kConstKeyButtonFirst][0] = text;
            buttons[code - kConstKeyButtonFirst][1] = text2;
        };
        [[maybe_unused]] auto bind = [this](u32 code, u32 action) {
            KV_ASSERTM(code < kConstKeyCount, "ConstKey");
            defaults[code] = action;
        };
#define KV_KEY_NAME(code, text) name(code, text);
#define KV_KEY_BUTTON(code, text, text2) button(code, text, text2);
#include "const/data/KeyNames.inc"
#undef KV_KEY_NAME
#undef KV_KEY_BUTTON
        // The default bindings are game content (content/tables/keys.tsv).
#define KV_KEY_BIND(code, action) bind(code, action);
#include "gen/const/KeyMap.inc"
#undef KV_KEY_BIND
    }
};

const Keys& TheKeys() {
    static const Keys keys;
    return keys;
}

// The numbers a name shows: {first, last, subtrahend, second number}.
struct Numbered {
    u32 first, last, minus, second;
};
// The number shown is code - minus: 32 gives 1, 198 gives 9, and 229 gives 1 with second number 1.
// The ranges do not overlap, so their order does not matter.
constexpr Numbered kNumbered[] = {
    {32, 43, 31, 0},    {95, 104, 95, 0},    {107, 111, 106, 0}, {129, 132, 128, 0},
    {150, 157, 149, 0}, {164, 171, 163, 0},  {180, 181, 179, 0}, {198, 201, 189, 0},
    {229, 236, 228, 1}, {237, 244, 236, 2},  {245, 252, 244, 3},
};

const u16* Name(u32 code, u32 text) {
    for (const Numbered& n : kNumbered) {
        if (code < n.first || code > n.last) continue;
        // A second of 0 means that the text takes one number only.
        if (n.second) return TextFormat(text, {TextNum(1, code - n.minus), TextNum(2, n.second)});
        return TextFormat(text, {TextNum(1, code - n.minus)});
    }
    return TextGet(text);
}

}  // namespace

const u16* ConstKeyGetName(u32 code) {
    KV_ASSERTM(code < kConstKeyCount || (code >= kConstKeyButtonFirst && code <= kConstKeyButtonLast), "ConstKey");
    if (code < kConstKeyCount) {
        // Codes 91 to 106 skip the character lookup and are named from the table; of these, 95 to
        // 104 get the numbers 0 to 9.
        if (code < 91 || code > 106) {
            u32 ch = OsInputKeyToChar(code);
            // Space, control characters, 127 and a result of 0 have nothing to show and fall
            // through to the table.
            if (ch > 32 && ch != 127) {
                const char16_t text[2] = {char16_t(ch), 0};
                return TextFormat(8, {TextStr(7, text)});
            }
        }
        return Name(code, TheKeys().names[code]);
    }
    return Name(code, TheKeys().buttons[code - kConstKeyButtonFirst][0]);
}

const u16* ConstKeyGetName2(u32 code) {
    KV_ASSERTM(code >= kConstKeyButtonFirst && code <= kConstKeyButtonLast, "ConstKey");
    return Name(code, TheKeys().buttons[code - kConstKeyButtonFirst][1]);
}

// One entry per key code, kConstKeyCount in all, indexed by the code.
const u32* ConstKeyGetDefaultMap() {
    return TheKeys().defaults;
}
