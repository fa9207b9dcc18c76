#pragma once
// The game-UI harness: the outer UI started for real and headless, the
// real client modules fed server records through the shared game channel,
// a fake game connection that keeps every send, virtual time stepped one
// frame at a time, and look-ups of the frames by name or child-id path.
// Tests never sleep: time moves only in Run.
//
// Goldens: Golden(name, tolerance) compares the next presented frame with
// tests/data/ui/<name>.png. To write them again after a deliberate change:
//   KV_UPDATE_GOLDENS=1 build/tests/kv_ui_tests --gtest_filter='<Suite>.<Test>'
// and look at the written PNG before committing it. A mismatch leaves
// <name>.actual.png and <name>.diff.png in the working folder (build/tests
// under ctest). The picture is the device's back buffer (1024x768), which the
// laid-out fixture (layOut) or ShowWindow makes it present.

#include "GameFields.h"
#include "UiStartKit.h"

#include <cctype>
#include <functional>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "avatars/AvApi.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Str.h"
#include "client/CliFeed.h"
#include "client/CliNotify.h"
#include "client/ChCliApi.h"
#include "client/ChCliViews.h"
#include "client/MsCliApi.h"
#include "client/MsCliGame.h"
#include "events/EvtQueue.h"
#include "frames/FrFont.h"
#include "engine/map/Map.h"
#include "engine/map/MapDetail.h"
#include "frames/FrApi.h"
#include "frames/FrFrame.h"
#include "frames/FrGraphics.h"
#include "frames/FrModel.h"
#include "graphics/d3d9/Dx9Dev.h"
#include "host/gpu/GpuGolden.h"
#include "loopsrv/LsCodec.h"
#include "mapwrite/MapWrite.h"
#include "net/gc/GcGameCmd.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiApi.h"
#include "ui/UiGame.h"
#include "ui/UiRoot.h"
#include "ui/world/GmCam.h"
#include "ui/world/GmView.h"
#include "ui/world/GmWalk.h"

namespace kvtest {

// Whether a coded text is text id, or holds it as a nested string (the
// harness has no string file to decode it).
inline bool CodedHoldsText(const u16* coded, u32 id) {
    if (!coded) return false;
    const std::u16string have(reinterpret_cast<const char16_t*>(coded));
    const std::u16string want(reinterpret_cast<const char16_t*>(TextGet(id)));
    if (have.compare(0, want.size(), want) == 0) return true;
    for (size_t at = 0; at < have.size(); ++at)
        if (IsParamSegment(u16(have[at])) && have.compare(at + 1, want.size(), want) == 0) return true;
    return false;
}

// The world's detail levels before any test ran.
inline const u32 gameUiStartDetail[kMapDetailTerrain + 1] = {MapGetDetailLevel(0), MapGetDetailLevel(1),
                                                             MapGetDetailLevel(2)};

// Assertions fail the test instead of ending the process.
struct GameUiAssert : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Keeps the last presented frame and hands every frame on to the window.
class GameUiFrames : public host::FrameSink {
public:
    void onFrame(const host::GpuFrame& frame) override {
        last.onFrame(frame);
        if (next) next->onFrame(frame);
    }
    host::FrameSink* next = nullptr;
    host::GpuFrameBuffer last;
};

// One entry of the draw list: a textured or coloured quad, or a text run, of
// a frame's content layer.
struct GameUiDrawItem {
    u32 frame = 0;
    u32 layer = 0;            // the frame's content layer, 0 to 9
    std::u16string texture;   // a quad's texture name (empty: a colour, or a text run)
    u32 file = 0;             // the file id that name stands for (0: a path)
    std::u16string text;      // a text run's text
    FrRectF rect{};           // a quad's rectangle, a text run's clip, in frame units
    bool IsText() const { return !text.empty(); }
};

// What the frame toolkit asked of the graphics core, by handle: the textures
// by name, the materials by their first texture, the frame models (quads and
// text runs). The services are plain functions: one record at a time.
struct GameUiGraphics {
    struct Model {
        std::u16string texture, text;
        FrRectF rect{};
    };
    std::map<const void*, std::u16string> textures, materials;
    std::map<const void*, FrRectF> geosets;
    std::map<const void*, Model> models;
    // Every coded text the toolkit asked to decode (titles, key texts,
    // labels), in order; a test clears it.
    std::vector<std::u16string> decodes;
    FrGraphicsServices real{};

    static GameUiGraphics*& Current() {
        static GameUiGraphics* s = nullptr;
        return s;
    }
    void Install() {
        Current() = this;
        FrSetGraphicsHooksForTest(nullptr);
        real = FrGr();
        FrGraphicsServices s = real;
        s.GrTextureLoad = [](const char16_t* name, u32 flags) {
            HHandle t = Current()->real.GrTextureLoad(name, flags);
            if (t && name) Current()->textures[Key(t)] = name;
            return t;
        };
        s.GrMaterialCreate = [](u32 count, const HHandle* textures, const u32* ops, const u32* layerFlags,
                                const s32* coords, const s32* transforms, u32 flags, u32 sortOrder) {
            HHandle m = Current()->real.GrMaterialCreate(count, textures, ops, layerFlags, coords, transforms, flags,
                                                         sortOrder);
            if (m) Current()->materials[Key(m)] = count ? Current()->TextureName(textures[0]) : std::u16string();
            return m;
        };
        s.GrGeosetCreate = [](u32 count, u32 format, const void* vertices, u32 indexCount, const u16* indices,
                              u32 ownership) {
            HHandle g = Current()->real.GrGeosetCreate(count, format, vertices, indexCount, indices, ownership);
            // Frame quads: lower-left, lower-right, upper-left, upper-right.
            if (g && format == kFrModelFormat && count == 4) {
                const float* v = static_cast<const float*>(vertices);
                Current()->geosets[Key(g)] = {v[0], v[1], v[15], v[16]};
            }
            return g;
        };
        s.GrModelCreate = [](u32 count, const HHandle* geosets, const HHandle* materials, const u32* drawFlags,
                             const u32* colors) {
            HHandle m = Current()->real.GrModelCreate(count, geosets, materials, drawFlags, colors);
            if (m) {
                Model r;
                if (count) {
                    auto g = Current()->geosets.find(Key(geosets[0]));
                    if (g != Current()->geosets.end()) r.rect = g->second;
                    auto t = Current()->materials.find(materials ? Key(materials[0]) : nullptr);
                    if (t != Current()->materials.end()) r.texture = t->second;
                }
                Current()->models[Key(m)] = r;
            }
            return m;
        };
        s.GrModelSetMaterial = [](HHandle model, u32 part, HHandle material) {
            Current()->real.GrModelSetMaterial(model, part, material);
            auto t = Current()->materials.find(Key(material));
            if (part == 0) Current()->models[Key(model)].texture = t != Current()->materials.end() ? t->second : u"";
        };
        s.GrFontBuildModel = [](HHandle font, const char16_t* text, u32 length, float height, const float* position,
                                const float* clip, u32 color, u32 flags) {
            HHandle m = Current()->real.GrFontBuildModel(font, text, length, height, position, clip, color, flags);
            // A label without a clip (the score chart's) records an empty one.
            const FrRectF rect = clip ? FrRectF{clip[0], clip[1], clip[2], clip[3]} : FrRectF{};
            if (m) Current()->models[Key(m)] = {u"", std::u16string(text, length), rect};
            return m;
        };
        s.TextDecodeStart = [](const u16* coded, FrDecodeDoneProc done, void* context) -> TextRequest* {
            std::u16string text;
            for (const u16* p = coded; p && *p; ++p) text.push_back(char16_t(*p));
            Current()->decodes.push_back(text);
            return Current()->real.TextDecodeStart(coded, done, context);
        };
        FrSetGraphicsHooksForTest(&s);
    }
    void Remove() {
        if (Current() != this) return;
        FrSetGraphicsHooksForTest(nullptr);
        Current() = nullptr;
    }
    // Records go by the object behind a handle: the toolkit keeps duplicates.
    static const void* Key(HHandle h) { return h ? static_cast<const void*>(h->object) : nullptr; }
    std::u16string TextureName(HHandle texture) const {
        auto t = textures.find(Key(texture));
        return t != textures.end() ? t->second : std::u16string();
    }
};

class GameUi : public UiStartTest {
protected:
    static constexpr u32 kMapFile = 0x4201;
    static constexpr u32 kFormsFile = 0x4202;
    static constexpr u32 kSmallWindow[2] = {320, 240};
    static constexpr u32 kPlayer = 5;
    // The world's detail levels as the process started (read before main).
    static u32 StartDetailLevel(u32 which) { return gameUiStartDetail[which]; }
    static constexpr float kSpawn[2] = {100, 200};

    void SetUp() override {
        UiStartTest::SetUp();
        EdSetAssertReporter([](const char* message, const char* file, int line, const void*) {
            throw GameUiAssert(std::string("assertion ") + (message ? message : "") + " at " + (file ? file : "") +
                               ":" + std::to_string(line));
        });
        feed.Open();
        CliSetGameConnForTest(feed.conn);
        ChCliSetViews(AvGetClientViews());
        // The formats the client sends and those it receives.
        loopsrv::TableBuild(loopsrv::GameSendFormats().data(), u32(loopsrv::GameSendFormats().size()), 512,
                            &sentTable, nullptr);
        loopsrv::TableBuild(loopsrv::GameRecvFormats().data(), u32(loopsrv::GameRecvFormats().size()), 4096,
                            &recvTable, nullptr);
        // With layOut, the forms that lay the root and the game frame over
        // the window, so that the world view has an area, a projection and
        // the mouse, and the compass in its corner as the content places it. The window is small: the world is drawn every frame on
        // the software device.
        if (layOut) {
            WriteText(kFormsFile,
                      u"[SCREEN]\r\nDefSize=1024,768\r\nRoot=0,0,1024,768,LRTB\r\n"
                      u"[UiRoot]\r\nDefSize=1024,768\r\nGame=0,0,1024,768,LRTB\r\n"
                      u"[GmView]\r\nDefSize=1024,768\r\nCompass=880,560,140,140,RB\r\n" + moreForms);
            UiFilesGet().forms = kFormsFile;
        }
        graphics.Install();
        ASSERT_EQ(Init(), 1u);
        KeepFrames();
        // The world's detail levels are process-wide settings the options
        // pages change; one left changed by an earlier test alters the 3-D
        // scene behind every golden, so say who is at fault here instead.
        for (u32 which = 0; which <= kMapDetailTerrain; ++which)
            ASSERT_EQ(MapGetDetailLevel(which), StartDetailLevel(which))
                << "an earlier test left world detail setting " << which << " changed";
        // The camera and the movement record are process-wide: each test
        // starts from their first state.
        Do([] {
            GmCamResetForTest();
            GmWalkResetForTest();
        });
        InStep([] { UiCreateRoot(); });
        root = UiRootGet();
        ASSERT_NE(root, 0u);
        game = FrameGetChild(root, kUiRootGame);
        ASSERT_NE(game, 0u);
        WriteFlatMap(flatMapHalfWidth);
        if (layOut) ShowWindow(kSmallWindow[0], kSmallWindow[1]);
    }
    void TearDown() override {
        ReleaseFrames();
        Shutdown();
        graphics.Remove();
        ChCliSetViews(nullptr);
        CliSetGameConnForTest(nullptr);
        feed.Close();
        EdSetAssertReporter(nullptr);
        UiStartTest::TearDown();
    }

    // Runs fn on the game context's table, as its handlers run.
    void Do(const std::function<void()>& fn) {
        Enter();
        fn();
    }

    // Whole frames of virtual time, 16 ms each (the last one shorter).
    void Run(u32 ms) {
        while (ms) {
            const u32 step = ms < 16 ? ms : 16;
            StepAfter(step);
            ms -= step;
        }
        Enter();
    }

    // A server record of the game channel, framed with its own table and
    // received as the message layer would.
    bool Recv(u32 code, std::vector<loopsrv::Field> fields) {
        const loopsrv::Msg m{code, std::move(fields)};
        const GcMsgFormat* f = loopsrv::TableFind(recvTable, code);
        if (!f) return ADD_FAILURE() << "no record " << code, false;
        std::vector<u8> bytes;
        if (!loopsrv::Encode(*f, m, &bytes)) return ADD_FAILURE() << "record " << code << " does not fit", false;
        bool ok = false;
        Do([&] { ok = feed.Feed(bytes); });
        return ok;
    }

    // What the client sent since the last call, decoded.
    std::vector<loopsrv::Msg> Sent() {
        std::vector<u8> bytes = feed.SentBytes();
        pending.insert(pending.end(), bytes.begin(), bytes.end());
        std::vector<loopsrv::Msg> out;
        size_t at = 0;
        while (at < pending.size()) {
            loopsrv::Msg m;
            size_t used = 0;
            std::string why;
            if (loopsrv::Decode(sentTable, pending.data() + at, pending.size() - at, &m, &used, &why) !=
                loopsrv::DecodeResult::Ok)
                break;
            out.push_back(m);
            at += used;
        }
        pending.erase(pending.begin(), pending.begin() + at);
        sent.insert(sent.end(), out.begin(), out.end());
        return out;
    }

    // The next sent message is code, with these leading numbers.
    void ExpectSent(u32 code, std::vector<u32> nums = {}) {
        Sent();
        ASSERT_FALSE(sent.empty()) << "nothing sent; expected " << code;
        const loopsrv::Msg m = sent.front();
        sent.erase(sent.begin());
        EXPECT_EQ(m.code, code) << loopsrv::MsgText(m);
        for (size_t i = 0; i < nums.size() && i < m.fields.size(); ++i) EXPECT_EQ(m.fields[i].num, nums[i]) << i;
    }
    // Drops everything sent until now.
    void ForgetSent() {
        Sent();
        sent.clear();
    }
    bool WasSent(u32 code) {
        Sent();
        for (const loopsrv::Msg& m : sent)
            if (m.code == code) return true;
        return false;
    }

    // The map entry and the own agent's arrival, as the server plays them.
    // With observer set the entry is an observer's.
    void EnterWorld(u32 map, u32 instance, u32 agent, u32 observer = 0) {
        Travel(map, instance, observer);
        LoadMap();
        if (::testing::Test::HasFatalFailure()) return;
        Arrive(agent);
    }
    // The entry's steps one by one: the game server's connection, the travel
    // order (the client says hello with 152 once both are in), the map, the
    // own agent.
    void Travel(u32 map, u32 instance, u32 observer = 0) {
        Connected();
        Recv(412, {loopsrv::Num(kPlayer), loopsrv::Num(map), loopsrv::Num(instance), loopsrv::Num(3),
                   loopsrv::Num(2), loopsrv::Num(observer)});
        EXPECT_TRUE(WasSent(152)) << "the hello";
    }
    void LoadMap() {
        Recv(408, {loopsrv::Num(kMapFile), Pt(kSpawn[0], kSpawn[1]), loopsrv::Num(0), loopsrv::Num(64),
                   loopsrv::Num(0)});
        ASSERT_TRUE(WasSent(151)) << "the map loaded";
    }
    // The game server's connection attempt succeeded, as the connection
    // layer posts it (result 0 and no address).
    void Connected() {
        const u8 attempt[kGcGameConnectBytes] = {};
        Do([&] { MsCliHandlePosted(kGcEventGameConnect, attempt, sizeof attempt); });
    }
    void Arrive(u32 agent) {
        const float inf = __builtin_inff();
        Recv(33, {loopsrv::Num(1000)});
        Recv(32, {loopsrv::Num(10)});
        Recv(50, {loopsrv::Text(u"Aria"), loopsrv::Num(1), loopsrv::Num(2), loopsrv::Num(3), loopsrv::Num(4),
                  loopsrv::Num(5), loopsrv::Num(6)});
        Recv(89, {loopsrv::Num(kPlayer), loopsrv::Text(u"Aria")});
        Recv(90, {loopsrv::Num(kPlayer), loopsrv::Num(agent), loopsrv::Num(0x00300001), loopsrv::Num(0),
                  loopsrv::Num(0), loopsrv::Num(0), loopsrv::Text(u"Aria")});
        Recv(34, {loopsrv::Num(agent), loopsrv::Num(kChCliPlayerBase + kPlayer), loopsrv::Num(1), loopsrv::Num(0),
                  Pt(kSpawn[0], kSpawn[1]), loopsrv::Num(0), Pt(1, 0), loopsrv::Num(0), F32(100), F32(1), F32(10),
                  loopsrv::Num(0), F32(0), loopsrv::Num(0), loopsrv::Num(0), loopsrv::Num(1000), loopsrv::Num(0),
                  Pt(0, 0), Pt(inf, inf), loopsrv::Num(0), loopsrv::Num(0), Pt(inf, inf), loopsrv::Num(0)});
        Recv(36, {loopsrv::Num(agent), loopsrv::Num(3)});
        Recv(401, {});
        Run(16);
    }
    // Another player's record and agent, standing at (x, y).
    void OtherArrives(u32 player, u32 agent, const char16_t* name, float x, float y) {
        const float inf = __builtin_inff();
        using loopsrv::Num;
        Recv(89, {Num(player), loopsrv::Text(name)});
        Recv(90, {Num(player), Num(agent), Num(0x00300001), Num(0), Num(0), Num(0), loopsrv::Text(name)});
        Recv(34, {Num(agent), Num(kChCliPlayerBase + player), Num(1), Num(0), Pt(x, y), Num(0), Pt(1, 0), Num(0),
                  F32(100), F32(1), F32(10), Num(0), F32(0), Num(0), Num(0), Num(1000), Num(0), Pt(0, 0),
                  Pt(inf, inf), Num(0), Num(0), Pt(inf, inf), Num(0)});
        Recv(36, {Num(agent), Num(3)});
        Run(16);
    }

    // Input through the window layer: each queues the host's event for the
    // next frame (Run steps it). Positions are root units, y from the bottom;
    // held is the button mask after the event.
    void Queue(u32 code, u32 size, const void* payload) {
        EvtQueueAppend(IEvtApi::Queue(created), code, size, payload);
    }
    // The window takes its size: drawing starts, and with layOut the frames
    // follow the size.
    void ShowWindow(u32 width = 1024, u32 height = 768) {
        const u32 size[2] = {width, height};
        Queue(EVT_WINDOW_SIZE, sizeof size, size);
        Run(32);
    }
    void Mouse(u32 code, u32 button, float x, float y, u32 held, u32 flags = 0, u32 modifiers = 0) {
        FrSizeF root{};
        Do([&] { root = FrRootGetSize(); });
        const EvtMousePayload e{button, flags, x / root.w, y / root.h, held, modifiers};
        Queue(code, sizeof e, &e);
    }
    void Press(u32 button, float x, float y, u32 held, u32 flags = 0) {
        Mouse(EVT_MOUSE_DOWN, button, x, y, held, flags);
    }
    void Move(float x, float y, u32 held = 0) { Mouse(EVT_MOUSE_MOVE, EVT_BUTTON_MOVE, x, y, held); }
    void Release(u32 button, float x, float y, u32 held = 0) { Mouse(EVT_MOUSE_UP, button, x, y, held); }
    // A mouse-look movement while a captured button is held.
    void Look(float dx, float dy, u32 held) {
        const EvtMousePayload e{EVT_BUTTON_MOVE, 0, dx, dy, held, 0};
        Queue(EVT_MOUSE_LOOK, sizeof e, &e);
    }
    void Wheel(s32 delta, float x, float y) { Mouse(EVT_WHEEL, u32(delta), x, y, 0); }
    // Binds a physical key to an action of the key map.
    void Bind(u32 action, u32 key) {
        Do([&] {
            u32 map[kFrKeyCount];
            FrameGetKeyMap(kFrKeyCount, map);
            map[key] = action;
            FrameSetKeyMap(kFrKeyCount, map);
        });
    }
    void KeyDown(u32 key, u32 modifiers = 0) {
        const EvtKeyPayload e{key, 0, modifiers};
        Queue(EVT_KEY_DOWN, sizeof e, &e);
    }
    void KeyUp(u32 key, u32 modifiers = 0) {
        const EvtKeyPayload e{key, 0, modifiers};
        Queue(EVT_KEY_UP, sizeof e, &e);
    }
    // Text typed on the keyboard, to the frame that has the keyboard focus:
    // each character between the press and the release of its key, as the
    // window layer delivers them (a character goes to the focus only while
    // one of its keys is down). Characters without a key of their own come
    // on key 0.
    void Type(const std::u16string& text) {
        for (char16_t c : text) {
            const u32 key = c < 128 && std::isalnum(c) ? u32(std::toupper(c)) : c == u' ' ? 32u : 0u;
            KeyDown(key);
            const EvtCharPayload e{u16(c), 0, 0, 0};
            Queue(EVT_CHAR, sizeof e, &e);
            KeyUp(key);
        }
        Run(16);
    }
    // A typed drag: source starts a drag of kind with its data (copied when
    // size is given) under the left button, the mouse carries it to (x, y)
    // and drops it there. The source hears how it ended.
    void Drag(u32 source, u32 kind, const void* data, u32 size, float x, float y) {
        FrRectF from{};
        Do([&] { from = FrameGetClipRect(source); });
        Move((from.x0 + from.x1) / 2, (from.y0 + from.y1) / 2);
        Run(16);
        Do([&] { FrameBeginDrag(source, 0, 0, kind, data, size); });
        Move(x, y, 1);
        Run(16);
        Release(0, x, y);
        Run(16);
    }
    // Every sent message of a code, from the start of the test.
    std::vector<loopsrv::Msg> AllSent(u32 code) {
        Sent();
        std::vector<loopsrv::Msg> out;
        for (const loopsrv::Msg& m : sent)
            if (m.code == code) out.push_back(m);
        return out;
    }
    // The floats of a sent field (a point or a vector).
    static std::vector<float> Floats(const loopsrv::Field& f) {
        std::vector<float> out(f.bytes.size() / 4);
        if (!out.empty()) std::memcpy(out.data(), f.bytes.data(), out.size() * 4);
        return out;
    }

    void Notify(u32 code, uintptr_t w = 0, uintptr_t l = 0) {
        Do([&] { FrameBroadcast(code, w, l); });
    }

    u32 View() { return FrameGetChild(game, kUiGameWorld); }
    // A child of the world view by frame name.
    u32 Find(const char16_t* name) { return View() ? FrameFindChildByNameHash(View(), StrHashIW(name)) : 0; }
    // A frame by child ids from the game frame.
    u32 Find(std::initializer_list<u32> path) {
        u32 f = game;
        for (u32 id : path) {
            f = f ? FrameGetChild(f, id) : 0;
        }
        return f;
    }

    // The presented picture against tests/data/ui/<name>.png: steps until the
    // device presents a frame, then every colour channel of every pixel must
    // be within tolerance (a few levels absorb the rounding of blends and
    // filtering). strays pixels may differ more: the game frame's backdrop
    // and the world move from frame to frame along their edges. goldenFolder
    // moves the goldens, for the harness's own tests.
    void Golden(const std::string& name, u32 tolerance, u32 strays = 0) {
        const u32 before = presented.last.frames;
        for (u32 i = 0; i < 8 && presented.last.frames == before; ++i) Run(16);
        ASSERT_GT(presented.last.frames, before) << "no frame presented: the window has no size (ShowWindow)";
        host::test::ExpectGoldenAt(goldenFolder + "/" + name + ".png", name, presented.last.pixels, presented.last.width,
                                   presented.last.height, tolerance, strays);
    }
    // The last presented frame.
    const host::GpuFrameBuffer& Picture() const { return presented.last; }

    // The draw list of the last frame: the frames in their draw order (the
    // first is drawn first), each frame's content layers from 0, and in each
    // layer its quads with their textures' names and its text runs. Only
    // frames under `under` (and it) when one is named.
    std::vector<GameUiDrawItem> DrawList(u32 under = 0) {
        std::vector<GameUiDrawItem> out;
        Do([&] {
            u32 count = 0;
            FrFrame* const* list = FrCacheGetDrawList(&count);
            for (u32 i = 0; i < count; ++i) {
                FrFrame* f = list[i];
                const u32 id = FrFrameId(f);
                if (under && !Within(id, under)) continue;
                for (u32 layer = 0; layer < 10; ++layer) {
                    TArray<HHandle> models;
                    if (!FrContentCollectLayer(f, layer, &models)) break;
                    for (HHandle m : models) {
                        auto r = graphics.models.find(GameUiGraphics::Key(m));
                        GameUiDrawItem item;
                        item.frame = id;
                        item.layer = layer;
                        if (r != graphics.models.end()) {
                            item.texture = r->second.texture;
                            item.text = r->second.text;
                            item.rect = r->second.rect;
                        }
                        item.file = item.texture.empty() ? 0 : FileNameToId(item.texture.c_str());
                        out.push_back(item);
                    }
                }
            }
        });
        return out;
    }
    // The texts a frame (and its children) draws, in draw order.
    std::vector<std::u16string> DrawnTexts(u32 under) {
        std::vector<std::u16string> out;
        for (const GameUiDrawItem& d : DrawList(under))
            if (d.IsText()) out.push_back(d.text);
        return out;
    }
    // The name of the texture of a frame's own cursor (empty: none).
    std::u16string CursorTexture(u32 frame) {
        std::u16string name;
        Do([&] {
            const FrCursorSlot* slot = FrFrameFromId(frame)->cursor.slot;
            if (slot && slot->texture) name = graphics.TextureName(slot->texture);
        });
        return name;
    }
    static bool Within(u32 frame, u32 ancestor) {
        for (u32 f = frame; f; f = FrameGetParent(f))
            if (f == ancestor) return true;
        return false;
    }

    // The device record's sink: through the record, so that a device reset
    // keeps handing frames to the harness. The record owns its window's sink;
    // ours goes back before the device is freed.
    void KeepFrames() {
        IDx9::DxDevice* dx = IDx9::DeviceRecord(GrDeviceDefaultId());
        if (!dx || !dx->device || dx->sink == &presented) return;
        presented.next = dx->sink;
        dx->sink = &presented;
        dx->device->setFrameSink(&presented);
        framesDevice = dx;
    }
    void ReleaseFrames() {
        IDx9::DxDevice* dx = IDx9::DeviceRecord(GrDeviceDefaultId());
        if (framesDevice && dx == framesDevice && dx->sink == &presented) {
            dx->sink = presented.next;
            if (dx->device) dx->device->setFrameSink(presented.next);
        }
        framesDevice = nullptr;
    }

    // The flat-map double: a map the map writer makes, on the terrain
    // stand-in's flat field.
    void WriteFlatMap(float halfWidth) {
        char16_t name[8] = {};
        FileIdToName(kMapFile, name);
        mapw::Map m;
        m.form = mapw::kFormStripped;
        m.params->rect[0] = -halfWidth;
        m.params->rect[2] = halfWidth;
        m.params->rect[1] = -3072;
        m.params->rect[3] = 3072;
        m.params->maskName = name;
        m.mission = mapw::Mission{};
        const std::vector<u8> image = mapw::Write(m);
        ASSERT_FALSE(image.empty());
        HFile f = FileOpenId(kMapFile, kFileWrite, nullptr);
        ASSERT_NE(f, nullptr);
        FileWrite(f, image.data(), u32(image.size()));
        HandleClose(f);
    }

    CliFeed feed;
    loopsrv::Table recvTable, sentTable;
    std::vector<u8> pending;
    std::vector<loopsrv::Msg> sent;
    u32 root = 0, game = 0;
    GameUiFrames presented;
    GameUiGraphics graphics;
    IDx9::DxDevice* framesDevice = nullptr;
    std::string goldenFolder = std::string(KV_TEST_DATA) + "/ui";
    // Set by a fixture's constructor: the root and the game frame get areas,
    // and the forms file holds these sections as well.
    bool layOut = false;
    std::u16string moreForms;
    // Set by a fixture's constructor: half the flat map's width in world
    // units, for a map wider than a window shows.
    float flatMapHalfWidth = 3072;
};

}  // namespace kvtest
