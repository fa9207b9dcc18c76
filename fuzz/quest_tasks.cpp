// The quest log's task lines: arbitrary decoded objectives texts (with "{s}",
// "{sc}" and stray braces) through the task parser and the text layer's
// escaping. Nothing may crash or read out of bounds, every line lies inside
// the text and is not empty, and every line becomes text 8 with the line as
// its one escaped parameter, never markup.

#include "TextFuzzKit.h"
#include "ui/game/quest/QuestLog.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    textfuzz::World world;
    std::u16string text;
    for (size_t i = 0; i + 1 < size; i += 2) {
        const char16_t c = char16_t(data[i] | data[i + 1] << 8);
        // Markers are likely; otherwise the unit as it came (no 0: a decoded text ends there).
        if (data[i + 1] == 0xFE) text += data[i] & 1 ? u"{sc}" : u"{s}";
        else text += c ? c : u'{';
    }
    const std::u16string_view view(text);
    const std::vector<QuestTaskLine> lines = QuestChallengeParseTasks(view);
    const std::u16string id(TextChars(TextGet(8)));
    for (const QuestTaskLine& line : lines) {
        textfuzz::Check(!line.text.empty());
        textfuzz::Check(line.text.data() >= view.data() && line.text.data() + line.text.size() <= view.data() + view.size());
        textfuzz::Check(line.done <= 1);
        const u16* coded = QuestTaskText(line.text);
        textfuzz::Check(TextCheck(coded, TextEnd(coded), false));
        std::u16string want = id;
        want += char16_t(WORD_VALUE_BASE + kTextTagStrFirst);
        for (char16_t c : line.text) {
            if (c < STRING_CHAR_FIRST) continue;
            if (c == u'[' || c == u'\\' || c == u']') want += u'\\';
            want += c;
        }
        want += char16_t(TERM_INTERMEDIATE);
        textfuzz::Check(std::u16string(TextChars(coded)) == want);
    }
    world.Finish();
    return 0;
}
