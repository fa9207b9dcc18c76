// Character select's selector strip and scene models on the software device:
// arbitrary character entries (unterminated names, summaries of any length,
// any map id), arbitrary appearance words, then selections, removals,
// renames, picks and drawn frames in any order. Nothing may crash, and the
// strip keeps one slot per added entry.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/rtl/Prop.h"
#include "engine/controls/UiScene.h"
#include "frames/FrApi.h"
#include "frames/FrMsg.h"
#include "frames/FrRelation.h"
#include "net/gc/GcApi.h"
#include "ui/pregame/UiChSelectList.h"
#include "ui/pregame/UiCardSelect.h"
#include "ui/pregame/UiChModel.h"
#include "ui/pregame/UiChSelector.h"

namespace {

struct Reader {
    const uint8_t* p;
    size_t n;
    u32 Byte() { return n ? (--n, *p++) : 0; }
    u32 Word() { return Byte() | Byte() << 8 | Byte() << 16 | Byte() << 24; }
};

// The UI test scene, started once for the whole run.
class Scene : public kvtest::UiTextScene {
public:
    Scene() { strings = {{8, u"%str1%"}}; }
    void TestBody() override {}
    void Start() {
        SetUp();
        dialog = Dialog(0, 0, 800, 600);
    }
    void Step() { Frame(); }
    // The harness thread works in the scene's context for one input and
    // leaves it after: at exit the process tears down its default context,
    // which it may only do from that one.
    void Resume() { Enter(); }
    // Laid out at the next drawn frame.
    u32 Strip() {
        const u32 f = FrameCreate(dialog, 0, 0, UiChSelectorProc, 0, nullptr);
        FrameSetRect(f, {0, 0}, {400, 200});
        return f;
    }
    u32 dialog = 0;
};

Scene* s_scene = nullptr;

struct InScene {
    explicit InScene(Scene& scene) { scene.Resume(); }
    ~InScene() { PropSetContextTable(nullptr); }
};

// One scene for the run: drawn frames are the costly part, so an input
// draws at most one. It stays up to the end: torn down at exit it would free
// what the statics' destructors free again.
Scene& TheScene() {
    if (!s_scene) {
        s_scene = new Scene;
        s_scene->Start();
    }
    return *s_scene;
}

}  // namespace

// The scene stays up for the whole run (see TheScene), so the leak check at
// exit would report all it holds; libFuzzer still checks each input for leaks.
extern "C" const char* __lsan_default_options() {
    return "leak_check_at_exit=0";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Scene& scene = TheScene();
    const InScene inScene(scene);
    Reader in{data, size};
    const u32 strip = scene.Strip();
    u32 frames = 0;
    std::vector<std::vector<u8>> entries;
    std::vector<UiChModel*> models;
    const u32 count = in.Byte() % 11;
    for (u32 i = 0; i < count; ++i) {
        const bool empty = in.Byte() % 4 == 0;
        std::vector<u8> entry(kGcCharacterBytes, 0);
        for (u8& b : entry) b = u8(in.Byte());
        auto* model = new UiChModel;
        model->AddRef();
        model->SetAppearance(in.Word());
        models.push_back(model);
        entries.push_back(entry);
        const UiChSelectorSlot slot{empty ? nullptr : entries.back().data(), empty ? nullptr : model};
        FrameSendMessage(strip, kUiChSelectorAdd, uintptr_t(&slot), 0);
    }
    const u32 carousel = FrameGetChild(strip, kUiChSelectorCarousel);
    while (in.n) {
        const u32 op = in.Byte() % 7;
        const u32 pick = entries.empty() ? 0 : in.Byte() % entries.size();
        char16_t name[kGcNameUnits + 1] = {};
        if (!entries.empty()) UiChEntryName(entries[pick].data(), name);
        switch (op) {
            case 0: FrameSendMessage(strip, kUiChSelectorSelect, in.Byte() & 1 ? uintptr_t(name) : 0, 0); break;
            case 1: FrameSendMessage(strip, kUiChSelectorRemove, uintptr_t(name), 0); break;
            case 2: {
                char16_t names[2 * kGcNameUnits];
                std::memcpy(names, name, kGcNameUnits * 2);
                for (u32 k = 0; k < kGcNameUnits; ++k) names[kGcNameUnits + k] = char16_t(in.Byte() << 8 | in.Byte());
                FrameSendMessage(strip, kUiChSelectorRename, uintptr_t(names), 0);
                break;
            }
            case 3:
                if (pick < count) {
                    u32 record[2] = {in.Byte() & 1, pick};
                    FrameNotifyParent(carousel, kUiCardSelectNotifySelect, uintptr_t(record), 0);
                }
                break;
            case 4: UiCardSelectStep(carousel, float(in.Byte()) / 64); break;
            case 5:
                if (frames++ < 1) scene.Step();
                break;
            default: {
                s32 selected = -2;
                FrameSendMessage(strip, kUiChSelectorGetSelected, 0, uintptr_t(&selected));
                if (selected < -1 || selected >= s32(count)) abort();
                break;
            }
        }
    }
    UiChSelectorState state{};
    if (!UiChSelectorGetState(strip, &state) || state.cards != count) abort();
    FrameDestroy(strip);
    for (UiChModel* m : models) m->Release();
    return 0;
}
