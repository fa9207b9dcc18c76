// Mannequins placed, dressed and removed by the server's messages 136 to 138
// through the character client and the reaction table, on writer-made
// composite data.

#include "AvClientKit.h"

#include "avatars/AvMannequin.h"
#include "avatars/CpsData.h"
#include "client/CharData.h"
#include "kvcontent/KcWriters.h"
#include "models/ModelApi.h"

#include <cstring>

namespace {

using namespace avtest;
using kvcontent::CompositeData;
using kvcontent::CompositeRecord;
using loopsrv::Num;

// The nine body records use the geometry ids from here to 14508, and the fixture stores a model
// for this first one.
constexpr u32 kSkeleton = 14500;
// This is the item's index in the records built by Data: one empty record, nine body records, then
// the item at 10. Adding a record before it shifts the index.
constexpr u32 kItemComposite = 10;
constexpr u32 kItemGeometry = 14520;

// The type starts at bit 22 and the profession at bit 18 of the first word, so the profession must
// stay below 16 or it would spill into the type.
CompositeRecord Record(u32 type, u32 profession, u32 geometry) {
    CompositeRecord r;
    r.words[0] = type << 22 | profession << 18 | 0x21;
    r.words[1] = r.words[6] = geometry;
    return r;
}

// The body of race 0, profession 1, and one body item.
CompositeData Data() {
    CompositeData d;
    d.races = 1;
    // Record 0 is left empty, so the lists below name records from 1 on.
    d.records.push_back(CompositeRecord{});
    const u32 types[] = {1, 3, 4, 5, 6, 10, 11, 12, 13};
    for (u32 i = 0; i < 9; ++i) {
        // Type 1 leads to record 1 and type 13 to record 9. The index i + 1 holds only while each
        // list gets its record in the same pass.
        d.lists[{0, 1, types[i]}] = {u16(i + 1)};
        d.records.push_back(Record(types[i], 0, kSkeleton + i));
    }
    d.records.push_back(Record(15, 1, kItemGeometry));
    return d;
}

// The profession has to be the 1 that Data files its lists under, or the look would find no body.
u32 Appearance() {
    return CharDataPackField(kCharFieldProfession, 1) | CharDataPackBodyScale(8);
}

struct Request {
    std::vector<u32> ids;
    u32 flags;
};

// Static because the request hook is a lambda without captures and can't reach the fixture. It
// outlives a test, so SetUp clears it.
std::vector<Request>& Requests() {
    static std::vector<Request> r;
    return r;
}

loopsrv::Field Floats(std::vector<float> f) {
    std::vector<u8> b(4 * f.size());
    std::memcpy(b.data(), f.data(), b.size());
    return loopsrv::Bytes(b);
}

class AvMannequinTest : public AvClientTest {
protected:
    void SetUp() override {
        AvClientTest::SetUp();
        Store(kSkeleton, mdltest::InstModel());
        const std::vector<u8> bytes = kvcontent::CompositeWrite(Data());
        ASSERT_EQ(CpsDataLoadBytes(bytes.data(), u32(bytes.size())), 1u);
        Requests().clear();
        AvMannequinSetFileRequestForTest(
            [](u32 n, const u32* ids, u32 flags) { Requests().push_back({{ids, ids + n}, flags}); });
    }
    void TearDown() override {
        AvClientTest::TearDown();  // the views' shutdown releases the mannequins
        AvMannequinSetFileRequestForTest(nullptr);
        // The composite data goes last, after the base teardown has released the mannequins built
        // from it.
        CpsDataClear();
    }

public:
    // Sends slot, appearance, item count, five item fields and ten dye fields. The count is taken
    // before the list is padded with zeros to five. It is public, like its neighbours, because the
    // case table calls it through a pointer to this class from a derived test.
    bool Look(u32 slot, std::vector<u32> items) {
        loopsrv::Msg m{136, {Num(slot), Num(Appearance()), Num(u32(items.size()))}};
        items.resize(5);
        for (u32 id : items) m.fields.push_back(Num(id));
        for (u32 k = 0; k < 10; ++k) m.fields.push_back(Num(0));  // dyes and their variants
        return Send(m);
    }
    bool Place(u32 slot, float x, float y, float fx, float fy) {
        return Send({138, {Num(slot), Floats({x, y, 0}), Floats({fx, fy})}});
    }
    u32 Drawn(const Vec3& eye) {
        TArray<HModel> list;
        MannequinRender(eye, &list, 0.0f);
        // The render list hands over open model handles, so each must be closed here or the
        // instance count would stay up.
        for (u32 k = 0; k < list.Count(); ++k) HandleClose(list[k]);
        return list.Count();
    }
};

TEST_F(AvMannequinTest, APlaceBeforeTheLookSetsWhereTheFigureStands) {
    ASSERT_TRUE(Place(3, 1000, 0, 0, 1));
    // The pointer is kept across the look below: the look must fill the same record and keep its
    // place and facing.
    const Mannequin* m = MannequinGet(3);
    ASSERT_NE(m, nullptr) << "the place creates the record";
    EXPECT_EQ(m->model, nullptr);
    ASSERT_TRUE(Look(3, {kItemComposite}));
    ASSERT_NE(m->model, nullptr);
    EXPECT_FLOAT_EQ(m->position.x, 1000.0f);
    EXPECT_FLOAT_EQ(m->facing[1], 1.0f);
    EXPECT_FLOAT_EQ(ModelGetScale(m->model), kMannequinScale);
    ASSERT_EQ(Requests().size(), 1u);
    EXPECT_EQ(Requests()[0].flags, 0x10u);
    EXPECT_FALSE(Requests()[0].ids.empty());

    // Drawn only nearer than 5000 units to the eye.
    EXPECT_GT(Drawn({1000, 4999, 0}), 0u);
    EXPECT_EQ(Drawn({1000, 5000, 0}), 0u);
}

TEST_F(AvMannequinTest, ASecondLookReleasesTheFirstAndRemoveEndsIt) {
    ASSERT_TRUE(Look(0, {}));
    const Mannequin* m = MannequinGet(0);
    ASSERT_NE(m, nullptr);
    // The baseline is one dressed figure, so an unreleased first model would show as a higher
    // count.
    const u32 instances = ModelGetInstanceCount();
    ASSERT_TRUE(Look(0, {kItemComposite}));
    EXPECT_EQ(ModelGetInstanceCount(), instances) << "the first model went before the second came";
    ASSERT_TRUE(Send({137, {Num(0)}}));
    // Removal empties the record but leaves it in place, so the old pointer can still be read.
    EXPECT_EQ(m->model, nullptr);
    EXPECT_EQ(m->composite, nullptr);
    EXPECT_EQ(Drawn({0, 0, 0}), 0u);
}

TEST_F(AvMannequinTest, ServerValuesTheMannequinsCannotUseAreLogged) {
    struct Case {
        std::function<bool(AvMannequinTest*)> send;
        const char* line;
    };
    const float nan = __builtin_nanf("");
    const Case cases[] = {
        {[](AvMannequinTest* t) { return t->Look(64, {}); }, "mannequin slot 64 is past the last"},
        {[](AvMannequinTest* t) { return t->Send({137, {Num(200)}}); }, "mannequin slot 200 is past the last"},
        {[](AvMannequinTest* t) { return t->Place(64, 0, 0, 1, 0); }, "mannequin slot 64 is past the last"},
        {[nan](AvMannequinTest* t) { return t->Place(1, nan, 0, 1, 0); }, "not a number"},
        {[](AvMannequinTest* t) {
             // Five item and ten dye fields follow, as in a good message, so the count of 6 is the
             // one thing wrong.
             loopsrv::Msg m{136, {Num(2), Num(Appearance()), Num(6)}};
             for (u32 k = 0; k < 15; ++k) m.fields.push_back(Num(kItemComposite));
             return t->Send(m);
         },
         "6 items for mannequin 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A new capture for each case keeps lines logged by earlier cases out of the count.
        kvtest::LogCapture log;
        // Send still succeeds: a bad value is logged and dropped, but the message counts as
        // handled.
        ASSERT_TRUE(c.send(this));
        EXPECT_EQ(log.Count(c.line), 1u);
    }
    // A good place would have created a record, so null shows that the values were refused before
    // anything was stored.
    for (u32 slot : {1u, 2u}) EXPECT_EQ(MannequinGet(slot), nullptr) << slot;
    EXPECT_TRUE(Requests().empty());
}

}  // namespace
