/*
 * Draws each team's score over the match as a line on a scrolling time axis and runs the window
 * around it. The window holds a drop list, the chart and a scroll bar; their notices arrive in
 * OnChild, which turns them into mode and offset messages for the chart. The chart reads its
 * samples from the client's score rows, answers with its extent, and the window sets the scroll
 * range from that. Score notices, scrolling and resizing only mark the lines stale or rebuild the
 * teams, and drawing then works from ready-made models. The chosen mode is kept for the whole
 * program, so a new window starts with it.
 */
#include "ui/game/score/ScoreChart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Handle.h"
#include "base/rtl/Log.h"
#include "client/ChCliScore.h"
#include "client/CliUiMsg.h"
#include "const/ConstColor.h"
#include "engine/controls/CtlDropList.h"
#include "engine/controls/CtlScroll.h"
#include "frames/FrApi.h"
#include "frames/FrCache.h"
#include "frames/FrGraphics.h"
#include "frames/FrModel.h"
#include "graphics/core/GrDyn.h"
#include "graphics/core/GrTrans.h"
#include "graphics/texture/GrImage.h"
#include "graphics/texture/GrTexture.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiCtlSceneInstance.h"
#include "ui/controls/UiCtlSmall.h"
#include "ui/game/score/ScoreLine.h"

namespace IScoreChart {

// Written when the drop list reports a selection and read when a window is built. The chart keeps
// its own copy, so the two agree only because OnChild sets both.
u32 s_mode = 2;

constexpr u32 kFontFile = 111770;
constexpr u32 kLineFormat = 257;
// kLabelStep has to agree with the literal 32s in BuildFrame and BuildLabels and with the tick
// texture's 32 pixel width, kDashStep with the dash texture's width of 8. Otherwise ticks, labels
// and dashes drift apart.
constexpr float kAxis = 15, kLabelStep = 32, kLabelHeight = 7, kDashStep = 8;
constexpr u32 kLabelColour = 0xFFFFEAB8;
// ScoreHistoryState has arrays of eight entries per team position, so raising this means widening
// those as well.
constexpr u32 kMaxTeams = 8;

struct Mode {
    u32 value, text;
};
// In the order the list shows them, which is not the order of the values: mode 0 stands at
// position 1. Code must therefore convert between position and value.
constexpr Mode kModes[3] = {{2, 53736}, {0, 53227}, {1, 53228}};

// A texture of 32-bit pixels, 0xAARRGGBB.
HHandle Texture(u32 w, u32 h, const std::vector<u32>& pixels) {
    // The copy below takes the whole vector as tightly packed rows, so pixels must hold exactly w
    // * h entries.
    const u32 size[2] = {w, h};
    void* image = GrImageAlloc(A8R8G8B8, size, 1, nullptr);
    if (!image) return nullptr;
    std::memcpy(*static_cast<u8**>(image), pixels.data(), pixels.size() * 4);
    HHandle t = FrGr().GrTextureCreate(image, A8R8G8B8, size, 1, 0);
    GrImageFree(image);
    return t;
}
HHandle Material(HHandle texture, u32 stage, u32 sort) {
    if (!texture) return nullptr;
    const u32 ops[1] = {7}, values[1] = {stage};
    return FrGr().GrMaterialCreate(1, &texture, ops, values, nullptr, nullptr, 0x3E0, sort);
}
HHandle Solid(u32 argb, u32 sort) {
    // Reorders the packed colour into red, green, blue, alpha bytes: 0xC0000000 becomes 0, 0, 0,
    // 192, a black at three quarters opacity.
    const u8 rgba[4] = {u8(argb >> 16), u8(argb >> 8), u8(argb), u8(argb >> 24)};
    HHandle t = FrGr().GrTextureCreateColorEx(rgba, 0);
    HHandle m = Material(t, 0x61A, sort);
    // The texture handle is given up once the material exists; the caller owns just the returned
    // material and closes it.
    if (t) HandleClose(t);
    return m;
}
// Clearing the handle makes a second call harmless, which lets BuildFrame and OnDetach close the
// same members without tracking state.
void Close(HHandle& h) {
    if (h) HandleClose(h);
    h = nullptr;
}

// One line of the chart. It has no destructor and copies share the same handles, so the entry in
// the teams vector is the owner and FreeTeam must run before that entry is dropped.
struct Team {
    u32 index = 0;
    u32 visible = 1;
    HHandle dynaset = nullptr;
    HHandle model = nullptr;
    u32 vertices = 0;
    float top = 0;
};

// All geometry is in absolute chart units, with x = 0 at the start of the match, two units per
// sample and 32 units per 30 seconds. Scrolling moves the projection, not the models, which is why
// cached labels stay valid at any offset.
class CScoreHistory final : public UiCtlSceneInstance {
public:
    float width = 512, height = 256;
    u32 dirty = 1, mode = 2, offset = 0, sizePending = 1;
    HHandle font = nullptr, background = nullptr, backgroundMaterial = nullptr;
    HHandle dashMaterial = nullptr, tickMaterial = nullptr;
    std::vector<HHandle> grid;
    std::vector<HHandle> labels;          // in view, owned by the cache
    std::map<u32, HHandle> labelCache;    // seconds -> label model
    u32 labelBuilds = 0;
    std::vector<Team> teams;
    std::vector<u32> samples;

    void OnAttach(uintptr_t w) override {
        // The parameter arrives as a pointer to the value given at creation; without one the chart
        // takes mode 2.
        mode = u32(w ? *reinterpret_cast<const uintptr_t*>(w) : 2);
        if (mode > 2) {
            LogPrintA(2, "ScoreHistory: mode %u is none of 0 to 2", mode);
            mode = 2;
        }
        FrameEnableCacheDraw(frameId, 1);
        if (FrGr().GrFontCreate) {
            const u32 metrics[2] = {7, 7};
            font = FrGr().GrFontCreate(0, metrics);
            char16_t name[8] = {};
            FileIdToName(kFontFile, name);
            // Without its file the font has no glyphs: the labels stay out.
            if (font && ArchiveStreamExists(nullptr, kFontFile, 0)) FrGr().GrFontAddRange(font, 40, 63, name);
            else Close(font);
        }
        backgroundMaterial = Solid(0xC0000000, 4);
        // Left half grey, right half clear: repeated every 8 units it gives dashes of 4 units with
        // gaps of 4.
        std::vector<u32> dash(8 * 4, 0);
        for (u32 y = 0; y < 4; ++y)
            for (u32 x = 0; x < 4; ++x) dash[y * 8 + x] = 0xFF808080;
        HHandle dashTexture = Texture(8, 4, dash);
        dashMaterial = Material(dashTexture, 0x40061A, 5);
        Close(dashTexture);
        // An upright stroke in column 0 and a level line along row 4. Repeated every 32 units,
        // this makes a continuous axis with one tick per label.
        std::vector<u32> tick(32 * 8, 0);
        for (u32 y = 1; y < 8; ++y) tick[y * 32] = 0xFFFFFFFF;
        for (u32 x = 0; x < 32; ++x) tick[4 * 32 + x] = 0xFFFFFFFF;
        HHandle tickTexture = Texture(32, 8, tick);
        tickMaterial = Material(tickTexture, 0x61A, 5);
        Close(tickTexture);
        // Needs the materials and the font from above. Width and height still have their defaults
        // here; the first size message that differs rebuilds the frame.
        BuildFrame();
        RebuildTeams();
        FrameRegisterNotify(frameId, FrMsgDraw);
        FrameRegisterNotify(frameId, UI_MSG_SCORE_REBUILT);
        FrameRegisterNotify(frameId, UI_MSG_SCORE_APPENDED);
    }
    void OnDetach() override {
        for (Team& t : teams) FreeTeam(t);
        teams.clear();
        for (auto& [seconds, model] : labelCache) HandleClose(model);
        labelCache.clear();
        // These handles belong to the cache emptied just above, so they are dropped without
        // closing.
        labels.clear();
        for (HHandle& g : grid) Close(g);
        grid.clear();
        Close(background);
        Close(backgroundMaterial);
        Close(dashMaterial);
        Close(tickMaterial);
        Close(font);
    }
    static void FreeTeam(Team& t) {
        Close(t.model);
        Close(t.dynaset);
    }

    // The background and the grid stand where the view is: the background at
    // the offset, the grid at the offset rounded down to a label step.
    void BuildFrame() {
        Close(background);
        background = FrModelQuad({float(offset), 0, float(offset) + width, height}, {0, 0}, {1, 1}, backgroundMaterial);
        for (HHandle& g : grid) Close(g);
        grid.clear();
        // Starting on a label step keeps the pattern fixed to the time axis, and the extra step
        // covers what rounding down took away. At offset 50 and width 512 the grid runs from 32 to
        // 576, past the view's right edge at 562.
        const float x0 = float(offset / 32 * 32), x1 = x0 + width + kLabelStep;
        for (float f : {0.25f, 0.5f, 0.75f}) {
            // Uses the same floor and height as ScoreLineY, so the three lines mark a quarter,
            // half and three quarters of the 0 to 255 value range.
            const float y = kScoreChartFloor + (height - kScoreChartFloor) * f;
            if (dashMaterial)
                grid.push_back(FrModelQuad({x0, y - 0.5f, x1, y + 0.5f}, {x0 / kDashStep, 0}, {x1 / kDashStep, 1}, dashMaterial));
        }
        if (tickMaterial)
            grid.push_back(FrModelQuad({x0, 0, x1, kAxis}, {x0 / kLabelStep, 0}, {x1 / kLabelStep, 1}, tickMaterial));
        BuildLabels();
    }

    // Collects the labels for the current view and builds just those not met before. Since a
    // label's x follows from its seconds, the cached model can be reused wherever the view stands;
    // models are kept until the chart detaches.
    void BuildLabels() {
        labels.clear();
        if (!font) return;
        const u64 start = offset / 32 * 32;
        const u64 end = start + u64(std::max(0.0f, std::floor(width))) + 32;
        for (u64 x = start; x < end; x += 32) {
            // 32 units are 16 samples or 30 seconds: x = 64 gives 60, shown as 01:00, and x = 3840
            // gives 3600, shown as 1:00:00. The 64-bit product cannot wrap at large offsets.
            const u64 seconds64 = x * 30 / 32;
            const u32 seconds = u32(std::min<u64>(seconds64, 0xFFFFFFFFu));
            auto it = labelCache.find(seconds);
            if (it == labelCache.end()) {
                const std::u16string text = ScoreHistoryLabel(seconds);
                const float at[3] = {float(x), 0, 0};
                // The label's line, open to the right: the chart's view clips it.
                const float line[4] = {float(x), 0, std::numeric_limits<float>::max(), kLabelHeight};
                HHandle m = FrGr().GrFontBuildModel(font, text.c_str(), u32(text.size()), kLabelHeight, at, line,
                                                    kLabelColour, 0);
                ++labelBuilds;
                it = labelCache.emplace(seconds, m).first;
            }
            // A label whose model could not be built stays in the cache as null, so it is left out
            // here and not tried again.
            if (it->second) labels.push_back(it->second);
        }
    }

    // Drops every line and makes the list anew from the score rows. The order of the rows gives
    // the positions that the visibility message refers to, and each team starts visible again.
    void RebuildTeams() {
        for (Team& t : teams) FreeTeam(t);
        teams.clear();
        u32 cursor = 0, row = 0;
        while (ScoreNextRow(&cursor, &row)) {
            if (row == 0) continue;  // no team has index 0
            if (teams.size() >= kMaxTeams) {
                LogPrintA(2, "ScoreHistory: team %u is past the chart's %u teams", row, kMaxTeams);
                break;
            }
            Team t;
            t.index = row;
            t.dynaset = GrDynasetCreate(kLineFormat, 0);
            u32 colour = 0;
            ConstColorGetTeam(&colour, row);
            // The team's own alpha is replaced by 0xC0, so lines have the same opacity whatever
            // the colour table holds.
            HHandle material = Solid((colour & 0xFFFFFF) | 0xC0000000u, 6);
            if (t.dynaset && material) {
                t.model = FrModelCreate(1, &t.dynaset, &material, nullptr, nullptr);
                if (t.model) FrGr().GrModelSetLayer(t.model, 6);
            }
            Close(material);
            // Added even when the dynaset or model is missing, so that the positions of later
            // teams do not shift. OnCacheDraw skips an entry without a model.
            teams.push_back(t);
        }
        for (Team& t : teams) BuildLine(t);
        dirty = 0;
    }

    // Fills the team's dynaset with the part of its line that the view can show. For 3 samples at
    // offset 0 and width 512 the count is min(3 * 512 - 2, 3 * 3 - 2) = 7 vertices, with 3 * 7 - 6
    // = 15 indices.
    void BuildLine(Team& t) {
        samples.clear();
        std::vector<u32> column;
        ScoreGetColumn(t.index, mode, &column);
        samples = std::move(column);
        const u32 n = u32(samples.size());
        const u32 v = ScoreLineVertexCount(n, width, offset), ix = ScoreLineIndexCount(v);
        // Zero when there are too few samples from the offset on; OnCacheDraw then leaves the
        // model out.
        t.vertices = v;
        if (!t.dynaset) return;
        std::vector<ScoreLineVertex> vertices(v);
        std::vector<u16> indices(ix);
        // ScoreLineBuild refuses counts that differ from its own, so both must come from the count
        // functions with the same samples, width and offset.
        if (v) ScoreLineBuild(samples.data(), n, width, height, offset, vertices.data(), v, indices.data(), ix);
        t.top = 0;
        for (const ScoreLineVertex& p : vertices) t.top = std::max(t.top, p.y);
        void* out = GrDynasetLockVertices(t.dynaset, v);
        if (out && v) std::memcpy(out, vertices.data(), v * sizeof(ScoreLineVertex));
        GrDynasetSetIndices(t.dynaset, ix, indices.data());
        GrDynasetSetBounds(t.dynaset, Vec3{float(offset), 0, 0}, Vec3{float(offset) + width, height, 0});
    }

    void Extent(u32 count) { FrameNotifyParent(frameId, kScoreHistoryNotifyExtent, ScoreHistoryExtent(count, width), 0); }

    void SetOffset(u32 a) {
        dirty = 1;
        // Made even because a sample is two units wide: ScoreLine finds the first sample as offset
        // / 2 but places it at the offset itself, so an odd value would shift the line by one unit
        // against the axis.
        offset = a & ~1u;
        BuildFrame();
    }

    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        if (s->clientWidth != width || s->clientHeight != height) {
            width = std::max(0.0f, s->clientWidth);
            height = std::max(0.0f, s->clientHeight);
            dirty = 1;
            BuildFrame();
        }
        // The extent depends on the width, so the first report waits for the first size message.
        // The first team's column supplies the sample count; without teams it is 0. Later reports
        // come with appended samples.
        if (sizePending) {
            sizePending = 0;
            u32 cursor = 0, row = 0;
            std::vector<u32> column;
            while (ScoreNextRow(&cursor, &row))
                if (row) {
                    ScoreGetColumn(row, mode, &column);
                    break;
                }
            Extent(u32(column.size()));
        }
    }

    // Lines are rebuilt once per frame at most, and only when marked.
    void OnDraw(uintptr_t) override {
        if (!dirty) return;
        for (Team& t : teams) BuildLine(t);
        dirty = 0;
    }

    // Submits background, grid, labels and then lines, as one list. Team visibility is read here,
    // so switching a team needs no rebuild.
    void OnCacheDraw(uintptr_t) override {
        std::vector<HHandle> draw;
        if (background) draw.push_back(background);
        for (HHandle g : grid)
            if (g) draw.push_back(g);
        draw.insert(draw.end(), labels.begin(), labels.end());
        for (const Team& t : teams)
            if (t.visible && t.model && t.vertices) draw.push_back(t.model);
        if (draw.empty()) return;
        GrTransPush(GR_TRANS_PROJECTION);
        GrTransPush(GR_TRANS_VIEW);
        GrTransIdentity(GR_TRANS_VIEW);
        GrTransIdentity(GR_TRANS_PROJECTION);
        // The projection spans the view in chart units, which places the absolute coordinates of
        // all models without a view transform.
        const float rect[4] = {float(offset), 0, float(offset) + width, height};
        GrTransMultOrthographic(GR_TRANS_PROJECTION, rect, 1);
        FrGr().GrModelsSetView(u32(draw.size()), draw.data());
        FrGr().GrDeviceRender(nullptr, u32(draw.size()), draw.data(), 0);
        GrTransPop(GR_TRANS_VIEW, 1);
        GrTransPop(GR_TRANS_PROJECTION, 1);
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case SCORE_CHART_MSG_TEAM_SHOW: {
                const auto* s = reinterpret_cast<const ScoreChartTeamShow*>(w);
                // The position counts entries of the teams vector and is not the team's index.
                if (!s || s->position >= teams.size()) {
                    LogPrintA(2, "ScoreHistory: no team at that position of the chart");
                    return 0;
                }
                teams[s->position].visible = s->visible ? 1 : 0;
                return 0;
            }
            case SCORE_HISTORY_MSG_MODE:
                KV_ASSERTM(w <= 2, "ScoreHistory: mode");
                mode = u32(w);
                dirty = 1;
                BuildLabels();
                return 0;
            // The cap fits the value into 32 bits and is itself even, so SetOffset leaves it
            // unchanged.
            case SCORE_HISTORY_MSG_OFFSET: SetOffset(u32(std::min<uintptr_t>(w, 0xFFFFFFFEu))); return 0;
            case SCORE_HISTORY_MSG_STATE: {
                auto* out = reinterpret_cast<ScoreHistoryState*>(l);
                if (!out) return 0;
                *out = {width, height, mode, offset, dirty, u32(teams.size()), 0, u32(labels.size()),
                        u32(labelCache.size()), labelBuilds, {}, {}};
                for (u32 i = 0; i < teams.size() && i < 8; ++i) {
                    out->vertices[i] = teams[i].vertices;
                    out->top[i] = teams[i].top;
                    out->visibleTeams += teams[i].visible;
                }
                return 0;
            }
            case UI_MSG_SCORE_REBUILT: RebuildTeams(); return 0;
            case UI_MSG_SCORE_APPENDED:
                // Marking is enough: several samples arriving between two draws cost one rebuild
                // in OnDraw. The extent goes out at once so that the window can scroll along.
                dirty = 1;
                Extent(u32(w));
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

// ---- The window ----

void Build(u32 window) {
    const u32 modes = FrameCreate(window, 0, kScoreChartModes, UiCtlDropListProc, 0, u"ScoreDroplist");
    // A position in the list, not a mode: with s_mode 0 it becomes 1. It stays 0 if nothing
    // matches.
    s32 chosen = 0;
    if (modes)
        for (u32 i = 0; i < 3; ++i) {
            CtlDropListAddItem(modes, TextChars(TextGet(kModes[i].text)), kModes[i].value);
            if (kModes[i].value == s_mode) chosen = s32(i);
        }
    FrameCreate(window, 0, kScoreChartHistory, ScoreHistoryProc, s_mode, u"History");
    if (const u32 bar = FrameCreate(window, 2048, kScoreChartScroll, UiCtlScrollProc, 0, u"Scrollbar")) {
        CtlScrollSetRange(bar, 0, 0);
        CtlScrollSetPos(bar, 0);
    }
    if (modes) FrameSendMessage(modes, CTL_DROP_MSG_SET_SELECTION, uintptr_t(chosen), 0);
    FrameApplyLayout(window, u"ScoreChart");
}

// Links the three children, which do not know each other. Either handle can be 0, for instance
// when a notice arrives while Build is still creating children, hence the checks before each use.
void OnChild(u32 window, const FrNotifyInfo& n) {
    const u32 chart = FrameGetChild(window, kScoreChartHistory), bar = FrameGetChild(window, kScoreChartScroll);
    switch (n.childId) {
        case kScoreChartModes:
            if (n.code == CTL_DROP_NOTIFY_SELECTED) {
                // The notice carries the list position; the item's data holds the mode stored by
                // Build.
                const u32 mode = CtlDropListGetItemData(n.frameId, s32(n.wparam));
                KV_ASSERTM(mode <= 2, "ScoreChart: mode");
                s_mode = mode;
                if (chart) FrameSendMessage(chart, SCORE_HISTORY_MSG_MODE, mode, 0);
            }
            return;
        case kScoreChartScroll: {
            if (!bar) return;
            const s32 p = CtlScrollGetPos(bar);
            switch (n.code) {
                // A step is one label, 30 seconds; a page is four, two minutes.
                case CTL_SCROLL_NOTIFY_STEP_FWD: CtlScrollSetPos(bar, p + 32); break;
                case CTL_SCROLL_NOTIFY_STEP_BACK: CtlScrollSetPos(bar, p - 32); break;
                case CTL_SCROLL_NOTIFY_PAGE_FWD: CtlScrollSetPos(bar, p + 128); break;
                case CTL_SCROLL_NOTIFY_PAGE_BACK: CtlScrollSetPos(bar, p - 128); break;
                case CTL_SCROLL_NOTIFY_GOTO: CtlScrollSetPos(bar, s32(n.wparam)); break;
                default: return;
            }
            // The position is read back from the bar, so the chart follows what the bar holds
            // rather than the sum computed above.
            if (chart) FrameSendMessage(chart, SCORE_HISTORY_MSG_OFFSET, u32(std::max(0, CtlScrollGetPos(bar))), 0);
            return;
        }
        case kScoreChartHistory: {
            if (n.code != kScoreHistoryNotifyExtent || !bar) return;
            // The cap leaves room for the 64 added below within a signed 32-bit position.
            const s64 e = s64(std::min<uintptr_t>(n.wparam, 0x3FFFFFFF));
            // Read before the range changes, because the test below compares the old position with
            // the old range.
            const s32 p = CtlScrollGetPos(bar);
            CtlScrollRange range{};
            CtlScrollGetRange(&range, bar);
            if (e + 32 == range.maximum) return;
            CtlScrollSetRange(bar, 0, s32(e + 32));
            // Follows the match only if the view stood at the old end. With width 512, going from
            // 300 to 301 samples moves the extent from 88 to 90: a bar at 88 passes (88 >= 120 -
            // 32 and 88 < 90) and the chart goes to 154, leaving 64 free units after the line's
            // end at 602. A bar at 50 stays where the player put it. In the first report the old
            // maximum is 0, so a long match opens at its end.
            if (p >= range.maximum - 32 && p < e) {
                CtlScrollSetPos(bar, s32(e + 64));
                if (chart) FrameSendMessage(chart, SCORE_HISTORY_MSG_OFFSET, u32(e + 64), 0);
            }
            return;
        }
        default: return;
    }
}

class CScoreChart final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override { Build(frameId); }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != SCORE_CHART_MSG_TEAM_SHOW) return FrameDefProc(info, w, l);
        // Passed on with the same pointer; the chart does the range check on the position.
        if (const u32 chart = Child(kScoreChartHistory)) FrameSendMessage(chart, SCORE_CHART_MSG_TEAM_SHOW, w, 0);
        return 0;
    }
    // The chart's children's notices are its alone.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        if (info->code != FrMsgChildNotify) return false;
        if (const auto* n = reinterpret_cast<const FrNotifyInfo*>(w)) OnChild(frameId, *n);
        return true;
    }
};

}  // namespace IScoreChart

u32 ScoreChartMode() {
    return IScoreChart::s_mode;
}

std::u16string ScoreHistoryLabel(u32 seconds) {
    // The longest text, 1193046:28:15 for the largest u32, takes 13 characters and the terminator.
    char buffer[16];
    if (seconds < 3600)
        std::snprintf(buffer, sizeof buffer, "%02u:%02u", seconds / 60, seconds % 60);
    else
        std::snprintf(buffer, sizeof buffer, "%u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60);
    // Digits and colons are plain ASCII, so widening each char gives valid UTF-16.
    return std::u16string(buffer, buffer + std::strlen(buffer));
}

u32 ScoreHistoryExtent(u32 samples, float width) {
    // A width that is not finite or not positive counts as 0, and the limit keeps the conversion
    // to an integer defined.
    const s64 w = std::isfinite(width) && width > 0 ? s64(std::min(std::floor(width), 1e9f)) : 0;
    // Signed 64-bit, so a match shorter than the view goes negative instead of wrapping: 200
    // samples at width 512 give -112, returned as 0, while 300 give 88.
    const s64 e = 2 * s64(samples) - w;
    return e > 0 ? u32(std::min<s64>(e, 0x7FFFFFFF)) : 0;
}

u32 ScoreHistoryProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IScoreChart::CScoreHistory>::Proc(info, w, l);
}

u32 ScoreChartProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IScoreChart::CScoreChart>::Proc(info, w, l);
}
