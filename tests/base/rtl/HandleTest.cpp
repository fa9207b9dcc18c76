/*
 * Creates, duplicates, looks up and frees reference-counted handles and checks the object count,
 * the record fields and the number of allocated blocks. Each live handle holds one reference to
 * its object, so an object dies with its last handle unless the test took a reference of its own.
 * Handle counts are process-wide: the Handles fixture demands zero live handles before and after
 * its tests, and the fatal cases therefore create theirs only in child processes.
 */
#include "base/rtl/Handle.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Counts its destructions into a caller's counter.
class Counted : public CRefObject {
public:
    // The counter is borrowed and must outlive the object, since the destructor writes to it.
    explicit Counted(int* destroyed) : m_destroyed(destroyed) {}
    ~Counted() override { ++*m_destroyed; }

private:
    int* m_destroyed;
};

// FourCC puts the first character in the top byte: "file" is 0x66696c65, as the message in the
// wrong-key test shows.
const u32 kFile = FourCC("file");
const u32 kTexture = FourCC("grtx");

class Handles : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(HandleGetLiveCount(), 0u) << "a test leaked a handle"; }
    void TearDown() override { EXPECT_EQ(HandleGetLiveCount(), 0u); }
    int destroyed = 0;
};

TEST_F(Handles, KeysAreCheckedUnlessTheRecordKeyIsZero) {
    // A new object starts with no references, so the two creates bring the count to 2.
    auto* object = new Counted(&destroyed);
    HHandle file = HandleCreate(object, "HFile", kFile);
    HHandle profile = HandleCreate(object, "HProfile", 0);
    EXPECT_EQ(object->RefCount(), 2u);

    EXPECT_EQ(HandleGetObject(file, kFile), object);
    // A record key of 0 accepts whatever key the caller passes.
    EXPECT_EQ(HandleGetObject(profile, kTexture), object);
    EXPECT_EQ(HandleGetObject(profile, 0), object);
    EXPECT_EQ(HandleGetObject(nullptr, kFile), nullptr);
    EXPECT_STREQ(file->typeName, "HFile");

    HandleClose(file);
    HandleClose(profile);
    HandleClose(nullptr);
    EXPECT_EQ(destroyed, 1);
}

TEST(HandlesDeathTest, WrongKeyStopsWithBothKeysAndTheObject) {
    EXPECT_EXIT(
        {
            int destroyed = 0;
            HHandle h = HandleCreate(new Counted(&destroyed), "HFile", FourCC("file"));
            HandleGetObject(h, FourCC("grtx"));
        },
        testing::ExitedWithCode(1),
        "accessKey \\(0x67727478\\) != rec->accessKey \\(0x66696c65\\),  "
        "recObject \\(0x[0-9a-f]{16}\\)");
    // The rule does not work the other way: a caller's key of 0 does not match a record that has a
    // key.
    EXPECT_EXIT(
        {
            int destroyed = 0;
            HHandle h = HandleCreate(new Counted(&destroyed), "HFile", FourCC("file"));
            HandleGetObject(h, 0);
        },
        testing::ExitedWithCode(1), "accessKey \\(0x0\\) != rec->accessKey \\(0x66696c65\\)");
}

TEST(HandlesDeathTest, MisuseOfFreedHandlesAndCountsIsFatal) {
    // The anchor keeps the block alive so the freed record stays readable.
    auto freedHandle = [] {
        // Static because the object keeps a pointer to it after the lambda has returned.
        static int destroyed;
        HandleCreate(new Counted(&destroyed), "HAnchor", 0);
        HHandle h = HandleCreate(new Counted(&destroyed), "HFile", FourCC("file"));
        HandleFree(h);
        return h;
    };
    EXPECT_EXIT(HandleFree(freedHandle()), testing::ExitedWithCode(1), "Handle.cpp");
    EXPECT_EXIT(HandleGetObject(freedHandle(), FourCC("file")), testing::ExitedWithCode(1),
                "Handle.cpp");
    EXPECT_EXIT(HandleDuplicate(freedHandle()), testing::ExitedWithCode(1), "Handle.cpp");
    EXPECT_EXIT(HandleCreate(nullptr, "HFile", 0), testing::ExitedWithCode(1), "Handle.cpp");
    // Deleting an object with a reference outstanding is fatal, and so is the release below of one
    // that has none.
    EXPECT_EXIT(
        {
            int destroyed = 0;
            auto* object = new Counted(&destroyed);
            object->AddRef();
            delete object;
        },
        testing::ExitedWithCode(1), "Handle.cpp");
    EXPECT_EXIT(
        {
            int destroyed = 0;
            (new Counted(&destroyed))->Release();
        },
        testing::ExitedWithCode(1), "Handle.cpp");
}

// The callbacks are plain functions with no context argument, so they report through globals.
HHandle g_released;
u32 g_releasedKey;
HHandle g_dupOld;
HHandle g_dupNew;

void OnRelease(HHandle h) {
    g_released = h;
    // Copied during the call, because what matters is the record's state at that moment.
    g_releasedKey = h->accessKey;
}
void OnDuplicate(HHandle oldHandle, HHandle newHandle) {
    g_dupOld = oldHandle;
    g_dupNew = newHandle;
}

TEST_F(Handles, DuplicatesShareTheObjectUntilTheLastFree) {
    auto* object = new Counted(&destroyed);
    HHandle a = HandleCreate(object, "HModel", FourCC("mdl "), OnRelease, OnDuplicate);
    HHandle b = HandleDuplicate(a);
    EXPECT_NE(a, b);
    EXPECT_EQ(g_dupOld, a);
    EXPECT_EQ(g_dupNew, b);
    EXPECT_EQ(HandleGetObject(b, FourCC("mdl ")), object);
    EXPECT_EQ(object->RefCount(), 2u);

    HandleFree(a);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(g_released, a);
    EXPECT_EQ(g_releasedKey, kHandleKeyFree) << "the callback sees the record already free";
    EXPECT_EQ(object->RefCount(), 1u);

    HandleFree(b);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(g_released, b);
}

TEST_F(Handles, ExtraReferencesKeepTheObject) {
    auto* object = new Counted(&destroyed);
    HHandle h = HandleCreate(object, "HProfile", 0);
    object->AddRef();
    HandleClose(h);
    EXPECT_EQ(destroyed, 0);
    object->Release();
    EXPECT_EQ(destroyed, 1);
}

TEST_F(Handles, BlocksOf256AreReturnedWhenTheLastHandleCloses) {
    auto* object = new Counted(&destroyed);
    // This reference keeps the object alive when all 257 handles are closed, so destroyed stays 0
    // until the final Release.
    object->AddRef();
    std::vector<HHandle> handles;
    for (int i = 0; i < 256; ++i) handles.push_back(HandleCreate(object, "HFile", kFile));
    EXPECT_EQ(HandleGetBlockCount(), 1u);
    // The first block is full at 256, so this one needs a second.
    handles.push_back(HandleCreate(object, "HFile", kFile));
    EXPECT_EQ(HandleGetBlockCount(), 2u);
    EXPECT_EQ(HandleGetLiveCount(), 257u);
    for (HHandle h : handles) HandleClose(h);
    EXPECT_EQ(HandleGetBlockCount(), 0u);
    EXPECT_EQ(HandleGetLiveCount(), 0u);
    EXPECT_EQ(destroyed, 0);
    object->Release();
}

TEST_F(Handles, FreedRecordsStayOutOfUseAsLongAsPossible) {
    auto* object = new Counted(&destroyed);
    object->AddRef();
    // Keeps the block allocated, so stale can be read after its free.
    HHandle anchor = HandleCreate(object, "HFile", kFile);
    HHandle stale = HandleCreate(object, "HFile", kFile);
    HandleFree(stale);
    EXPECT_EQ(stale->object, nullptr);
    EXPECT_EQ(stale->accessKey, kHandleKeyFree);

    // The block's other 254 records are handed out before the freed one.
    std::vector<HHandle> handles;
    for (int i = 0; i < 254; ++i) {
        handles.push_back(HandleCreate(object, "HFile", kFile));
        ASSERT_NE(handles.back(), stale) << "after " << i << " creates";
    }
    EXPECT_EQ(HandleGetBlockCount(), 1u);
    // The anchor, the 254 new handles and this one make 256, so the block is exactly full and no
    // second one is needed.
    handles.push_back(HandleCreate(object, "HFile", kFile));
    EXPECT_EQ(handles.back(), stale) << "taken once the taking list ran dry";
    EXPECT_EQ(HandleGetBlockCount(), 1u);

    for (HHandle h : handles) HandleClose(h);
    HandleClose(anchor);
    object->Release();
}

}  // namespace
