#pragma once
// The quest log, the game window "Quest": the grouped quest list, the
// selected entry's details below it (a quest's description, giver and task
// lines, or the mission's objectives), the active quest, and the abandon
// button with its confirmation.

#include <string_view>
#include <vector>

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"
#include "ui/game/quest/QuestList.h"

// Window children.
enum : u32 {
    kQuestLogAbandon = 0,
    kQuestLogAbandonBox = 1,
    kQuestLogList = 3,
    kQuestLogHeader = 4,
    kQuestLogCaption = 5,
    kQuestLogDetail = 6,
};
// The abandon box: the stored key (74 lparam QuestKey* out, 75 wparam const QuestKey*).
enum : u32 {
    QUEST_ABANDON_MSG_GET = 74,
    QUEST_ABANDON_MSG_SET = 75,
};
// The detail panes: the key they show (lparam QuestKey* out).
constexpr u32 QUEST_DETAIL_MSG_KEY = 64;
// A task line: done (wparam 0/1), its text (wparam a coded text).
enum : u32 {
    QUEST_TASK_MSG_DONE = 64,
    QUEST_TASK_MSG_TEXT = 65,
};
// Children of a quest's pane and of a task line.
enum : u32 {
    kQuestDetailTasks = 0,
    kQuestDetailDescription = 1,
    kQuestDetailGiver = 2,
};
enum : u32 {
    kQuestTaskBullet = 0,
    kQuestTaskText = 1,
};
// A task line without a bullet.
constexpr u32 kQuestTaskNoBullet = 1024;
// A task line's creation record.
struct QuestTaskCreate {
    const u16* text;
    u32 done;
};

// The abandon button for a selection: shown, enabled, and its tooltip's
// text id (0: none).
struct QuestAbandonState {
    u32 visible, enabled, tooltip;
};
QuestAbandonState QuestLogAbandonState(const QuestKey& selection, u32 instanceType);

u32 QuestWindowProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 QuestAbandonBoxProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 QuestChallengeDetailProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 QuestMissionDetailProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 QuestTaskProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The task lines of a decoded objectives text: "{s}" opens an open line,
// "{sc}" a done one, every other "{" ends a line. Each line's text is the
// line as the escaped parameter of text 8.
struct QuestTaskLine {
    std::u16string_view text;
    u32 done;
};
std::vector<QuestTaskLine> QuestChallengeParseTasks(std::u16string_view text);
const u16* QuestTaskText(std::u16string_view line);
