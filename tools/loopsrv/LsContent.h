#pragma once
// The loopback server's scenario files: a content archive for the file role,
// the accounts file for logins and the message-of-the-day file. The server
// reads them itself: the summaries and appearance words are packed here, not
// with the client's code, so a mistake shared by both would still show. A
// file with an unknown key or a bad value is refused, naming its line.

#include "LsServer.h"

#include <string>
#include <vector>

namespace loopsrv {

// Adds every file of a content archive (stream 0 of each base id) to the
// scenario; the dependency table's base id is the one file id 0x1001 is
// linked to. Given an older archive first and then a newer one, the server
// holds both versions and sends deltas.
bool ContentLoad(const std::string& path, FileScenario* scenario, std::string* error);

// accounts.ini -> the login scenario:
//   [Account]      Email, Password, AccountState, Territory, ValueB, Code,
//                  ValueI, Used, Access1, Access2 (8 bytes each), AccountKey,
//                  Agreement, MatrixCard (three cell numbers), MatrixAnswer,
//                  MatrixBadCode,
//                  PlayKey (16 bytes each), IdCounts ("id:count,..."),
//                  ServerData (bytes), Districts (district counts,
//                  "language:count,..." below 256, at most eleven)
//   [Character]    one section per character, in order: Name, Value, Key
//                  (16 bytes), the appearance (Profession 0-10, Sex 0-1,
//                  Face, HairColour, HairStyle, Skin, BodyScale 0-15, Set
//                  0-3), and the summary (MapId, Tag, Chapter, Display,
//                  Secondary, Kind, Extra, Items "a:b:c,...")
// Bytes are written as hexadecimal pairs, optionally separated by blanks.
bool AccountsLoad(const std::string& path, LoginScenario* login, std::string* error);
bool AccountsParse(const std::string& path, const std::string& text, LoginScenario* login, std::string* error);

// The appearance word (eight fields) and the version-6 summary block.
struct Appearance {
    u32 face = 0, hairColour = 0, hairStyle = 0, profession = 0, set = 0, bodyScale = 8, sex = 0, skin = 0;
};
u32 AppearancePack(const Appearance& a);
// The profession field of a packed appearance word.
u32 AppearanceProfession(u32 word);
struct SummaryItem {
    u16 a = 0, b = 0;
    u8 c = 0;
};
struct Summary {
    u32 appearance = 0, tag = 0, chapter = 0, display = 0, kind = 0, secondary = 0, extra = 0;
    u16 mapId = 0;
    u32 guild[4] = {};
    std::vector<SummaryItem> items;  // at most 5
};
std::vector<u8> SummaryPack(const Summary& s);

// world.ini -> the world the game role plays, as written. A section
// [World], every key present: MapId (below 877), InstanceType, District,
// DistrictRegion, Observer, Map (the map's manifest symbol), SpawnX, SpawnY
// (finite), Plane, Angle, Value, PlayerId, AgentId, Character (a name of the
// accounts file); and optionally Script, the world's script (LsScript.h), a
// file beside the world file, and Travel, the other maps the world plays
// ("MAPID:SYMBOL[:INSTANCETYPE],...", the instance type the world's unless
// named), and Observe, the matches to observe ("GAME:MAPID,...", each on a
// map the world plays). Then optionally [Guild], the character's guild
// (GuildScenario): Name, Tag (at most 4), Members ("name:rank:online,..."),
// Ally, Inviter (the guilds' names), Message (of the day). Then optionally
// [Creation], the creation scenario: Items (the preview's items by equipment
// position, "SYMBOL:TYPE,...", content files by symbol), Taken (names refused).
// Then optionally [Trade], another account's character who trades with the
// player (TradePartnerScenario): Name, PlayerId, AgentId, Profession and Sex
// (its look), Offset ("X,Y" from the spawn), Goods ("SYMBOL:QUANTITY:NAME,
// ...", items 401 on, content files by symbol), Gold, Bag and Slot (where
// the goods arrive).
struct WorldFile {
    WorldScenario scenario;  // without the map file, the name and the appearance
    std::string map;
    std::u16string character;
    std::string script;
    GuildScenario guild;
    CreationScenario creation;  // without its items
    std::vector<std::pair<std::string, u32>> creationItems;
    TradePartnerScenario trade;           // without its goods' files
    std::vector<std::string> tradeFiles;  // the goods' symbols, in order
    struct Travel {
        u32 mapId = 0;
        std::string symbol;
        u32 instance = ~0u;  // ~0: the world's
    };
    std::vector<Travel> travel;
    std::vector<std::pair<u32, u32>> observe;  // {game, map id}
};
bool WorldParse(const std::string& path, const std::string& text, WorldFile* out, std::string* error);
// The scenario: the map's file id from the content index (content-index.tsv,
// its symbol column; a map row), the character's name and appearance word
// from the accounts.
bool WorldResolve(const WorldFile& file, const LoginScenario& accounts, const std::string& contentIndex,
                  WorldScenario* out, std::string* error);
// Both, from the files: the content index beside the content archive.
bool WorldLoad(const std::string& path, const LoginScenario& accounts, const std::string& contentIndex,
               WorldScenario* out, std::string* error);
// The whole world of a world file: the scenario, its guild, creation and script.
struct WorldSetting {
    WorldScenario world;
    GuildScenario guild;
    CreationScenario creation;
    TradePartnerScenario trade;
    WorldScript script;
};
bool WorldLoad(const std::string& path, const LoginScenario& accounts, const std::string& contentIndex,
               WorldSetting* out, std::string* error);

// motd.ini (UTF-8 profile text) -> archive file 10 as the client stores it:
// UTF-16LE with U+FEFF. Only section, key=value, comment and blank lines.
bool MotdLoad(const std::string& path, std::vector<u8>* file10, std::string* error);

}  // namespace loopsrv
