/*
 * Checks the icon caches with a counting loader in place of the real one, then draws icons into
 * image lists with textures from the archive. A lookup that misses calls the cache's loader, and
 * the texture's destructor records when the last reference goes, so the tests can tell loading,
 * eviction and release apart. The caches and the shared decoration images belong to the whole
 * process. Tests that replace loaders therefore save them, empty the caches before putting them
 * back, and leave nothing cached for the next test.
 */
#include <gtest/gtest.h>

#include <map>

#include "const/ConstItemPvp.h"
#include "const/ConstSkill.h"
#include "frames/FrModel.h"
#include "frames/FrGraphics.h"
#include "platform/storage/File.h"
#include "options/OptTestKit.h"
#include "ui/UiApi.h"
#include "ui/UiIcon.h"

namespace {

// A texture per load whose object counts how many times each key was made and freed.
std::map<u32, int> gLoaded, gFreed;

// The destructor runs when the last handle or cache reference is gone, which makes gFreed a record
// of real destruction, not of release calls.
struct Tex : CRefObject {
    u32 key;
    explicit Tex(u32 k) : key(k) {}
    ~Tex() override { ++gFreed[key]; }
};

HHandle Load(u32 key) {
    ++gLoaded[key];
    return HandleCreate(new Tex(key), "HTest", 0);
}

struct UiIconCacheTest : ::testing::Test {
    CUiIconCache& items = UiIconGetCache(UI_ICON_ITEM);
    void SetUp() override {
        // Emptied before the counters are cleared and the loaders replaced, so leftovers from
        // earlier tests are neither counted nor found as hits.
        UiIconReleaseAll();
        gLoaded.clear();
        gFreed.clear();
        for (u32 id = 0; id < UI_ICON_CACHES; ++id) {
            loaders[id] = UiIconGetCache(UiIconCacheId(id)).Loader();
            UiIconGetCache(UiIconCacheId(id)).SetLoader(Load);
        }
    }
    // The caches are the process's: their loaders are put back.
    void TearDown() override {
        // The test textures go while the counting loader is still in place; the restored loaders
        // then start with empty caches.
        UiIconReleaseAll();
        for (u32 id = 0; id < UI_ICON_CACHES; ++id) UiIconGetCache(UiIconCacheId(id)).SetLoader(loaders[id]);
    }
    CUiIconCache::LoadProc loaders[UI_ICON_CACHES] = {};
    // Looks the keys up in rising order, which makes the first key the oldest. The returned
    // handles are not closed, because Lookup leaves ownership with the cache.
    void Fill(u32 first, u32 count) {
        for (u32 k = first; k < first + count; ++k) items.Lookup(k);
    }
};

TEST_F(UiIconCacheTest, AMissOnAFullCacheEvictsTheLeastRecentlyUsed) {
    // 54 is the item cache's full capacity, so the next new key has to evict.
    Fill(1, 54);
    items.Lookup(1);  // 1 is now the most recent; 2 the oldest
    EXPECT_EQ(gLoaded[1], 1);
    items.Lookup(55);
    EXPECT_EQ(items.Count(), 54u);
    EXPECT_EQ(gFreed[2], 1);
    EXPECT_EQ(gFreed[1], 0);
    // The order is now 3, 4 up to 54, 1, 55, so 3 goes next. The lookup of 2 after that is a miss
    // and loads it a second time.
    items.Lookup(56);
    EXPECT_EQ(gFreed[3], 1);
    items.Lookup(2);  // reloaded after eviction
    EXPECT_EQ(gLoaded[2], 2);
}

TEST_F(UiIconCacheTest, RemovalMakesRoomAndClearingRestoresFullCapacity) {
    Fill(1, 54);
    EXPECT_EQ(UiIconGetCache(UI_ICON_SKILL).Capacity(), 64u);
    UiIconRelease(10);
    UiIconRelease(999);  // not cached: nothing changes
    EXPECT_EQ(items.Count(), 53u);
    EXPECT_EQ(gFreed[10], 1);
    // The release of 10 left one place free, so 100 fits without evicting 1, the oldest key.
    items.Lookup(100);
    EXPECT_EQ(items.Count(), 54u);
    EXPECT_EQ(gFreed[1], 0);

    UiIconReleaseAll();
    EXPECT_EQ(items.Count(), 0u);
    // Key 10 was freed by its own release earlier, so a count of 1 also shows that clearing does
    // not free it again.
    for (u32 k = 1; k <= 54; ++k) EXPECT_EQ(gFreed[k], 1) << k;  // each released once
    gFreed.clear();
    // A capacity lost in the removals would show here as an eviction among the 54 new keys.
    Fill(200, 54);
    EXPECT_TRUE(gFreed.empty());
}

TEST_F(UiIconCacheTest, CallersGetTheirOwnHandleAndKeysMapPerCache) {
    // Unlike Lookup, this gives the caller a handle to close. Two calls share one texture, and
    // closing both leaves the cache's own reference.
    HHandle a = UiIconTexture(7);
    HHandle b = UiIconTexture(7);
    EXPECT_NE(a, b);
    HandleClose(a);
    HandleClose(b);
    EXPECT_EQ(gLoaded[7], 1);
    EXPECT_EQ(gFreed[7], 0);  // the cache still holds it
    HandleClose(UiIconPvpItemTexture(3, 2));
    // A PvP key is row * 340 + the second argument, here 3 * 340 + 2 = 1022.
    EXPECT_EQ(gLoaded[3 * 340 + 2], 1);
    UiIconInvalidateItem(7);
    EXPECT_EQ(gFreed[7], 1);
    // The death test runs in a child process, so the abort does not disturb this one.
    EXPECT_DEATH(UiIconTexture(0), "zero");
}

}  // namespace

namespace {

TEST(UiSkillIcon, TheSkillsArtAndNoneBeyondTheTable) {
    ConstSkillRow row = *ConstSkillGet(12);
    row.icon = 4321;
    // With the alternate icon at zero, the plain icon field is the only one that can give 4321.
    row.iconAlt = 0;
    ConstSkillSetForTest(12, &row);
    EXPECT_EQ(UiSkillIconFile(12), 4321u);
    EXPECT_EQ(UiSkillIconFile(3410), 0u);
    ConstSkillSetForTest(12, nullptr);
}

}  // namespace

namespace kvtest {
namespace {

// Skill icons for the drawing tests: an archive texture per load, counted.
std::map<u32, int> gSkillLoads;
// Every skill gets the same archive picture, so drawing works on a real texture while the count
// still tells the skills apart.
HHandle LoadFileTexture(u32 skill) {
    ++gSkillLoads[skill];
    char16_t name[16];
    FileIdToName(kUiIconEmptyFile, name);
    return FrGr().GrTextureLoad(name, 80);
}

using UiIconDrawScene = OptScene;

TEST_F(UiIconDrawScene, DrawingLoadsTheIconOnceAndSharesTheDecorationsUntilAllIsReleased) {
    UiIconReleaseAll();
    gSkillLoads.clear();
    const CUiIconCache::LoadProc loader = UiIconGetCache(UI_ICON_SKILL).Loader();
    UiIconGetCache(UI_ICON_SKILL).SetLoader(LoadFileTexture);
    struct Case {
        u32 skill, flags;
    } cases[] = {{12, 0}, {12, UI_ICON_DRAW_DIMMED | UI_ICON_DRAW_MARK_A}, {0, UI_ICON_DRAW_MARK_B},
                 {0, UI_ICON_DRAW_EMPTY}, {13, UI_ICON_DRAW_DIMMED}};
    // Both styles run against the same caches: skill 12 is drawn four times and skill 13 twice,
    // yet each may load only once.
    for (u32 style : {0u, UI_ICON_LIST_BORDERED}) {
        HHandle list = UiIconImageListCreate(3, style);
        // Entries are numbered from 0, so getting 3 means that 0, 1 and 2 are already in use. The
        // draws below use 1 and 2.
        EXPECT_EQ(FrameImageListAllocEntry(list), 3u) << "three entries are taken";
        for (const Case& c : cases) UiIconDraw(list, 1, c.skill, c.flags);
        UiIconDrawFile(list, 2, u"\x0101\x0101");
        HandleClose(list);
    }
    // Both lists are closed by now, so the shared images do not depend on a list to stay alive.
    EXPECT_NE(UiIconGetSharedImages(), nullptr);
    EXPECT_EQ(gSkillLoads[12], 1) << "the cache keeps the icon";
    EXPECT_EQ(gSkillLoads[13], 1);
    UiIconReleaseAll();
    EXPECT_EQ(UiIconGetSharedImages(), nullptr);
    UiIconSharedImageCreate();
    const HHandle shared = UiIconGetSharedImages();
    EXPECT_NE(shared, nullptr);
    UiIconSharedImageCreate();
    EXPECT_EQ(UiIconGetSharedImages(), shared) << "made once";
    UiIconReleaseAll();
    UiIconGetCache(UI_ICON_SKILL).SetLoader(loader);
}

// PvP icons come from their rows: an authored row gives a picture, an empty
// row or one past the table the placeholder (no texture), without a fault.
TEST_F(UiIconDrawScene, PvpIconsLoadTheirRowsPictures) {
    UiIconReleaseAll();
    ConstItemPvpRow item{};
    item.modelFileId = kUiIconEmptyFile;
    item.value3 = 3;
    ConstItemPvpSetForTest(5, &item);
    ConstItemPvpUnlock unlock{};
    unlock.modelFileId = kUiIconEmptyFile;
    ConstItemPvpSetUnlockForTest(7, &unlock);
    // The empty rows are made empty: a test before may have loaded a table.
    const ConstItemPvpRow emptyItem{};
    const ConstItemPvpUnlock emptyUnlock{};
    ConstItemPvpSetForTest(6, &emptyItem);
    ConstItemPvpSetUnlockForTest(8, &emptyUnlock);
    // The textures load while this array is initialised, so all four test rows have to be in place
    // before it. The count constants are the first indices past their tables.
    struct Case {
        HHandle texture;
        bool shown;
    } cases[] = {
        {UiIconPvpItemTexture(5, 2), true},
        {UiIconPvpItemTexture(6, 0), false},
        {UiIconPvpItemTexture(kConstItemPvpCount, 0), false},
        {UiIconPvpUnlockTexture(7), true},
        {UiIconPvpUnlockTexture(8), false},
        {UiIconPvpUnlockTexture(kConstItemPvpUnlockCount), false},
    };
    for (u32 i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].texture != nullptr, cases[i].shown) << i;
        // The caller owns each texture it got; a placeholder case has no handle to close.
        if (cases[i].texture) HandleClose(cases[i].texture);
    }
    ConstItemPvpSetForTest(5, nullptr);
    ConstItemPvpSetForTest(6, nullptr);
    ConstItemPvpSetUnlockForTest(7, nullptr);
    ConstItemPvpSetUnlockForTest(8, nullptr);
    UiIconReleaseAll();
}

}  // namespace
}  // namespace kvtest
