// Template codes: arbitrary text through the skill, equipment and any-kind
// readers. A code that reads as valid encodes again and reads back to the same
// record; nothing may crash or read out of bounds.

#include "client/AcctTemplate.h"

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    std::u16string text;
    for (size_t i = 0; i + 1 < size; i += 2) {
        const char16_t c = char16_t(data[i] | data[i + 1] << 8);
        if (!c) break;
        text += c;
    }
    u32 result;
    AcctSkillTemplate skill{};
    if (AcctTemplateDecodeSkill(text.c_str(), &skill, &result)) {
        char16_t code[kAcctTemplateCodeUnits];
        AcctTemplateEncodeSkill(&skill, code);
        AcctSkillTemplate again{};
        if (!AcctTemplateDecodeSkill(code, &again, &result) || std::memcmp(&again, &skill, sizeof skill)) std::abort();
        if (AcctTemplateDecodeAny(code) != 0) std::abort();
    }
    AcctEquipmentTemplate equipment{};
    if (AcctTemplateDecodeEquipment(text.c_str(), &equipment, &result)) {
        char16_t code[kAcctTemplateCodeUnits];
        AcctTemplateEncodeEquipment(&equipment, code);
        AcctEquipmentTemplate again{};
        if (!AcctTemplateDecodeEquipment(code, &again, &result) || std::memcmp(&again, &equipment, sizeof equipment))
            std::abort();
        if (AcctTemplateDecodeAny(code) != 1) std::abort();
    }
    if (AcctTemplateDecodeAny(text.c_str()) > 2) std::abort();
    return 0;
}
