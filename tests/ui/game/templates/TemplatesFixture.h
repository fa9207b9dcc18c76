#pragma once
// The template windows' world: the own character (a monk-like profession 1
// with the secondary 7), its attributes and bar, a hero, the skill and item
// rows the templates name, and the template store on a fresh user folder.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "../../GameUi.h"
#include "client/AcctCliTemplate.h"
#include "client/CliUiMsg.h"
#include "client/CommCli.h"
#include "const/ConstAttrib.h"
#include "const/ConstItemPvp.h"
#include "const/ConstSkill.h"
#include "ui/game/templates/TemplatesHelpers.h"

namespace kvtest {

class TemplatesFixture : public GameUi {
protected:
    static constexpr u32 kAgent = 12, kHero = 40;
    // Professions: the character's primary, its secondary (chapter 2) and another.
    static constexpr u32 kPrimary = 1, kSecondary = 7, kOther = 3;
    static constexpr u32 kAttrPrimary = 20, kAttrSecondary = 30;
    // Skills: of the primary, of the secondary, a base and its paired variant.
    static constexpr u32 kSkillPrimary = 101, kSkillSecondary = 102, kSkillBase = 103, kSkillVariant = 104;
    static constexpr u32 kSkillShown = 3068, kSkillStored = 411;
    // Chapter of the secondary profession.
    static constexpr u32 kSecondaryChapterBit = 1u << 2;

    void SetUp() override {
        GameUi::SetUp();
        if (HasFatalFailure()) return;
        char pattern[] = "/tmp/kvtplwXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        AcctCliTemplateSetUserDirForTest(std::u16string(folder.begin(), folder.end()).c_str());
        Skill(kSkillPrimary, kPrimary, 0, kConstSkillCount);
        Skill(kSkillSecondary, kSecondary, 0, kConstSkillCount);
        Skill(kSkillBase, kPrimary, 0, kSkillVariant);
        Skill(kSkillVariant, kPrimary, kSkillFlagVariant, kSkillBase);
        Skill(kSkillShown, kPrimary, 0, kConstSkillCount);
        Skill(kSkillStored, kPrimary, 0, kConstSkillCount);
        ConstAttribSetProfessionForTest(kAttrPrimary, kPrimary);
        ConstAttribSetProfessionForTest(kAttrSecondary, kSecondary);
    }
    void TearDown() override {
        Do([] { AcctCliTemplateClearAll(); });
        for (u32 id : skills) ConstSkillSetForTest(id, nullptr);
        for (u32 row : items) ConstItemPvpSetForTest(row, nullptr);
        for (u32 row : upgrades) ConstItemPvpSetUnlockForTest(row, nullptr);
        ConstAttribRestoreForTest();
        GameUi::TearDown();
        AcctCliTemplateSetUserDirForTest(nullptr);
        std::error_code ec;
        if (!folder.empty()) std::filesystem::remove_all(folder, ec);
    }

    void Skill(u32 id, u32 profession, u32 flags, u32 counterpart) {
        ConstSkillRow row{};
        row.id = id;
        row.type = 4;
        row.flags = flags;
        row.profession = u8(profession);
        row.attribute = kSkillNoAttribute;
        row.title = kSkillNoTitle;
        row.counterpart = counterpart;
        row.availability = kSkillAvailablePlayer;
        row.name = 1;
        ConstSkillSetForTest(id, &row);
        skills.push_back(id);
    }
    // A player-versus-player item row of a profession (11: any).
    void Item(u32 row, u32 profession) {
        itemRows.push_back(ConstItemPvpRow{});
        ConstItemPvpRow& r = itemRows.back();
        r.modelFileId = 0x5000 + row;
        r.name = 1;
        r.value4 = profession;
        ConstItemPvpSetForTest(row, &r);
        items.push_back(row);
    }
    void Upgrade(u32 row, u32 profession) {
        upgradeRows.push_back(ConstItemPvpUnlock{});
        ConstItemPvpUnlock& r = upgradeRows.back();
        r.modelFileId = 0x6000 + row;
        r.name = 1;
        r.value6 = profession;
        ConstItemPvpSetUnlockForTest(row, &r);
        upgrades.push_back(row);
    }

    static loopsrv::Field Words(const std::vector<u32>& w) {
        std::vector<u8> b(w.size() * 4);
        for (size_t i = 0; i < w.size(); ++i)
            for (u32 k = 0; k < 4; ++k) b[4 * i + k] = u8(w[i] >> (8 * k));
        return loopsrv::Bytes(b);
    }

    // The world entered (instance type, observing), then the character's state.
    void Enter(u32 instance = 0, u32 observer = 0) {
        using loopsrv::Num;
        EnterWorld(12, instance, kAgent, observer);
        ASSERT_NE(View(), 0u);
        for (u32 s : {kSkillPrimary, kSkillSecondary, kSkillBase, kSkillVariant, kSkillShown}) Recv(223, {Num(s), Num(1)});
        Character(kAgent, kPrimary, kSecondary);
        Bar(kAgent, {kSkillPrimary, kSkillSecondary, kSkillVariant, kSkillShown, 0, 0, 0, 0});
        Run(16);
        ForgetSent();
    }
    // Professions, available secondaries and two ranked attributes (and one at 0).
    void Character(u32 agent, u32 primary, u32 secondary, u32 secondaryRank = 5) {
        using loopsrv::Num;
        Recv(57, {Num(agent), Num(10), Num(0)});
        Recv(185, {Num(agent), Num(primary), Num(secondary), Num(1)});
        Recv(184, {Num(agent), Num((1u << secondary) | (1u << kOther))});
        Recv(60, {Num(agent), Num(9),
                  Words({kAttrPrimary, kAttrSecondary, 25, 9, secondaryRank, 0, 9, secondaryRank, 0})});
    }
    void Bar(u32 agent, const std::vector<u32>& bar) {
        using loopsrv::Num;
        Recv(220, {Num(agent), Num(u32(bar.size())), Words(bar), Num(u32(bar.size())),
                   Words(std::vector<u32>(bar.size(), 0)), Num(1)});
    }
    // The own player's flags (flag 11 among them) and the chapter masks.
    void Flag11(bool on) {
        using loopsrv::Num;
        Recv(90, {Num(kPlayer), Num(kAgent), Num(0x00300001), Num(0), Num(on ? kChCliPlayerFlag11 : 0), Num(0),
                  loopsrv::Text(u"Aria")});
    }
    // access: the account's chapters; alt: the alternative mask.
    void Chapters(u32 access, u32 alt) {
        using loopsrv::Num;
        Recv(387, {Num(access), Num(alt), Num(0), Num(0)});
    }

    // What the windows broadcast and report: a frame under the world view
    // that keeps the notifications of the codes it is given.
    struct Heard {
        u32 code;
        u32 word;              // the payload's first word (a chat line's kind)
        std::u16string coded;  // a chat line's text
    };
    static std::vector<Heard>& Log() {
        static std::vector<Heard> log;
        return log;
    }
    static u32 ProbeProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code >= 0x10000000) {
            Heard h{info->code, w ? *reinterpret_cast<const u32*>(w) : 0, {}};
            if (info->code == UI_MSG_CHAT_LINE && w) {
                const auto* line = reinterpret_cast<const CommCliChatLine*>(w);
                h.word = line->kind;
                for (const u16* p = line->text; p && *p; ++p) h.coded.push_back(char16_t(*p));
            }
            Log().push_back(h);
            return 0;
        }
        return FrameDefProc(info, w, l);
    }
    void Listen(std::initializer_list<u32> codes) {
        Log().clear();
        Do([&] {
            const u32 probe = FrameCreate(View(), 0, 901, ProbeProc, 0, nullptr);
            for (u32 c : codes) FrameRegisterNotify(probe, c);
        });
    }
    static u32 HeardCount(u32 code) {
        u32 n = 0;
        for (const Heard& h : Log()) n += h.code == code;
        return n;
    }
    // The last chat line holds the text.
    static bool Reported(u32 text) {
        for (size_t i = Log().size(); i-- > 0;)
            if (Log()[i].code == UI_MSG_CHAT_LINE)
                return CodedHoldsText(reinterpret_cast<const u16*>(Log()[i].coded.c_str()), text);
        return false;
    }

    std::string folder;
    std::vector<u32> skills, items, upgrades;
    std::deque<ConstItemPvpRow> itemRows;
    std::deque<ConstItemPvpUnlock> upgradeRows;
};

}  // namespace kvtest
