#pragma once
// The chat log's line rewriting: the decoded text of a chat line holds the
// marker "<quote>" where the message body begins; the body is shown as
// literal text, with "[name;code]" template groups turned into links. Game
// thread only.

#include <string>
#include <vector>

#include "base/rtl/Types.h"

// One template link of a line.
struct GmChatLinkRecord {
    u32 id;  // 2 and up within a line
    std::u16string code;
    std::u16string name;  // filtered
    u32 templateKind;     // 0 skills, 1 equipment
};

// The name and text colours of a message kind (0xAARRGGBB); kinds above 14
// take the colours of any other kind.
u32 GmChatChannelNameColor(u32 kind);
u32 GmChatChannelTextColor(u32 kind);

// Rewrites a decoded line of a kind: the part before "<quote>" stays markup;
// every piece of the body is filtered at the level and then quoted
// ("<quote=n>" and n units), so no byte of it acts as markup; template groups
// become links labelled by labels[template kind] (an empty label draws an
// empty label). A text without the marker comes back unchanged.
std::u16string GmChatLogRewrite(u32 kind, const std::u16string& text, const std::u16string labels[2],
                                u32 filterLevel, std::vector<GmChatLinkRecord>* links);
