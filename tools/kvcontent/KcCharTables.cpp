// The rows of the character, skill, item, store and colour tables that are game
// content. Every file is optional: a table without rows keeps its "none" values.

#include "KcTables.h"
#include "KcWriters.h"

#include <filesystem>
#include <functional>
#include <set>

namespace fs = std::filesystem;

namespace kvcontent {

namespace {

struct Column {
    const char* name;
    u32 low, high;  // inclusive
};

// A row's own rule beyond its columns' ranges: empty when it holds.
using RowCheck = std::function<std::string(const std::vector<u32>&)>;

struct TableSpec {
    const char* file;       // under tables/
    const char* macro;
    std::vector<Column> columns;
    u32 keyColumns;         // the leading columns that no two rows share
    u32 listMax = 0;        // a trailing list of up to this many words: the macro gets its count, then the words padded with 0
    u32 listMin = 0;
    RowCheck check = {};
};

constexpr u32 kWord = 0xFFFFFFFF;

// A colour record's five bytes after the key columns.
std::vector<Column> ColourColumns(std::vector<Column> keys) {
    for (const char* b : {"b0", "b1", "b2", "b3", "b4"}) keys.push_back({b, 0, 255});
    return keys;
}

RowCheck RunFits(u32 entries) {
    return [entries](const std::vector<u32>& v) {
        return v[3] + v[4] <= entries ? std::string() : "the run passes the list's " + std::to_string(entries) + " entries";
    };
}

const std::vector<TableSpec>& Specs() {
    static const std::vector<TableSpec> specs = {
        {"appearance-counts.tsv", "KV_APPEARANCE_COUNT",
         {{"field", 0, 7}, {"set", 0, 2}, {"profession", 1, 10}, {"form", 0, 1}, {"count", 0, 32}}, 4},
        {"appearance-offsets.tsv", "KV_APPEARANCE_OFFSET",
         {{"field", 1, 7}, {"set", 1, 2}, {"profession", 1, 10}, {"form", 0, 1}, {"offset", 0, 31}}, 4},
        {"skills.tsv", "KV_SKILL",
         {{"skill", 0, 3409},
          {"profession", 0, 10},
          {"attribute", 0, 51},
          {"title", 0, 48},
          {"type", 0, 29},
          {"flags", 0, 0xFFFFFFFF},
          {"availability", 0, 3},
          {"counterpart", 0, 3410},
          {"name", 0, 100267},
          {"icon", 0, kWord}},
         1},
        {"attributes.tsv", "KV_ATTRIBUTE",
         {{"attribute", 0, 50}, {"profession", 1, 11}, {"name", 0, 100267}, {"description", 0, 100267}}, 1},
        {"titles.tsv", "KV_TITLE", {{"title", 0, 47}, {"name", 0, 100267}}, 1},
        {"heroes.tsv", "KV_HERO",
         {{"hero", 1, 37}, {"price", 0, 999999}, {"name", 0, 100267}, {"text", 0, 100267}, {"description", 0, 100267}},
         1},
        // A hero's figure: the model file and one geometry file (or 0) its
        // composite is made of.
        {"hero-models.tsv", "KV_HERO_MODEL", {{"hero", 1, 37}, {"model", 1, kWord}, {"geometry", 0, kWord}}, 1},
        // The starting outfits: per outfit set (a chapter), profession and
        // part the composite item worn, and its further value.
        {"outfits.tsv", "KV_OUTFIT",
         {{"set", 1, 5}, {"profession", 0, 10}, {"part", 0, 5}, {"item", 1, 0xFFFF}, {"value", 0, kWord}},
         3},
        // Each chapter's starting outpost, a map id (877 is none).
        {"chapter-outposts.tsv", "KV_CHAPTER_OUTPOST", {{"chapter", 0, 5}, {"map", 0, 876}}, 1},
        {"sealed-deck.tsv", "KV_DECK_SKILL", {{"profession", 1, 10}, {"table", 0, 1}, {"skill", 0, 3410}}, 0},
        {"dyes.tsv", "KV_DYE",
         {{"dye", 0, 13}, {"material", 0, 49}, {"b0", 0, 255}, {"b1", 0, 255}, {"b2", 0, 255}, {"b3", 0, 255},
          {"b4", 0, 255}},
         2},
        {"books.tsv", "KV_BOOK",
         {{"book", 0, 32}, {"value1", 0, 3}, {"value2", 0, kWord}, {"text", 0, kTextNoneId}, {"file", 0, kWord}},
         1},
        {"book-pages.tsv", "KV_BOOK_PAGE",
         {{"book", 0, 32}, {"page", 0, 255}, {"number", 0, kWord}, {"value", 0, kWord}, {"file", 0, kWord}},
         2},
        {"pvp-items.tsv", "KV_PVP_ITEM",
         {{"row", 0, 339},
          {"model", 1, kWord},
          {"name", 0, kTextNoneId},
          {"type", 0, 45},
          {"value3", 0, 33},
          {"value4", 1, 11},
          {"value5", 0, 3},
          {"flags", 0, kWord}},
         1, 6},
        {"pvp-unlocks.tsv", "KV_PVP_UNLOCK",
         {{"row", 0, 389},
          {"model", 1, kWord},
          {"name", 0, kTextNoneId},
          {"value2", 0, 46},
          {"value3", 0, 3},
          {"flags", 0, kWord},
          {"value5", 0, 2},
          {"value6", 1, 11},
          {"number", 0, kWord}},
         1, 5, 3,
         [](const std::vector<u32>& v) {
             return v[9] == 3 || v[9] == 5 ? std::string() : "an unlock has 3 or 5 modifier words";
         }},
        {"store.tsv", "KV_STORE",
         {{"entry", 0, 99},
          {"type", 0, 1},
          {"count", 1, 250},
          {"value", 0, 6},
          {"name", 0, kTextNoneId},
          {"text2", 0, kTextNoneId},
          {"value2", 0, 3},
          {"text3", 0, kTextNoneId},
          {"picture0", 0, kWord},
          {"picture1", 0, kWord},
          {"picture2", 0, kWord},
          {"picture3", 0, kWord}},
         1, 0, 0,
         [](const std::vector<u32>& v) {
             return v[2] == 1 || v[2] == 8 || v[2] == 26 || v[2] == 250 ? std::string()
                                                                         : "count must be 1, 8, 26 or 250";
         }},
        {"colour-presets.tsv", "KV_COLOR_PRESET", ColourColumns({{"preset", 0, 7}}), 1},
        {"skin-colours.tsv", "KV_SKIN_COLOR", ColourColumns({{"entry", 0, 160}}), 1},
        {"hair-colours.tsv", "KV_HAIR_COLOR", ColourColumns({{"entry", 0, 242}}), 1},
        {"skin-runs.tsv", "KV_SKIN_RUN",
         {{"chapter", 0, 3}, {"set", 0, 1}, {"profession", 0, 10}, {"first", 0, 160}, {"count", 0, 161}}, 3, 0, 0,
         RunFits(161)},
        // The interface sounds the agent views play by number: the sound file.
        {"interface-sounds.tsv", "KV_INTERFACE_SOUND", {{"sound", 0, 22}, {"file", 1, kWord}}, 1},
        // The default key map: a key code (116 is never bound) and its action.
        {"keys.tsv", "KV_KEY_BIND", {{"key", 0, 115}, {"action", 128, 261}}, 1},
        // A crafting row: the item table's row (1..1512), gold and skill-point
        // costs, then up to four {material kind 0..40, amount} pairs.
        {"crafting.tsv", "KV_CRAFT", {{"row", 1, 1512}, {"cost", 0, kWord}, {"points", 0, kWord}}, 1, 8, 2,
         [](const std::vector<u32>& v) {
             const u32 n = v[3];
             if (n % 2) return std::string("materials come in {kind, amount} pairs");
             for (u32 i = 0; i < n; i += 2) {
                 if (v[4 + i] > 40) return std::string("a material kind runs from 0 to 40");
                 if (v[5 + i] == 0 || v[5 + i] > 0xFFFF) return std::string("an amount runs from 1 to 65535");
             }
             return std::string();
         }},
        {"hair-runs.tsv", "KV_HAIR_RUN",
         {{"chapter", 0, 3}, {"set", 0, 1}, {"profession", 0, 10}, {"first", 0, 242}, {"count", 0, 243}}, 3, 0, 0,
         RunFits(243)},
    };
    return specs;
}

// Which include file each table's rows go to.
const char* Target(const std::string& file) {
    if (file.rfind("appearance", 0) == 0) return "Appearance.inc";
    if (file == "skills.tsv") return "Skills.inc";
    if (file == "attributes.tsv") return "Attributes.inc";
    if (file == "titles.tsv") return "Titles.inc";
    if (file.rfind("hero", 0) == 0) return "Heroes.inc";
    if (file == "outfits.tsv") return "Outfits.inc";
    if (file == "chapter-outposts.tsv") return "Missions.inc";
    if (file == "dyes.tsv" || file == "crafting.tsv" || file.rfind("book", 0) == 0) return "Items.inc";
    if (file.rfind("pvp", 0) == 0) return "ItemPvp.inc";
    if (file == "store.tsv") return "Store.inc";
    if (file == "keys.tsv") return "KeyMap.inc";
    if (file == "interface-sounds.tsv") return "Sounds.inc";
    if (file == "colour-presets.tsv") return "ItemColors.inc";
    if (file.rfind("skin", 0) == 0 || file.rfind("hair", 0) == 0) return "Colors.inc";
    return "SealedDeck.inc";
}

// The sizes of the sealed deck's tables, professions 1 to 10.
u32 DeckTableSize(u32 profession, u32 table) {
    static const u32 sizes[10][2] = {{102, 36}, {102, 35}, {104, 35}, {100, 34}, {101, 32},
                                     {107, 35}, {69, 24},  {65, 25},  {68, 15},  {67, 15}};
    return sizes[profession - 1][table];
}

}  // namespace

namespace {

// The limits the book viewer relies on: a page-turning book (kind 0) lists at
// most 18 pages, a cipher book (kind 1) at most 9, each with a picture, an
// album (kind 2) has pages, and every page has a bit of the 32-bit mask.
struct BookLimits {
    struct Book {
        u32 kind, line, pages;
    };
    std::map<u32, Book> books;
    std::string booksPath;

    std::string Page(u32 book, u32 file) {
        const auto b = books.find(book);
        const u32 kind = b == books.end() ? 4 : b->second.kind;
        const u32 pages = b == books.end() ? 0 : ++b->second.pages;
        if (kind == 0 && pages > 18) return "a page-turning book has at most 18 pages";
        if (kind == 1 && pages > 9) return "a cipher book has at most 9 pages";
        if (kind == 1 && file == 0) return "a cipher book's page needs a picture";
        return std::string();
    }
    bool Check(Failure* failure) const {
        for (const auto& [book, b] : books)
            if (b.kind == 2 && b.pages == 0) {
                if (failure) *failure = {booksPath, b.line, "an album needs pages"};
                return false;
            }
        return true;
    }
};

}  // namespace

bool CharTablesMake(const std::string& tablesDir, std::map<std::string, std::string>* out, Failure* failure) {
    BookLimits limits;
    for (const TableSpec& spec : Specs()) {
        const std::string path = (fs::path(tablesDir) / spec.file).string();
        std::vector<std::pair<u32, std::vector<std::string>>> rows;
        if (!TablesReadRows(path, &rows, failure)) return false;
        std::string& text = (*out)[Target(spec.file)];
        std::string header = std::string("// ") + spec.macro + "(";
        for (size_t k = 0; k < spec.columns.size(); ++k) header += std::string(k ? ", " : "") + spec.columns[k].name;
        if (spec.listMax) header += ", count, word0..word" + std::to_string(spec.listMax - 1);
        if (text.empty())
            text = "// Generated by kvcontent-tables from content/tables/. Do not edit.\n"
                   "// Rows of our own test content, not the game's.\n";
        text += "// From " + std::string(spec.file) + ", one row per line:\n" + header + ")\n";
        std::set<std::vector<u32>> keys;
        std::map<std::pair<u32, u32>, u32> deckCounts;
        std::map<u32, u32> nextPage;
        const size_t fixed = spec.columns.size();
        for (const auto& [line, cols] : rows) {
            if (cols.size() < fixed + spec.listMin || cols.size() > fixed + spec.listMax) {
                if (failure) *failure = {path, line, "expected " + header.substr(3) + ")"};
                return false;
            }
            std::vector<u32> v(cols.size());
            for (size_t k = 0; k < cols.size(); ++k) {
                const Column c = k < fixed ? spec.columns[k] : Column{"a modifier word", 0, kWord};
                if (!ParseU32(cols[k], &v[k]) || v[k] < c.low || v[k] > c.high) {
                    if (failure)
                        *failure = {path, line,
                                    std::string(c.name) + " must be a number from " + std::to_string(c.low) + " to " +
                                        std::to_string(c.high)};
                    return false;
                }
            }
            if (spec.keyColumns && !keys.insert({v.begin(), v.begin() + spec.keyColumns}).second) {
                if (failure) *failure = {path, line, std::string("a second row for ") + spec.columns[0].name};
                return false;
            }
            if (std::string(spec.macro) == "KV_DECK_SKILL" && ++deckCounts[{v[0], v[1]}] > DeckTableSize(v[0], v[1])) {
                if (failure) *failure = {path, line, "more skills than the profession's table holds"};
                return false;
            }
            if (std::string(spec.macro) == "KV_BOOK_PAGE" && nextPage[v[0]]++ != v[1]) {
                if (failure) *failure = {path, line, "a book's pages run 0, 1, 2, ... in order"};
                return false;
            }
            if (std::string(spec.macro) == "KV_BOOK_PAGE" && v[1] >= 32) {
                if (failure) *failure = {path, line, "a book has at most 32 pages"};
                return false;
            }
            if (std::string(spec.macro) == "KV_BOOK") {
                limits.books[v[0]] = {v[1], line, 0};
                limits.booksPath = path;
            }
            if (std::string(spec.macro) == "KV_BOOK_PAGE") {
                const std::string why = limits.Page(v[0], v[4]);
                if (!why.empty()) {
                    if (failure) *failure = {path, line, why};
                    return false;
                }
            }
            if (spec.listMax) {
                v.insert(v.begin() + fixed, u32(cols.size() - fixed));
                v.resize(fixed + 1 + spec.listMax, 0);
            }
            if (spec.check) {
                const std::string why = spec.check(v);
                if (!why.empty()) {
                    if (failure) *failure = {path, line, why};
                    return false;
                }
            }
            text += spec.macro;
            text += "(";
            for (size_t k = 0; k < v.size(); ++k) text += (k ? ", " : "") + std::to_string(v[k]);
            text += ")\n";
        }
    }
    return limits.Check(failure);
}

}  // namespace kvcontent
