// The icon texture cache: shared loads, holders, the use order a trim
// follows, the conversion format, and the game frame's use of it.

#include <gtest/gtest.h>

#include <vector>

#include "../../GameUi.h"
#include "IconKit.h"
#include "graphics/texture/GrTexture.h"
#include "ui/UiGame.h"
#include "ui/game/controls/GmCtlTextureCache.h"
#include "ui/world/GmApi.h"

namespace kvtest {
namespace {

class IconCacheTest : public GameUi {
protected:
    GmCtlTextureCache* Cache() { return GmCtlSkImageCacheGet(); }
    // File ids in use order, least recently used first.
    std::vector<u32> Order() {
        std::vector<u32> out;
        for (const GmCtlTextureCacheEntry& e : Cache()->order) out.push_back(e.key);
        return out;
    }
};

TEST_F(IconCacheTest, TheGameFrameHoldsTheCacheForItsLifetime) {
    ASSERT_NE(Cache(), nullptr);
    EXPECT_EQ(GmCtlSkImageCacheUseCount(), 1u);
    // A second user keeps it past the game frame's release; the last one frees it.
    Do([] { GmApiSkillImageCacheAcquire(); });
    EXPECT_EQ(GmCtlSkImageCacheUseCount(), 2u);
    Do([] { GmCtlSkImageCacheRelease(); });
    EXPECT_EQ(GmCtlSkImageCacheUseCount(), 1u);
    EXPECT_NE(Cache(), nullptr);
}

TEST_F(IconCacheTest, TwoAcquiresShareOneTextureAndReleasesKeepTheEntry) {
    WriteIconSheet(900001, 16, 16);
    HHandle a = nullptr, b = nullptr;
    Do([&] {
        GmCtlTextureCacheAcquire(Cache(), 900001, &a);
        GmCtlTextureCacheAcquire(Cache(), 900001, &b);
    });
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(GrTextureGetData(a), GrTextureGetData(b));
    EXPECT_EQ(GmCtlTextureCacheRefs(Cache(), 900001), 2u);
    EXPECT_EQ(Cache()->count, 1u);
    Do([&] {
        GmCtlTextureCacheRelease(Cache(), 900001);
        GmCtlTextureCacheRelease(Cache(), 900001);
        HandleClose(a);
        HandleClose(b);
    });
    EXPECT_TRUE(GmCtlTextureCacheHas(Cache(), 900001));
    EXPECT_EQ(GmCtlTextureCacheRefs(Cache(), 900001), 0u);
    // Released below zero, or an id never cached: programming errors.
    EXPECT_THROW(Do([&] { GmCtlTextureCacheRelease(Cache(), 900001); }), GameUiAssert);
    HHandle t = nullptr;
    EXPECT_THROW(Do([&] { GmCtlTextureCacheGet(Cache(), 900001, &t); }), GameUiAssert);
    EXPECT_THROW(Do([&] { GmCtlTextureCacheRelease(Cache(), 12345); }), GameUiAssert);
}

TEST_F(IconCacheTest, TrimFreesTheOldestUnheldEntriesOnly) {
    struct Case {
        u32 entries, held, limit;
        u32 left;
        u32 firstFreed, lastFreed;  // the range of ids freed (0: none)
    };
    // Ids 1..entries in use order; the held ones are the oldest.
    const Case cases[] = {
        {150, 60, 100, 100, 61, 110},
        {30, 30, 10, 30, 0, 0},   // every entry held: nothing goes
        {50, 0, 100, 50, 0, 0},   // under the limit: nothing goes
        {101, 0, 100, 100, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries);
        Do([&] {
            GmCtlTextureCacheTrim(Cache(), 0);
            for (u32 id = 1; id <= c.entries; ++id) {
                if (id <= c.held) GmCtlTextureCacheAcquire(Cache(), 800000 + id, nullptr);
                else GmCtlTextureCachePreload(Cache(), 800000 + id);
            }
            GmCtlTextureCacheTrim(Cache(), c.limit);
        });
        EXPECT_EQ(Cache()->count, c.left);
        for (u32 id = 1; id <= c.entries; ++id) {
            const bool freed = c.firstFreed && id >= c.firstFreed && id <= c.lastFreed;
            EXPECT_EQ(GmCtlTextureCacheHas(Cache(), 800000 + id), !freed) << id;
        }
        Do([&] {
            for (u32 id = 1; id <= c.held; ++id) GmCtlTextureCacheRelease(Cache(), 800000 + id);
        });
    }
}

TEST_F(IconCacheTest, PreloadAndAcquireWithoutHandleLeaveTheUseOrderAlone) {
    HHandle t = nullptr;
    Do([&] {
        GmCtlTextureCacheTrim(Cache(), 0);
        for (u32 id : {1u, 2u, 3u}) GmCtlTextureCachePreload(Cache(), id);
        GmCtlTextureCachePreload(Cache(), 1);
        GmCtlTextureCacheAcquire(Cache(), 1, nullptr);
    });
    EXPECT_EQ(Order(), (std::vector<u32>{1, 2, 3}));
    EXPECT_EQ(GmCtlTextureCacheRefs(Cache(), 1), 1u);
    // Get and a handle-taking acquire move the entry to the newest end.
    Do([&] {
        GmCtlTextureCacheGet(Cache(), 1, &t);
        HandleClose(t);
    });
    EXPECT_EQ(Order(), (std::vector<u32>{2, 3, 1}));
    Do([&] {
        GmCtlTextureCacheAcquire(Cache(), 2, &t);
        HandleClose(t);
    });
    EXPECT_EQ(Order(), (std::vector<u32>{3, 1, 2}));
    // Released, the entry acquired without a handle is still the oldest held
    // one; a trim may take it.
    Do([&] {
        GmCtlTextureCacheRelease(Cache(), 1);
        GmCtlTextureCacheRelease(Cache(), 2);
        GmCtlTextureCacheTrim(Cache(), 1);
    });
    EXPECT_EQ(Order(), (std::vector<u32>{2}));
}

TEST_F(IconCacheTest, AFormatSetAfterSomeLoadsChangesOnlyLaterLoads) {
    WriteIconSheet(900010, 32, 32);
    WriteIconSheet(900011, 32, 32);
    HHandle before = nullptr, after = nullptr;
    Do([&] {
        GmCtlTextureCacheAcquire(Cache(), 900010, &before);
        const GmCtlTextureFormat dxt1{15, 64, 64};
        GmCtlTextureCacheSetFormat(Cache(), &dxt1);
        GmCtlTextureCacheAcquire(Cache(), 900011, &after);
        GmCtlTextureCacheAcquire(Cache(), 900010, nullptr);
        GmCtlTextureCacheSetFormat(Cache(), nullptr);
    });
    ASSERT_NE(before, nullptr);
    ASSERT_NE(after, nullptr);
    // The file's own load ends in its own time (and may compress it): the
    // earlier icon keeps the sheet's size, the later one is the 64 x 64 copy.
    GrTextureGetData(before)->Complete();
    EXPECT_EQ(u32(GrTextureGetData(after)->GetFormat()), 15u);
    for (const auto& [texture, side] : {std::pair{before, 32u}, std::pair{after, 64u}}) {
        GrDdiSize size{};
        u32 levels = 0, flags = 0;
        DdiTextureGetData(GrTextureGetData(texture)->Id(), &size, &levels, &flags);
        EXPECT_EQ(size.width, side);
        EXPECT_EQ(size.height, side);
    }
    Do([&] {
        HandleClose(before);
        HandleClose(after);
        for (u32 id : {900010u, 900010u, 900011u}) GmCtlTextureCacheRelease(Cache(), id);
    });
}

TEST_F(IconCacheTest, TheGameFramePreloadsTheManifestsIconsAndTrimsWhenTheConnectionEnds) {
    Do([&] { GmCtlTextureCacheTrim(Cache(), 0); });
    // A list of count 0 with no ids does nothing.
    MsCliSkillFiles none{0, nullptr};
    Notify(UI_MSG_SKILL_FILES_READY, uintptr_t(&none));
    EXPECT_EQ(Cache()->count, 0u);
    std::vector<u32> ids;
    for (u32 i = 0; i < 130; ++i) ids.push_back(700000 + i);
    MsCliSkillFiles files{u32(ids.size()), ids.data()};
    Notify(UI_MSG_SKILL_FILES_READY, uintptr_t(&files));
    EXPECT_EQ(Cache()->count, 130u);
    EXPECT_EQ(Order().front(), 700000u);
    const u32 code = 0;
    Notify(UI_MSG_GAME_CONNECTION_CLOSED, uintptr_t(&code));
    EXPECT_EQ(Cache()->count, 100u);
    EXPECT_FALSE(GmCtlTextureCacheHas(Cache(), 700029));
    EXPECT_TRUE(GmCtlTextureCacheHas(Cache(), 700030));
    // The world view's trim does the same.
    Do([] { GmApiSkillImageCacheTrim(); });
    EXPECT_EQ(Cache()->count, 100u);
}

}  // namespace
}  // namespace kvtest
