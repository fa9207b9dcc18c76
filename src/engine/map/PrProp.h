#pragma once
// The props layer's records, shared by its modules.

#include "engine/map/PropsApi.h"
#include "engine/services/Partition.h"

#include <deque>
#include <memory>
#include <string>
#include <unordered_map>

struct PropModelRecord {
    std::u16string name;
    float radius = 0.0f, first = 0.0f, second = 0.0f;
    u32 flags = 0;  // bit 0 bounds read, bit 1 no fading (file flag 0x40)
};

struct PropIdRecord {
    u32 id = 0, index = 0;
};

struct PropColourAdjust {
    u32 check = 0;
    float values[5] = {};
};

struct PropTextureCallback {
    u32 user = 0;
    PropTextureProc proc = nullptr;
};

namespace IProps {

struct Prop {
    PartitionObjectRecord cells;  // words: the visit stamps of lists A and B
    u16 colourAdjust = 0, textureCallback = 0;
    u32 index = 0;
    Vec3 position = {}, forward = {}, up = {};
    float scale = 1.0f;
    PropModelRecord* model = nullptr;
    HModel handle = nullptr;
    u32 lastKey = 0, frame = 0, firstItem = 0, itemCount = 0;
    u32 sequence = 0, sequenceFlags = 0;
    u32 flags = 0;
    float opacity = 1.0f, fadeTimer = 1.5f;
    u32 pointCount = 0, pointStart = 0;
    const PropIdRecord* id = nullptr;
    std::u16string texture;
};

struct NameHash {
    size_t operator()(const std::u16string& s) const;
};
struct NameEqual {
    bool operator()(const std::u16string& a, const std::u16string& b) const;
};

// The k-th name of a double-NUL-terminated list; the offsets of all.
void NameOffsets(const char16_t* names, std::vector<const char16_t*>* out);

}  // namespace IProps

struct Props {
    std::deque<IProps::Prop> pool;
    std::vector<IProps::Prop*> props;
    std::unordered_map<std::u16string, std::unique_ptr<PropModelRecord>, IProps::NameHash, IProps::NameEqual> models;
    std::vector<PropIdRecord> ids;
    std::unordered_map<u32, u32> idIndex;  // id -> entry
    std::vector<PropColourAdjust> colours = std::vector<PropColourAdjust>(1);
    std::vector<PropTextureCallback> callbacks = std::vector<PropTextureCallback>(1);
    std::vector<IProps::Prop*> globals;
    Partition partition;
    u32 visit = 0;
    Vec3 camera = {}, delta = {};
    float distance = 0.0f;
    Vec3 unit = {0.0f, 1.0f, 0.0f};
    std::vector<IProps::Prop*> listA, listB;
    ModelRenderList drawList;
    u32 frame = 1;
    bool fadeDisabled = false;
    bool unitLogged = false;
    u32 debugView = 6;
    HHandle postTexture = nullptr;
    std::vector<Vec2> points;
    std::vector<u8> pathRecords;
    std::vector<u16> pathIndices;
    std::vector<Vec2> pathPoints;
    MapContext* map = nullptr;
};

// The post-processing texture the props with flag 0x40 take (slot 3).
HHandle PropsPostTexture();

namespace IProps {
// Creates prop `index` from a 48-byte bloated record.
Prop* PrPropCreate(Props* props, u32 index, const char16_t* modelName, const u8* record);
void PropCreateModel(Props* props, Prop* prop);
void UpdateOpacity(Props* props, Prop* prop, float dt);
}  // namespace IProps
