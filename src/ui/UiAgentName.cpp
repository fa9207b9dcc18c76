/*
 * Fetches an agent's name and returns it unchanged if it is coded, else wraps its characters as a
 * string parameter of a new coded text.
 */
#include "ui/UiAgentName.h"

#include "base/rtl/Log.h"
#include "client/ChCliApi.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"

const u16* UiAgentName(u32 agent, const char* who) {
    const u16* name = agent ? ChCliGetAgentName(agent) : nullptr;
    if (!name || !name[0]) return nullptr;
    const char16_t* chars = TextChars(name);
    if (TextIsCodedString(chars)) return name;
    LogPrintA(2, "%s: agent %u's name is no coded text; shown as written", who, agent);
    return TextFormat(8, {TextStr(7, chars)});
}
