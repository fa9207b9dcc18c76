/*
 * Turns the bracket tokens of one text into words of its language. The text is cut into runs of
 * words, separators, tokens and tags, each token gets its rule from the table, and then the runs
 * are written from left to right. A token is worked out from the runs around it, such as a plural
 * or gender marker or the next word. Order matters while writing: an ending or a form text takes
 * back characters already written, and an article marks the space after it before that space is
 * copied.
 */
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Str.h"
#include "base/rtl/TextFixupRules.h"
#include "text/TextContext.h"
#include "text/TextEncode.h"

namespace {

// The two form markers are "[form0]" and "[form1]".
constexpr u32 kHashForm0 = 0xDD141C82;
constexpr u32 kHashForm1 = 0x92DA6168;

u32 H(const char16_t* name) {
    return StrHashIW(name);
}

// Token names the rules below test.
const u32 kPlur = H(u"plur"), kSing = H(u"sing"), kP = H(u"p"), kPm = H(u"pm"), kPf = H(u"pf"), kPn = H(u"pn");
const u32 kM = H(u"m"), kF = H(u"f"), kN = H(u"n"), kProper = H(u"proper"), kU = H(u"u"), kNosep = H(u"nosep");
const u32 kSep = H(u"sep"), kLbracket = H(u"lbracket"), kRbracket = H(u"rbracket");
const u32 kAn = H(u"an"), kThe = H(u"the"), kUn = H(u"un"), kLe = H(u"le"), kEl = H(u"el"), kIl = H(u"il");
const u32 kAl = H(u"al"), kUnderscore = H(u"_");
const u32 kDer = H(u"der"), kDen = H(u"den"), kDem = H(u"dem"), kDes = H(u"des");
const u32 kEin = H(u"ein"), kEinen = H(u"einen"), kEinem = H(u"einem"), kEines = H(u"eines");
const u32 kIGa = H(u"이가"), kEunNeun = H(u"은는"), kEulReul = H(u"을를"), kGwaWa = H(u"과와"), kEuroRo = H(u"으로로");

enum Kind { kWord, kOther, kToken, kTag };
// The order is relied on: it indexes the German columns, and FollowingGenderNumber casts to it.
enum Gender { kMasc, kFem, kNeut };

struct Run {
    u32 first;
    u32 last;  // inclusive
    Kind kind;
    const TextFixupRule* rule = nullptr;
    u32 hash = 0;
    bool skipSpace = false;
};

// Digits, ASCII letters and everything from U+00C0 up count as word characters, so accented
// letters and Korean syllables stay inside words. An apostrophe separates.
bool IsSeparator(u32 c) {
    return c <= 47 || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 191);
}

// Expects a lower-cased character. The test for 0 is needed because a search for 0 finds the end
// of the list.
bool IsVowelIt(char16_t c) {
    return StrChrW(u"aeiou\u00E0\u00E4\u00E8\u00EB\u00EC\u00EF\u00F2\u00F6\u00F9\u00FC", c) != nullptr && c;
}

struct Fixer {
    std::vector<char16_t> c;
    // Marks the backslash of each escape, which Copy drops while keeping the character after it.
    std::vector<bool> escaper;
    std::vector<Run> runs;
    std::vector<char16_t>* out;
    u32 language;
    u32 form;

    bool IsMarker(const Run& r, u32 hash) const {
        return r.kind == kToken && r.rule && r.rule->kind == 4 && r.hash == hash;
    }
    // An article or a boundary ends a scan, so that in "[the] axe and [the] swords" the first
    // article does not take up the markers of the second noun.
    bool EndsScope(const Run& r) const {
        return r.kind == kToken && r.rule && (r.rule->kind == 5 || r.rule->kind == 0);
    }
    bool Plural(const Run& r) const {
        return IsMarker(r, kPlur) || IsMarker(r, kP) || IsMarker(r, kPm) || IsMarker(r, kPf) || IsMarker(r, kPn);
    }

    void Split() {
        const u32 n = u32(c.size());
        escaper.assign(n, false);
        // Neighbouring words or separators are joined into one run, so "axe, 12" gives three runs.
        // Tokens and tags stay single.
        auto add = [&](u32 first, u32 last, Kind kind) {
            if ((kind == kWord || kind == kOther) && !runs.empty() && runs.back().kind == kind &&
                runs.back().last + 1 == first) {
                runs.back().last = last;
                return;
            }
            runs.push_back({first, last, kind});
        };
        for (u32 i = 0; i < n;) {
            char16_t ch = c[i];
            // An escaped bracket becomes plain text here and cannot open a token. A backslash at
            // the very end is an ordinary separator.
            if (ch == u'\\' && i + 1 < n) {
                escaper[i] = true;
                add(i, i + 1, kOther);
                i += 2;
                continue;
            }
            if (ch == u'[' || ch == u'<') {
                char16_t close = ch == u'[' ? u']' : u'>';
                // Every "[" starts a new run: one not closed before the next "[" is plain text.
                u32 j = i + 1;
                while (j < n && c[j] != close && !(ch == u'[' && c[j] == u'[')) ++j;
                // In "[a [plur]" the search from the first bracket stops at the second, so "[a "
                // is plain text and "[plur]" is still a token.
                if (j < n && c[j] == close) {
                    add(i, j, ch == u'[' ? kToken : kTag);
                    i = j + 1;
                    continue;
                }
            }
            add(i, i, IsSeparator(ch) ? kOther : kWord);
            ++i;
        }
    }

    // The name of a token: between the brackets, or up to its first quote when it
    // ends in a quoted text.
    void NameOf(const Run& r, u32* first, u32* length) const {
        *first = r.first + 1;
        *length = r.last - r.first - 1;
        // [x:"men"] is looked up as x:" with the quote included, so one rule serves any quoted
        // text.
        if (*length >= 2 && c[r.last - 1] == u'"') {
            u32 q = *first;
            while (c[q] != u'"') ++q;
            *length = q - *first + 1;
        }
    }

    void Resolve() {
        bool wordBefore = false;
        for (Run& r : runs) {
            if (r.kind != kToken) {
                // Tokens leave this as it is, so in "axe[a][b]" both tokens count as following the
                // word.
                wordBefore = r.kind == kWord;
                continue;
            }
            u32 first, length;
            NameOf(r, &first, &length);
            r.hash = StrHashIW(&c[first], length);
            u32 position = wordBefore ? 0 : 1;
            // The language's own rule comes first; the rules of language 0 fill the gaps.
            r.rule = TextFixupFindRule(r.hash, language, position);
            if (!r.rule) r.rule = TextFixupFindRule(r.hash, 0, position);
            if (!r.rule) {
                char16_t name[17] = {};
                for (u32 i = 0; i < 16 && r.first + i <= r.last; ++i) name[i] = c[r.first + i];
                // The log needs a zero-terminated string. The 0 is taken off again, and the runs
                // survive a reallocation because they hold indices.
                c.push_back(0);
                LogPrintW(2, u"Invalid text fixup %s hash %u language %u position %u", name, r.hash, language,
                          position);
                LogPrintW(2, u"in text string \"%s\"", c.data());
                c.pop_back();
                // Token reads the rule without a test, so a token without one must change kind. It
                // is then printed as it stands, brackets included.
                r.kind = kOther;
            }
        }
    }

    // The first form marker overrides the caller's form. This runs before any writing, because a
    // marker may stand after the tokens it governs.
    void DecideForm() {
        for (const Run& r : runs) {
            if (IsMarker(r, kHashForm0)) {
                form = 0;
                return;
            }
            if (IsMarker(r, kHashForm1)) {
                form = 1;
                return;
            }
        }
    }

    // Scans; each stops at an article or a boundary.
    bool PrecedingPlural(u32 at) const {
        // The nearest marker to the left decides; without one the word is singular.
        for (u32 i = at; i-- > 0;) {
            const Run& r = runs[i];
            if (EndsScope(r)) break;
            if (Plural(r)) return true;
            if (IsMarker(r, kSing)) return false;
        }
        return false;
    }
    bool FollowingPlural(u32 at) const {
        bool otherWord = false;
        for (u32 i = at + 1; i < runs.size(); ++i) {
            const Run& r = runs[i];
            if (EndsScope(r)) break;
            if (r.kind == kWord && !(c[r.first] >= u'0' && c[r.first] <= u'9')) otherWord = true;
            // [plur] comes after a number, as in "[the] 3[plur] axes". After another word, as in
            // "[the] bag of 3[plur]", it belongs to a later count, so the article stays singular.
            if (IsMarker(r, kPlur)) return !otherWord;
            if (Plural(r)) return true;
            if (IsMarker(r, kSing)) return false;
        }
        return false;
    }
    Gender FollowingGender(u32 at) const {
        for (u32 i = at + 1; i < runs.size(); ++i) {
            const Run& r = runs[i];
            if (EndsScope(r)) break;
            if (IsMarker(r, kM) || IsMarker(r, kPm)) return kMasc;
            if (IsMarker(r, kF) || IsMarker(r, kPf)) return kFem;
            if (IsMarker(r, kN) || IsMarker(r, kPn)) return kNeut;
        }
        // Neuter also stands for an unknown gender, which French shows as le(la).
        return kNeut;
    }
    // 0 m, 1 f, 2 n, 3 pm, 4 pf, 5 pn.
    u32 FollowingGenderNumber(u32 at) const {
        // Unlike the other scans this one reads to the end of the scope: the first gender wins,
        // while a later [sing] undoes a plural. [f] followed by [p] gives 1 + 3 = 4.
        bool found = false, plural = false, otherWord = false;
        Gender g = kNeut;
        for (u32 i = at + 1; i < runs.size(); ++i) {
            const Run& r = runs[i];
            if (EndsScope(r)) break;
            if (r.kind == kWord && !(c[r.first] >= u'0' && c[r.first] <= u'9')) otherWord = true;
            const u32 genders[6] = {kM, kF, kN, kPm, kPf, kPn};
            for (u32 k = 0; k < 6; ++k)
                if (IsMarker(r, genders[k])) {
                    if (!found) g = Gender(k % 3);
                    found = true;
                    if (k >= 3) plural = true;
                }
            if (IsMarker(r, kP)) plural = true;
            if (IsMarker(r, kPlur) && !otherWord) plural = true;
            if (IsMarker(r, kSing)) plural = false;
        }
        return u32(g) + (plural ? 3 : 0);
    }
    // 1 "[u]", 2 "[proper]", 0 neither.
    u32 FollowingUProper(u32 at) const {
        for (u32 i = at + 1; i < runs.size(); ++i) {
            const Run& r = runs[i];
            if (EndsScope(r)) break;
            if (IsMarker(r, kU)) return 1;
            if (IsMarker(r, kProper)) return 2;
        }
        return 0;
    }
    // Only sets a mark for Copy, which drops one space. If a token comes next, nothing is dropped.
    void DropNextSpace(u32 at) {
        if (at + 1 < runs.size() && runs[at + 1].kind == kOther && c[runs[at + 1].first] == u' ')
            runs[at + 1].skipSpace = true;
    }
    // The next word's first two characters, lower-cased; 0 when there is none.
    char16_t NextWord(u32 at, char16_t* second = nullptr) const {
        for (u32 i = at + 1; i < runs.size(); ++i)
            if (runs[i].kind == kWord) {
                if (second)
                    *second = runs[i].first < runs[i].last ? StrCharLowerW(c[runs[i].first + 1]) : 0;
                return StrCharLowerW(c[runs[i].first]);
            }
        return 0;
    }
    char16_t PrecedingChar(u32 at) const {
        for (u32 i = at; i-- > 0;)
            if (runs[i].kind == kWord) return c[runs[i].last];
        return 0;
    }

    void Write(const char16_t* s) {
        for (; *s; ++s) out->push_back(*s);
    }
    // Removes the last written word so that another form can replace it. The limit keeps text that
    // was in out before this run.
    void TakeBackWord(size_t start) {
        while (out->size() > start && !IsSeparator(out->back())) out->pop_back();
    }
    void WriteQuoted(const Run& r) {
        u32 q = r.first + 1;
        while (c[q] != u'"') ++q;
        for (u32 i = q + 1; i < r.last - 1; ++i) out->push_back(c[i]);
    }
    void WriteName(const Run& r) {
        for (u32 i = r.first + 1; i < r.last; ++i) out->push_back(c[i]);
    }

    void Copy(const Run& r) {
        for (u32 i = r.first; i <= r.last; ++i) {
            char16_t ch = c[i];
            // Literal text in a coded string is framed by 3 and 1; the frame is dropped here.
            if (ch == TERM_INTERMEDIATE || ch == CONCAT_LITERAL || escaper[i]) continue;
            if (i == r.first && r.skipSpace) continue;
            KV_ASSERTM(ch >= STRING_CHAR_FIRST, "TextFixup");
            out->push_back(ch);
        }
    }

    void Token(u32 at, size_t start) {
        const Run& r = runs[at];
        const TextFixupRule& rule = *r.rule;
        const u32 h = r.hash;
        switch (rule.kind) {
        case 0:
        case 4:
            return;
        case 1:
            if (h == kLbracket) Write(u"[");
            else if (h == kRbracket) Write(u"]");
            else if (h == kSep) Sep(at);
            return;
        case 2:
            // Form 0 keeps the word as written; any other form replaces it with the quoted text.
            if (form != 0) {
                TakeBackWord(start);
                WriteQuoted(r);
            }
            return;
        case 3:
            Ending(at, start);
            return;
        case 5:
            Article(at);
            return;
        case 6:
            Particle(at);
            return;
        }
    }

    // A [nosep] earlier in the same number suppresses the separator. Spaces and punctuation end
    // the search, so it does not reach a previous number.
    void Sep(u32 at) {
        for (u32 i = at; i-- > 0;) {
            const Run& r = runs[i];
            if (r.kind == kOther || (r.kind == kToken && r.rule && r.rule->kind == 0)) break;
            if (IsMarker(r, kNosep)) return;
        }
        Write(language >= 2 && language <= 5 ? u"." : u",");
    }

    void Ending(u32 at, size_t start) {
        const Run& r = runs[at];
        if (!PrecedingPlural(at)) return;
        if (r.rule->language == 18) {  // a quoted plural form
            TakeBackWord(start);
            WriteQuoted(r);
            return;
        }
        // The plural replaces the final vowel: "spada[e]" becomes "spade". [_] only removes the
        // vowel, and a word that does not end in one is left alone.
        if (r.rule->language == 4) {
            if (out->size() <= start || !IsVowelIt(StrCharLowerW(out->back()))) return;
            out->pop_back();
            if (r.hash != kUnderscore) WriteName(r);
            return;
        }
        if (r.hash == kAl) {
            if (out->size() > start && out->back() == u'l') {
                out->pop_back();
                Write(u"ax");
            }
            return;
        }
        WriteName(r);
    }

    void Article(u32 at) {
        const u32 h = runs[at].hash;
        const u32 lang = runs[at].rule->language;
        const u32 up = FollowingUProper(at);
        if (lang == 0) {
            if (up) {
                DropNextSpace(at);
                return;
            }
            if (h == kThe) {
                Write(u"the");
                return;
            }
            char16_t w = NextWord(at);
            // Must come before the letter test, which would match 0. The 8 in the list gives "an
            // 8".
            if (!w) Write(u"a(n)");
            else Write(StrChrW(u"aeiou8", w) ? u"an" : u"a");
            return;
        }
        // Outside language 0, [proper] keeps the article and turns an indefinite one into the
        // definite; only [u] removes it.
        if (up == 1) {
            DropNextSpace(at);
            return;
        }
        if (lang == 2) French(at, h == kUn && up != 2);
        else if (lang == 3) German(at, h, up == 2);
        else if (lang == 5) Spanish(at, h == kUn && up != 2);
        else if (lang == 4) Italian(at, h == kUn && up != 2);
    }

    void French(u32 at, bool indefinite) {
        bool plural = FollowingPlural(at);
        Gender g = FollowingGender(at);
        if (indefinite) {
            if (plural) Write(u"des");
            else Write(g == kMasc ? u"un" : g == kFem ? u"une" : u"un(e)");
            return;
        }
        if (plural) {
            Write(u"les");
            return;
        }
        char16_t w = NextWord(at);
        if (w && StrChrW(u"aeiouy", w)) {
            Write(u"l'");
            DropNextSpace(at);
            return;
        }
        Write(g == kMasc ? u"le" : g == kFem ? u"la" : u"le(la)");
    }

    void German(u32 at, u32 h, bool proper) {
        static const char16_t* const kForms[8][4] = {
            {u"der", u"die", u"das", u"die"},      {u"den", u"die", u"das", u"die"},
            {u"dem", u"der", u"dem", u"den"},      {u"des", u"der", u"des", u"der"},
            {u"ein", u"eine", u"ein", nullptr},    {u"einen", u"eine", u"ein", nullptr},
            {u"einem", u"einer", u"einem", nullptr}, {u"eines", u"einer", u"eines", nullptr},
        };
        const u32 names[8] = {kDer, kDen, kDem, kDes, kEin, kEinen, kEinem, kEines};
        u32 row = 0;
        while (row < 8 && names[row] != h) ++row;
        if (row == 8) return;
        // Rows 4 to 7 are the indefinite forms of the cases in rows 0 to 3. For a proper name
        // [einem] goes from row 6 to row 2, and a feminine one gets "der".
        if (row >= 4 && proper) row -= 4;
        u32 column = FollowingPlural(at) ? 3 : u32(FollowingGender(at));
        // There is no plural indefinite article, so a null entry drops the article and its space.
        const char16_t* form = kForms[row][column];
        if (form) Write(form);
        else DropNextSpace(at);
    }

    void Spanish(u32 at, bool indefinite) {
        static const char16_t* const kUnForms[6] = {u"un", u"una", u"un", u"unos", u"unas", u"un"};
        static const char16_t* const kElForms[6] = {u"el", u"la", u"el", u"los", u"las", u"el"};
        u32 gn = FollowingGenderNumber(at);
        Write(indefinite ? kUnForms[gn] : kElForms[gn]);
    }

    void Italian(u32 at, bool indefinite) {
        char16_t second = 0;
        char16_t w = NextWord(at, &second);
        if (!w) return;
        // Sound class of the next word: 0 plain consonant, 1 vowel, 2 the group that takes "lo"
        // and "uno", as in "lo scudo" or "lo gnomo".
        u32 cls = 0;
        // Tested before the plain vowels, or an i before a vowel would end up in class 1.
        if (StrChrW(u"i\u00EC\u00EF", w) && IsVowelIt(second)) cls = 2;
        else if (IsVowelIt(w) || w == u'h' || w == u'y') cls = 1;
        else if ((w == u's' && !IsVowelIt(second)) || (w == u'g' && second == u'n') ||
                 (w == u'p' && (second == u'n' || second == u's')) || w == u'x' || w == u'z')
            cls = 2;
        u32 gn = FollowingGenderNumber(at);
        if (gn == 5) gn = 2;  // "pn" reads as "n"
        static const char16_t* const kUnForms[3][5] = {
            {u"un", u"una", u"un", u"dei", u"delle"},
            {u"un", u"un'", u"un", u"degli", u"delle"},
            {u"uno", u"una", u"uno", u"degli", u"delle"},
        };
        static const char16_t* const kIlForms[3][5] = {
            {u"il", u"la", u"il", u"i", u"le"},
            {u"l'", u"l'", u"l'", u"gli", u"le"},
            {u"lo", u"la", u"lo", u"gli", u"le"},
        };
        const char16_t* form = (indefinite ? kUnForms : kIlForms)[cls][gn];
        Write(form);
        // An elided form such as "l'" or "un'" joins the next word.
        if (form[StrLenW(form) - 1] == u'\'') DropNextSpace(at);
    }

    void Particle(u32 at) {
        char16_t p = PrecedingChar(at);
        // 0 ends in a consonant, 1 in a vowel, 3 is unknown and prints both forms.
        u32 cls = 3;
        // Korean syllables come in blocks of 28, the first of each having no final consonant. 검 is
        // 0xAC80: 128 % 28 = 16, so it takes 이 rather than 가. Digits go by their spoken names.
        if (p >= 0xAC00 && p <= 0xD7A3) cls = (p - 0xAC00) % 28 == 0 ? 1 : 0;
        else if (p >= u'0' && p <= u'9') cls = StrChrW(u"013678", p) ? 0 : 1;
        const u32 h = runs[at].hash;
        static const char16_t* const kForms[5][3] = {
            {u"이", u"가", u"이(가)"}, {u"은", u"는", u"은(는)"}, {u"을", u"를", u"을(를)"},
            {u"과", u"와", u"과(와)"}, {u"으로", u"로", u"(으)로"},
        };
        const u32 names[5] = {kIGa, kEunNeun, kEulReul, kGwaWa, kEuroRo};
        for (u32 i = 0; i < 5; ++i)
            if (names[i] == h) Write(kForms[i][cls == 3 ? 2 : cls]);
    }

    // Each pass needs the one before: rules are looked up for runs, and form markers are known by
    // their rules.
    void Run_() {
        Split();
        Resolve();
        DecideForm();
        // Text already in out is kept; the new text and its 0 are appended.
        const size_t start = out->size();
        for (u32 i = 0; i < runs.size(); ++i) {
            if (runs[i].kind == kToken) Token(i, start);
            else Copy(runs[i]);
        }
        out->push_back(0);
    }
};

}  // namespace

namespace IText {

void Fixup(std::vector<char16_t>* out, const u16* text, u32 language, u32 form) {
    Fixer f;
    for (const u16* p = text; *p; ++p) f.c.push_back(char16_t(*p));
    f.out = out;
    f.language = language;
    f.form = form;
    f.Run_();
}

}  // namespace IText
