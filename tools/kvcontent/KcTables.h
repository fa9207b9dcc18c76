#pragma once
// The tables step: the compiled-in tables that name content ids, written as
// the row include files gen/const/*.inc (which the text system compiles in)
// from the manifest, fonts.tsv and tables/*.tsv. Needs neither FreeType nor Pillow.
//
//   TextFiles.inc      every language names the strings row's 99 files
//   TextEncrypted.inc  no row: no record is enciphered
//   Fonts.inc          the 120 rows of fonts.tsv, faces as file ids
//   EulaFiles.inc      tables/eula.tsv: document, language, symbol
//   WorldTiles.inc     tables/world-map.tsv: region, grid, cell, symbol
//   Missions.inc       tables/mission.tsv: map id, then 31 words (numbers or symbols); the
//                      world-map rectangles on 4-texel boundaries inside the region's grid
//   Composite.inc      tables/composite-regions.tsv: kind, sex, part, column, left, top, right, bottom
//   Manifests.inc      the manifest's lists, ascending
//   ChatFilter.inc     tables/chat-filter.tsv: the chat filter's trie (KcFilter.h)

#include "KcFonts.h"

namespace kvcontent {

struct TablesInput {
    std::string manifest;
    std::string fonts;      // default: beside the manifest
    std::string tablesDir;  // default: tables/ beside the manifest; a missing file has no rows
};

// Rows of a TSV file under tables/: (line, trimmed columns); blank lines and
// lines starting with '#' are skipped, a missing file has none.
bool TablesReadRows(const std::string& path, std::vector<std::pair<u32, std::vector<std::string>>>* rows,
                    Failure* failure);
// The character, skill, item, store, colour and key tables' rows (KcCharTables.cpp):
// Appearance.inc, Skills.inc, Attributes.inc, Titles.inc, Heroes.inc,
// SealedDeck.inc, Items.inc, ItemPvp.inc, Store.inc, ItemColors.inc, Colors.inc,
// KeyMap.inc, Sounds.inc.
bool CharTablesMake(const std::string& tablesDir, std::map<std::string, std::string>* out, Failure* failure);

// name -> text of each include file.
bool TablesMake(const TablesInput& in, std::map<std::string, std::string>* out, Failure* failure);

}  // namespace kvcontent
