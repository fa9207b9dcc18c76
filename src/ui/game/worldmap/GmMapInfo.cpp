/*
 * Builds and runs the panel that describes one place on the world map and starts travel to it.
 * Attaching creates the child controls from the place's mission row, applies one of three layouts
 * and ends in Select, which sets map, region, language and district and has Refresh push them into
 * the controls. Input comes back through OnChildNotify: a district pick updates the fields, a list
 * selection runs Select again, and Travel or a double press notifies the parent. That notification
 * carries no data; the parent reads the four fields with GM_MAP_INFO_MSG_CHOICE, so they must be
 * current before it goes out.
 */
#include "ui/game/worldmap/GmMapInfo.h"

#include <vector>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/CliUiMsg.h"
#include "client/GuCliApi.h"
#include "const/ConstChar.h"
#include "const/ConstMission.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextMl.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrForm.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiReauth.h"
#include "ui/UiTabard.h"
#include "ui/controls/UiCtlBorder.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlDistrict.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/game/worldmap/GmMapHelpers.h"
#include "ui/game/worldmap/GmMapWindow.h"

namespace IGmMapInfo {

constexpr const char* kWho = "GmMapInfo";
constexpr u32 kRedirect = 0x8000000, kPortList = 0x10000;
constexpr u32 kHallType = 4;
constexpr u32 kTextCancel = 24, kTextTravel = 687, kTextPorts = 697;
constexpr u32 kTextHallOf = 692, kTextGuild = 510, kTextNoHall = 693, kTextHeld = 694, kTextLine = 2, kTextGap = 7;
constexpr u32 kTextUnknown = 3;
constexpr u32 kPortDouble = 0x1;
constexpr u32 kItemNotify = 8;

// The table is indexed with no range check here, so the map must already be known to be below
// kGmMapNone.
bool IsHall(u32 map) {
    return ConstMissionGet(map)[3] == kHallType;
}

// A destination of the port list: its map's name; a press selects it, a
// double press travels.
class CPortRow final : public UiCtlInstance {
public:
    // The creation parameter of a row is the map number itself, not a pointer to a record. A
    // missing parameter or a number of 877 and more gives an empty label instead of a read outside
    // the table.
    void OnAttach(uintptr_t w) override {
        const uintptr_t map = w ? *reinterpret_cast<const uintptr_t*>(w) : kGmMapNone;
        const auto* name = map < kGmMapNone ? reinterpret_cast<const char16_t*>(TextGet(ConstMissionGet(u32(map))[29])) : nullptr;
        if (const u32 t = FrameCreate(frameId, 0x20000, 0, CtlTextProc, uintptr_t(name), nullptr)) FrameSetMouseFlags(t, 0, ~0u);
    }
    void OnSize(uintptr_t w) override {
        if (const auto* s = reinterpret_cast<const FrSizeMsg*>(w))
            if (const u32 t = Child(0)) FrameSetRect(t, {0, 0}, {s->clientWidth, s->clientHeight});
    }
    // The row's press and measure are its own.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        if (info->code == FrMsgMouseDown) {
            const auto* e = reinterpret_cast<const FrMouseMsg*>(w);
            // Presses of the other buttons are consumed without any effect.
            if (!e || e->button != 0) return true;
            // The panel adds each row with its map number as child id, so that id doubles as the
            // group's key. Selecting comes before the double-press notification, so that travel
            // goes to this row and not to the one selected earlier.
            CtlFrameListGroupSet(FrameGetParent(frameId), FrameGetChildId(frameId));
            if (e->doubleClick) FrameNotifyParent(frameId, kItemNotify, kPortDouble, 0);
            return true;
        }
        if (info->code != FrMsgMeasure) return false;
        if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(w); m && m->out) {
            // The row is as large as its label within the offered width and height; without a
            // label it still asks for a height of 16.
            const u32 t = Child(0);
            *m->out = t ? FrameMeasure(t, {m->availableWidth, m->availableHeight}) : FrSizeF{0, 16};
        }
        return true;
    }
};

// The hall guild's tabard, framed.
class CHallTabard final : public UiCtlInstance {
public:
    // UiTabardProc is named as the base and does the tabard's work; this class replaces the
    // margins alone.
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), UiTabardProc); }
    bool OnAnswer(const FrMsgInfo* info, uintptr_t, uintptr_t l) {
        if (info->code != FrMsgGetMargins) return false;
        if (l) *reinterpret_cast<FrRectF*>(l) = {8, 5, 8, 8};
        return true;
    }
};

class CMapInfoPanel : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) {
        FrameAnswerBase(uintptr_t(q), UiCtlDlgProc, UI_DLG_SIZE_CORNER3 | UI_DLG_NARROW);
    }
    // These four fields are the answer to GM_MAP_INFO_MSG_CHOICE. They start as "none", with -1
    // for the district, and OnAttach runs Select on both of its paths before it returns.
    s32 region = kUiDistrictNoRegion;
    s32 district = -1;
    s32 map = kUiDistrictNoMap;
    s32 language = kUiDistrictNoLanguage;
    // Kept in the parent's coordinates, as given at creation; OnPaint converts it.
    float callout[2] = {};
    // The place the panel was opened for. It stays fixed, while map follows the selection when
    // there is a port list.
    u32 clicked = kGmMapNone;

    // The list is the content of a scrolling view, so rows and group calls go to this inner frame
    // and not to the child itself. Gives 0 for a panel without a port list.
    u32 Ports() const { return Child(kGmMapInfoPorts) ? CtlViewGetContent(Child(kGmMapInfoPorts)) : 0; }

    void OnAttach(uintptr_t w) override {
        const auto* c = w ? *reinterpret_cast<const GmMapInfoCreate* const*>(w) : nullptr;
        KV_ASSERTM(c && c->map < kGmMapNone, kWho);
        clicked = c->map;
        callout[0] = c->callout[0];
        callout[1] = c->callout[1];
        const u32* row = ConstMissionGet(clicked);
        const bool hall = IsHall(clicked), ports = (row[4] & kPortList) != 0;
        // The two kinds need different children and different layouts, and the choice of layout
        // below tests hall first. A row claiming both would get a list under the hall layout.
        KV_ASSERTM(!(hall && ports), kWho);
        if (const u32 b = FrameCreate(frameId, 0, kGmMapInfoBorder, UiCtlBorderProc, 0, u"BorderThumb")) FrameSetLayer(b, 2);
        Button(0x88800, kGmMapInfoCancel, kTextCancel, u"BtnCancel");
        Button(0x89000, kGmMapInfoTravel, kTextTravel, u"BtnTravel");
        // A hall has no district selector, which is why Refresh looks the child up before it sends
        // anything to it.
        if (!hall) FrameCreate(frameId, UI_DISTRICT_STYLE_FULL_WIDTH, kGmMapInfoDistrict, UiCtlDistrictProc, 0, u"District");
        if (const u32 p = FrameCreate(frameId, UI_MISSION_IMAGE_NO_BORDER, kGmMapInfoPicture, UiMissionImageProc,
                                      clicked, u"ImgThumb"))
            FrameSetLayer(p, 0);
        if (const u32 t = FrameCreate(frameId, 0, kGmMapInfoTabard, UiCtlBind<CHallTabard>::Proc, 0, u"TabardAlliance")) {
            FrameSetLayer(t, 1);
            // Hidden until Refresh finds a guild hall entry with a design to show.
            FrameShow(t, 0);
        }
        const CtlViewCreate text{0, CtlTextMlProc, 0};
        FrameCreate(frameId, 0x8000, kGmMapInfoDescription, UiCtlViewProc, uintptr_t(&text), u"TxtDesc");
        if (const u32 t = FrameCreate(frameId, 0x29000, kGmMapInfoTitle, CtlTextProc, 0, u"TxtTitle")) FrameSetFont(t, 8);
        std::vector<u32> destinations;
        if (ports) {
            FrameCreate(frameId, 0x1000, kGmMapInfoPortsGap, CtlTextProc, 0, u"GapPorts");
            const CtlViewCreate list{CTL_FLIST_GROUP_MOVE | CTL_FLIST_GROUP_FIRST, CtlFrameListGroupProc, 0};
            if (const u32 v = FrameCreate(frameId, 0x8000, kGmMapInfoPorts, UiCtlViewProc, uintptr_t(&list), u"ListPorts"))
                FramePushHandler(v, UiCtlBorderProc, 0);
            const auto* title = reinterpret_cast<const char16_t*>(TextGet(kTextPorts));
            if (const u32 t = FrameCreate(frameId, 0x20000, kGmMapInfoPortsTitle, CtlTextProc, uintptr_t(title), u"TxtPorts"))
                FrameSetFont(t, 8);
            GmMapCollectOutposts(row[1], &destinations);
            // The server decides what is unlocked: an empty list is shown empty.
            if (destinations.empty()) LogPrintA(1, "World map: map %u offers no destination.\n", clicked);
            for (u32 d : destinations)
                if (d < kGmMapNone && ConstMissionGet(d)[1] != row[1])
                    CtlFrameListAddItem(Ports(), 0x1000, d, UiCtlBind<CPortRow>::Proc, d);
        }
        // Applied after the named children have been created, since the layout is what arranges
        // them.
        FrameApplyLayout(frameId, hall ? u"GmMapInfo-GuildHall" : ports ? u"GmMapInfo-UsingPortList" : u"GmMapInfo");
        if (ports) {
            // The key stays kGmMapNone when the group has nothing selected, as with an empty list.
            // Select then leaves the panel without a map, and Travel is disabled below because
            // there is nowhere to go.
            u32 key = kGmMapNone;
            const u32 list = Ports();
            if (list && CtlFrameListGroupGet(list, &key) && key < kGmMapNone) Select(key);
            else Select(kGmMapNone);
            if (const u32 b = Child(kGmMapInfoTravel)) FrameEnable(b, map != kUiDistrictNoMap ? 1 : 0);
        } else {
            Select(clicked);
        }
        // Hall entries can become available after the panel has opened; the message leads to
        // another Refresh, which then fills in the tabard and the description.
        FrameRegisterNotify(frameId, UI_MSG_GUILD_HALLS_READY);
    }

    void Button(u32 style, u32 id, u32 text, const char16_t* name) {
        if (const u32 b = FrameCreate(frameId, style, id, UiCtlBtnProc, 0, name)) CtlBtnSetText(b, TextChars(TextGet(text)));
    }

    // Each newly chosen place starts from its preferred region and language and from district 0,
    // so a district picked for the previous place does not carry over. kGmMapNone turns into
    // kUiDistrictNoMap, on which Refresh stops at once.
    void Select(u32 m) {
        map = m < kGmMapNone ? s32(m) : kUiDistrictNoMap;
        const UiDistrictRecord preferred = UiGetPreferredDistrict(m);
        region = preferred.region;
        language = preferred.language;
        district = 0;
        Refresh();
    }

    void Refresh() {
        // Without a map there is no row to read, so the controls keep what they already show.
        if (map == kUiDistrictNoMap) return;
        const u32* row = ConstMissionGet(u32(map));
        s32 target = map;
        // A redirecting row names another map in field 15, and the selector gets that one, while
        // picture, title and description stay those of the chosen place. A field of 877 or more
        // gives the selector no map at all.
        if (row[4] & kRedirect) target = row[15] < kGmMapNone ? s32(row[15]) : kUiDistrictNoMap;
        if (const u32 d = Child(kGmMapInfoDistrict)) {
            // The order here is map, region, language, district, unlike GmMapInfoChoice. Sending
            // the stored fields means that a refresh caused by the halls message keeps a district
            // the player has already picked.
            const UiDistrictRecord r{target, region, language, district};
            FrameSendMessage(d, UI_DISTRICT_MSG_SET, uintptr_t(&r), 0);
        }
        if (const u32 p = Child(kGmMapInfoPicture)) FrameSendMessage(p, UI_MISSION_IMAGE_MSG_SET, u32(map), 0);
        if (const u32 t = Child(kGmMapInfoTitle)) FrTextSetString(FrFrameFromId(t), TextGet(row[29]), 0);
        if (const u32 v = Child(kGmMapInfoDescription))
            if (const u32 text = CtlViewGetContent(v)) CtlTextMlSetText(text, TextChars(GmMapInfoDescription(u32(map))));
        // Field 10 marks rows worth a lookup. The lookup may still find nothing, and the tabard is
        // then hidden again.
        const GuildHallEntry* hall = row[10] ? GuCliFindGuildHall(u32(map)) : nullptr;
        if (const u32 t = Child(kGmMapInfoTabard)) {
            if (hall) {
                u8 design[kUiTabardDesignBytes] = {};
                std::memcpy(design, hall->tabard, sizeof design);
                // The design and its descriptor live on this stack frame, so their addresses are
                // good for the duration of the message only.
                const UiTabardDesign d{0, design};
                FrameSendMessage(t, UI_TABARD_MSG_SET_DESIGN, uintptr_t(&d), 0);
            }
            FrameShow(t, hall ? 1 : 0);
        }
    }

    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        if (!p || !(p->layers & 1)) return;
        FrPointF at{};
        // Converted at each paint, because the panel's place within its parent decides where the
        // tag lies in the panel's own coordinates.
        FrameMapPoint(&at, FrameGetParent(frameId), {callout[0], callout[1]}, frameId);
        const float target[2] = {at.x, at.y};
        GmMapAddCallout(frameId, p->client, target);
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case GM_MAP_INFO_MSG_CHOICE:
                // The order follows GmMapInfoChoice: region, district, map, language. The map is
                // kUiDistrictNoMap while nothing is selected, so the asker has to expect that
                // value.
                if (auto* c = reinterpret_cast<GmMapInfoChoice*>(w)) *c = {region, district, map, language};
                return 0;
            case UI_MSG_GUILD_HALLS_READY: Refresh(); return 0;
            default: return FrameDefProc(info, w, l);
        }
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        switch (n->childId) {
            case kGmMapInfoCancel:
                // The panel destroys itself here, so nothing may touch its members afterwards; the
                // handler returns directly.
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) FrameDestroy(frameId);
                return;
            case kGmMapInfoTravel:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) FrameNotifyParent(frameId, GM_MAP_INFO_NOTIFY_TRAVEL, 0, 0);
                return;
            case kGmMapInfoDistrict:
                // The selector already shows the pick, so storing it is enough and no Refresh
                // follows. The record's map is left aside: the selector may have been given a
                // redirect target, which must not replace the chosen place.
                if (n->code == UI_DISTRICT_NOTIFY_PICKED && n->wparam) {
                    const auto* r = reinterpret_cast<const UiDistrictRecord*>(n->wparam);
                    language = r->language;
                    region = r->region;
                    district = r->district;
                }
                return;
            case kGmMapInfoPorts:
                // The list wraps a row's own notification: the outer code says that an item spoke,
                // and wparam points to the inner record with the row's code and flags. A double
                // press is therefore recognised by the inner kItemNotify together with
                // kPortDouble.
                if (n->code == CTL_FLIST_NOTIFY_ITEM && n->wparam) {
                    const auto* item = reinterpret_cast<const FrNotifyInfo*>(n->wparam);
                    if (item->code == kItemNotify && (item->wparam & kPortDouble) && map != kUiDistrictNoMap)
                        FrameNotifyParent(frameId, GM_MAP_INFO_NOTIFY_TRAVEL, 0, 0);
                } else if (n->code == CTL_FLIST_NOTIFY_SELECTED && n->wparam < kGmMapNone) {
                    // The key of the selected row is its map number, so it can go straight to
                    // Select.
                    Select(u32(n->wparam));
                }
                return;
            default: return;
        }
    }
};

}  // namespace IGmMapInfo

using namespace IGmMapInfo;

// A row with field 10 clear gives its plain description, text row[30]. Other rows get a composed
// text: the hall's guild and allegiance, or a fixed sentence when no entry is found, followed in
// both cases by a gap and the same row[30].
const u16* GmMapInfoDescription(u32 map) {
    if (map >= kGmMapNone) return TextGet(kTextUnknown);
    const u32* row = ConstMissionGet(map);
    if (!row[10]) return TextGet(row[30]);
    // Static so that the returned pointer outlives the call. The next call for a row with field 10
    // set overwrites it, so a caller must use or copy the text before then.
    static TextBuffer text;
    if (const GuildHallEntry* hall = GuCliFindGuildHall(map)) {
        // Formatted first, because the finished name and tag go into the next text as one coded
        // argument.
        const u16* guild = TextFormat(kTextGuild, {TextStr(7, hall->name), TextStr(8, hall->tag)});
        TextBufferSetFormat(&text, kTextHallOf, {TextCoded(10, guild)});
        TextBufferAppend(&text, kTextLine);
        // Kinds 0 and 1 have an allegiance name; a kind of 2, for example, falls back to text 3.
        const u32 allegiance = hall->kind <= 1 ? ConstCharGetAllegianceName(hall->kind) : kTextUnknown;
        TextBufferAppendFormat(&text, kTextHeld, {TextCoded(11, TextGet(allegiance)), TextNum(1, hall->firstValue)});
    } else {
        TextBufferSet(&text, kTextNoHall);
    }
    TextBufferAppend(&text, kTextGap);
    TextBufferAppend(&text, row[30]);
    return text.Ptr();
}

u32 GmMapInfoProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CMapInfoPanel>::Proc(info, w, l);
}
