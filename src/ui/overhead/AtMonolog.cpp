#include "ui/overhead/AtMonolog.h"

#include <vector>

#include "client/CtFilter.h"

namespace {

// "[name;code]" becomes "[name]"; the scan ends at the first opening bracket
// that does not complete that form, and the rest stays as it is.
void DropLinkCodes(std::u16string* t) {
    size_t at = 0;
    for (;;) {
        const size_t open = t->find(u'[', at);
        if (open == std::u16string::npos) return;
        const size_t semi = t->find(u';', open + 1);
        if (semi == std::u16string::npos || semi < open + 2) return;
        const size_t close = t->find(u']', semi + 1);
        if (close == std::u16string::npos || close < semi + 2) return;
        t->erase(semi, close - semi);
        at = semi + 1;
    }
}

// Every "<p>" goes; the scan ends at the first '<' that starts anything else.
void DropParagraphTags(std::u16string* t) {
    size_t at = 0;
    for (;;) {
        const size_t lt = t->find(u'<', at);
        if (lt == std::u16string::npos) return;
        if (t->compare(lt, 3, u"<p>") != 0) return;
        t->erase(lt, 3);
        at = lt;
    }
}

}  // namespace

void AtMonologClean(std::u16string* text, u32 filterLevel, u32 shorten) {
    const size_t source = text->size();
    DropLinkCodes(text);
    DropParagraphTags(text);
    std::vector<char16_t> filtered(text->size() + 1);
    CtFilterApply(text->c_str(), filterLevel, filtered.data());
    text->assign(filtered.data(), text->size());
    if (shorten && text->size() >= 32) {
        text->resize(28);
        *text += u"...";
    }
    // Only the steps above change it, and none lengthens it; should one
    // ever do, the bubble keeps no more than the source gave.
    if (text->size() > source) text->resize(source);
}
