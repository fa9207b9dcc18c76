#pragma once
// The agent views behind the client modules: the flat-map double and the
// writer-made models of AvKit, and the client's receive fixtures in front, so
// that server messages as bytes reach the views through the tables the
// start-up fills (AvJoinClient).

#include "AvKit.h"

#include "client/EvKit.h"

#include "avatars/AvReact.h"
#include "client/ItCliApi.h"
#include "loopsrv/LsCodec.h"
#include "net/LogCapture.h"

namespace avtest {

// The client's fixture, driven by the views' fixture.
class ClientPart : public kvtest::EvTest {
public:
    using kvtest::CliTest::Float;
    using kvtest::CliTest::Point;
    // The client's table also makes models and shares the views' clock.
    void Up() {
        void* time = PropGet(kPropSlotTime);
        void* random = PropGet(kPropSlotRandom);
        tableFlags = kPropInteractive | kPropNoConstructors;
        SetUp();
        PropSet(kPropSlotTime, time);
        PropSet(kPropSlotRandom, random);
    }
    void Down() {
        PropSet(kPropSlotTime, nullptr);
        PropSet(kPropSlotRandom, nullptr);
        TearDown();
    }
    void TestBody() override {}
};

class AvClientTest : public AvTest {
protected:
    void SetUp() override {
        AvTest::SetUp();
        cli.Up();
        ItCliHasOwnInventory();  // the item context, which registers the items on the ground
        ItCliSetFileRequestForTest([](u32, const u32*, u32) {});
        AvJoinClient();
    }
    void TearDown() override {
        AvShutdown();
        AvLeaveClient();
        ItCliSetFileRequestForTest(nullptr);
        cli.Down();
        AvTest::TearDown();
    }
public:
    bool Send(const loopsrv::Msg& m) { return cli.Send(m); }
    static loopsrv::Field Point(float x, float y) { return ClientPart::Point(x, y); }
    static loopsrv::Field Float(float f) { return ClientPart::Float(f); }
    // An agent of the kind (1 living, 2 gadget, 4 item) with its kind data.
    bool Spawn(u32 agent, u32 kindData, u32 kind, float x = 0, float y = 0) {
        using loopsrv::Num;
        const float inf = __builtin_inff();
        return Send({34,
                     {Num(agent), Num(kindData), Num(kind), Num(0), Point(x, y), Num(0), Point(1, 0), Num(0),
                      Float(100), Float(1), Float(10), Num(0), Float(0), Num(0), Num(0), Num(0), Num(0), Point(0, 0),
                      Point(inf, inf), Num(0), Num(0), Point(inf, inf), Num(0)}});
    }
    // A gadget type: model file, info word, size byte.
    bool GadgetType(u32 type, u32 model, u32 info, u32 size, const std::u16string& name = u"") {
        using loopsrv::Num;
        return Send({267, {Num(type), Num(model), Num(info), Num(size), loopsrv::Text(name)}});
    }
    // An item the item client knows: general record and information.
    bool Item(u32 item, u32 fileId, u32 type, u32 flags = 0) {
        using loopsrv::Num;
        return Send({355, {Num(item), Num(fileId), Num(type), Num(0), Num(0), Num(0), Num(0), Num(flags), Num(0)}}) &&
               Send({357, {Num(item), Num(0), Num(1), loopsrv::Text(u""), Num(0)}});
    }
    void Frame(float seconds = 0.05f) {
        AvFrameUpdate(seconds);
        TArray<HModel> list;
        u32 first, count;
        AvRender(&list, &first, seconds, &count);
        // Only the views' entries carry a reference of their own.
        for (u32 k = first; k < first + count; ++k) HandleClose(list[k]);
    }

    ClientPart cli;
};

}  // namespace avtest
