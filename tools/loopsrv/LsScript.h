#pragma once
// The world's script: what stands in the local world (the character's
// belongings, the town's people, their goods) and how the world answers the
// player's requests, as rows of a table in the world's content. The server
// knows the messages only by their formats: a row names a message code and
// its fields in wire order, and a row that does not fit its format is
// refused when the script is loaded, naming its line.
//
// One row per line, tab-separated; '#' starts a comment line:
//   var     NAME   VALUE          a number the answers read and change
//   table   NAME   VALUE,...      numbers the answers read as $NAME[TERM]
//   entry   CODE   FIELD...       sent once the map is live, after the own agent
//   entry map=MAP CODE FIELD...   the same, only on that map
//   once    CODE   FIELD...       an entry row sent only at the first map the
//                                 character enters after it was chosen to play
//   on CODE[ I=V...] CODE FIELD... sent in answer to a client message CODE (whose
//                                 field I equals V, each of them), rows of one
//                                 request in order
//   on CODE[ I=V...] let NAME EXPR  sets a number in answer to that message
//   near X,Y,R     CODE  FIELD... sent when the character is reported within
//                                 R of (X, Y) (where it began or ended a move,
//                                 or the point it walks to); rows of one place
//                                 in order, once a connection
// A FIELD is one of
//   EXPR           a number: terms joined by + and -; a term is a decimal or
//                  0x number, $NAME (a number of the script or of the world:
//                  agent, player, map, plane, and profession, that of the
//                  character playing), $N (the request's field N; of
//                  an array's words, the first),
//                  $NAME[TERM] (a table's element)
//   "TEXT"         a text (UTF-8 in the file); $name is the character's name
//   $N             the request's field N as it came (a number, a text or bytes;
//                  where a number stands, a list gives its first word)
//   @SYMBOL        the file id of a content file, from the content index
//   f:EXPR         a float's bits; $spawnx and $spawny are the spawn's place
//   p:EXPR,EXPR    a point (two floats)
//   w:EXPR,...     32-bit words, the elements of an array after its count
//                  (w: alone: none)
//   x:HEX          bytes
//   n:TEXT         a non-player's name as the client's coded name text
//   t:EXPR         the content's text of that id as a coded text (short:
//                  for the fields that hold a few units)

#include "base/rtl/Types.h"
#include "LsCodec.h"

#include <map>
#include <utility>
#include <set>
#include <string>
#include <vector>

namespace loopsrv {

struct WorldScenario;

struct ScriptRow {
    u32 line = 0;
    u32 code = 0;                     // the message sent (0 for let)
    u32 map = ~0u;                    // an entry row's map (~0: every map)
    std::string let;                  // the number set, for a let row
    std::vector<std::string> fields;  // sources, @SYMBOL resolved
    bool once = false;                // an entry row of the first map of a play only
};
struct ScriptAnswer {
    u32 on = 0;
    std::vector<std::pair<u32, u32>> when;  // {field, value}, all of them; none: any message of that code
    ScriptRow row;
};
struct ScriptPlace {
    std::string key;  // the trigger as written: rows with one key are one place
    float x = 0, y = 0, radius = 0;
    ScriptRow row;
};
struct WorldScript {
    std::string path;
    std::map<std::string, u32> vars;
    std::vector<ScriptRow> entry;
    std::vector<ScriptAnswer> answers;
    std::vector<ScriptPlace> places;
    // The content files the rows name: the world's manifest lists them with
    // the map, so the client has them before they are shown.
    std::vector<u32> files;
    bool Empty() const { return entry.empty() && answers.empty() && places.empty(); }
};

// The content index (content-index.tsv) as symbol -> file id.
bool ContentIndexLoad(const std::string& path, std::map<std::string, u32>* ids, std::string* error);

// Parses a script; the symbols are resolved through ids. Each entry row is
// encoded once against the game role's outgoing formats (with world's values),
// so a row that cannot be sent is refused here.
bool ScriptParse(const std::string& path, const std::string& text, const std::map<std::string, u32>& ids,
                 const WorldScenario& world, WorldScript* out, std::string* error);

// A row's message with its fields evaluated; request is the client's message
// the row answers (null for entry rows). vars are read, and a let row changes
// them (then *msg is left empty and true is returned). False with a reason
// when a field cannot be evaluated.
bool ScriptEval(const ScriptRow& row, const WorldScenario& world, const Msg* request,
                std::map<std::string, u32>* vars, Msg* msg, std::string* error);

// A plain text as the coded text the client shows as it is (text 8 with a
// text parameter): names of non-players, chat lines.
std::u16string ScriptCodedText(const std::u16string& text);

// The rows answering a client message, in order.
std::vector<const ScriptRow*> ScriptAnswersTo(const WorldScript& script, const Msg& request);

// The rows of the places (x, y) lies within that are not in reached yet, in
// order; their keys join reached.
std::vector<const ScriptRow*> ScriptRowsNear(const WorldScript& script, float x, float y,
                                             std::set<std::string>* reached);

}  // namespace loopsrv
