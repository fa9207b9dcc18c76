/*
 * Looks up a code and a name by the same index, the code from an array and the name from
 * consecutive text ids. The array order must therefore match the text order: index 4 is CA and
 * text 40404.
 */
#include "const/ConstState.h"

#include "text/TextApi.h"

namespace {

constexpr u32 kFirstNameText = 40400;

constexpr const char16_t* kCodes[kConstStateCount] = {
    u"AL", u"AK", u"AZ", u"AR", u"CA", u"CO", u"CT", u"DE", u"FL", u"GA", u"HI", u"ID", u"IL",
    u"IN", u"IA", u"KS", u"KY", u"LA", u"ME", u"MD", u"MA", u"MI", u"MN", u"MS", u"MO", u"MT",
    u"NE", u"NV", u"NH", u"NJ", u"NM", u"NY", u"NC", u"ND", u"OH", u"OK", u"OR", u"PA", u"RI",
    u"SC", u"SD", u"TN", u"TX", u"UT", u"VT", u"VA", u"WA", u"WV", u"WI", u"WY", u"DC", u"AS",
    u"GU", u"MP", u"PR", u"VI", u"CZ", u"AE", u"AA", u"AP", u"Ot",
};

}  // namespace

const char16_t* ConstStateGetCode(u32 index) {
    return index < kConstStateCount ? kCodes[index] : nullptr;
}

const u16* ConstStateGetName(u32 index) {
    return index < kConstStateCount ? TextGet(kFirstNameText + index) : nullptr;
}
