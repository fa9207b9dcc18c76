/*
 * Hands out ids from one table per id type and records, in one row per device, which ids that
 * device's back end holds and which textures it has asked for. An object enters its table in the
 * CIGrIdObject constructor and leaves it in GrIdObjectRelease, which first queues a release
 * command to the devices whose held bit is set. Requests gather in the device's row until
 * GrIdSendRequests writes them out; they stay set until GrIdClearRequests. The tables and rows
 * live in one static State built on first use.
 */
#include "graphics/core/GrId.h"

#include "base/rtl/Array.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/IdMgr.h"
#include "base/rtl/Log.h"
#include "graphics/core/GrDdi.h"
#include "graphics/core/GrDev.h"

namespace IGrId {

struct DeviceRow {
    TBitArray held[GR_ID_TYPE_COUNT];
    TBitArray requested;
    u32 newRequests = 0;

    DeviceRow() {
        for (TBitArray& set : held) set = TBitArray(64);
        requested = TBitArray(64);
    }
};

// Holds slot 0 so that id 0 is never handed out; reads as an empty slot.
CIGrIdObject* const kReserved = reinterpret_cast<CIGrIdObject*>(intptr_t(-1));

// Readers go through this and not through Slot(), since the marker in slot 0 is no real object and
// must not be dereferenced.
CIGrIdObject* SlotObject(const TIdMgr<CIGrIdObject>& manager, u32 id) {
    CIGrIdObject* object = manager.Slot(id);
    return object == kReserved ? nullptr : object;
}

struct State {
    TIdMgr<CIGrIdObject> managers[GR_ID_TYPE_COUNT];
    TArray<DeviceRow*> rows;
    u32 everHeld = 0;  // bit t: some device has held an id of type t

    State() {
        for (auto& manager : managers) manager.Add(kReserved);
    }
};

State& S() {
    static State state;
    return state;
}

// Creates the row on demand. Rows are separate heap blocks, so a returned reference stays good
// when the pointer array grows for another device.
DeviceRow& Row(u32 deviceId) {
    State& s = S();
    if (s.rows.Count() <= deviceId) s.rows.SetCountZeroed(deviceId + 1);
    if (!s.rows[deviceId]) s.rows[deviceId] = new DeviceRow;
    return *s.rows[deviceId];
}

bool TestBit(const TBitArray& set, u32 bit) {
    return BitArrayGet(set, bit);
}

// Sets the bit, growing the set; true when it was clear.
bool SetBit(TBitArray& set, u32 bit) {
    // Id 70 gives word 2 and bit 6, so the set must have at least three words.
    const u32 word = bit / 32;
    if (set.Count() <= word) set.SetCountZeroed(word + 1);
    const u32 mask = 1u << (bit % 32);
    const bool wasClear = !(set[word] & mask);
    set[word] |= mask;
    return wasClear;
}

}  // namespace IGrId

using namespace IGrId;

// The id is registered while only this base is built, so a lookup made before the derived
// constructor ends returns an unfinished object.
CIGrIdObject::CIGrIdObject(GrIdType type) : m_id(kGrIdNone), m_idType(type) {
    KV_ASSERT(type < GR_ID_TYPE_COUNT);
    m_id = GrIdObjectRegister(type, this);
}

void CIGrIdObject::Reregister(GrIdType type) {
    KV_ASSERT(m_id == kGrIdNone && m_idType == GR_ID_RELEASED && type < GR_ID_TYPE_COUNT);
    m_id = GrIdObjectRegister(type, this);
    m_idType = type;
}

// An object already released by hand has no id left, and the release then returns without touching
// the tables.
CIGrIdObject::~CIGrIdObject() {
    GrIdObjectRelease(this);
}

u32 GrIdObjectRegister(GrIdType type, CIGrIdObject* object) {
    KV_ASSERT(type < GR_ID_TYPE_COUNT);
    KV_ASSERT(object != nullptr);
    return S().managers[type].Add(object);
}

void GrIdObjectRelease(CIGrIdObject* object) {
    KV_ASSERT(object != nullptr);
    u32& id = object->m_id;
    u32& type = object->m_idType;
    // A live object has both a type below 12 and an id; a released one neither.
    KV_ASSERT((type < GR_ID_TYPE_COUNT) == (id != kGrIdNone));
    if (id == kGrIdNone) return;
    // Must run while id and type still name this object and before the slot is freed: a held bit
    // left behind would be read as a copy of the id's next owner.
    GrIdInvalidate(GrIdType(type), id);
    TIdMgr<CIGrIdObject>& manager = S().managers[type];
    KV_ASSERT(id < manager.Count() && SlotObject(manager, id) == object);
    manager.Remove(id);
    id = kGrIdNone;
    type = GR_ID_RELEASED;
}

CIGrIdObject* GrIdLookup(GrIdType type, u32 id) {
    KV_ASSERT(type < GR_ID_TYPE_COUNT);
    const TIdMgr<CIGrIdObject>& manager = S().managers[type];
    KV_ASSERT(id < manager.Count());
    CIGrIdObject* object = SlotObject(manager, id);
    if (!object) {
        LogPrintA(2, "Dereferenced id object of type %u is null.\n", u32(type));
        KV_ASSERT(object != nullptr);
    }
    KV_ASSERT(object->IdType() == type);
    return object;
}

// Takes any id, unlike GrIdLookup: 0 finds the reserved marker and kGrIdNone lies beyond the
// count, so both give 0.
u32 GrIdIsLive(GrIdType type, u32 id) {
    KV_ASSERT(type < GR_ID_TYPE_COUNT);
    const TIdMgr<CIGrIdObject>& manager = S().managers[type];
    return id < manager.Count() && SlotObject(manager, id) != nullptr;
}

CIGrIdObject* GrIdObjectFromHandle(GrIdType type, HHandle handle) {
    // Indexed by type - 1. Types 2 and 4 share "grgm", and 9 and 10 share "grmp", so a matching
    // tag does not settle the type and the id type is compared below.
    static const char* const kTags[GR_ID_TYPE_COUNT - 1] = {
        "grdv", "grgm", nullptr, "grgm", nullptr, "grmd", "grpg", nullptr, "grmp", "grmp", nullptr,
    };
    KV_ASSERT(type >= 1 && type < GR_ID_TYPE_COUNT);
    const char* tag = kTags[type - 1];
    KV_ASSERT(tag != nullptr);
    const u32 key = u32(u8(tag[0])) << 24 | u32(u8(tag[1])) << 16 | u32(u8(tag[2])) << 8 | u8(tag[3]);
    CRefObject* object = HandleGetObject(handle, key);
    if (!object) return nullptr;
    // Every object behind these tags is an id object.
    CIGrIdObject* idObject = static_cast<CIGrIdObject*>(object);
    if (idObject->IdType() != type) {
        LogPrintA(2, "Unexpected type on id object.  Expected %u, got %u.\n", u32(type),
                  idObject->IdType());
        KV_ASSERT(idObject->IdType() == type);
    }
    return idObject;
}

void GrIdInvalidate(GrIdType type, u32 id) {
    KV_ASSERT(type < GR_ID_TYPE_COUNT);
    State& s = S();
    // everHeld bits are never cleared, so this only spares the walk over devices for types that no
    // device has held yet.
    if (!(s.everHeld & (1u << type))) return;
    // Runs from the last row down to 1; row 0 is not visited. With three rows it visits 2, then 1.
    for (u32 device = s.rows.Count(); device-- > 1;) {
        DeviceRow* row = s.rows[device];
        if (!row || !TestBit(row->held[type], id)) continue;
        // Clearing the bit means one release command per held copy; a back end that copies the
        // object again has to report it again through GrIdSetBit.
        row->held[type][id / 32] &= ~(1u << (id % 32));
        GrDdiReleaseObject cmd = GrDdiMake<GrDdiReleaseObject>();
        cmd.idType = type;
        cmd.id = id;
        GrDdiWrite(GrDeviceQueueCommand(device, 0, cmd.header.size), cmd);
    }
}

void GrIdSetBit(u32 deviceId, u32 type, u32 id) {
    KV_ASSERT(type < GR_ID_TYPE_COUNT);
    SetBit(Row(deviceId).held[type], id);
    S().everHeld |= 1u << type;
}

// The held bit stays set, because the copy is updated and not dropped.
void GrIdUpdateRect(u32 textureId, const u32 rect[4]) {
    State& s = S();
    if (!(s.everHeld & (1u << GR_ID_TEXTURE)) || s.rows.Count() < 2) return;
    for (u32 device = s.rows.Count(); device-- > 1;) {
        DeviceRow* row = s.rows[device];
        if (!row || !TestBit(row->held[GR_ID_TEXTURE], textureId)) continue;
        GrDdiTextureUpdateRect cmd = GrDdiMake<GrDdiTextureUpdateRect>();
        cmd.textureId = textureId;
        for (u32 i = 0; i < 4; ++i) cmd.rect[i] = rect[i];
        GrDdiWrite(GrDeviceQueueCommand(device, 1, cmd.header.size), cmd);
    }
}

void GrIdRequest(u32 deviceId, u32 count, const u32* ids, u32 mask, float priority) {
    KV_ASSERT(priority >= 0);
    DeviceRow& row = Row(deviceId);
    for (u32 i = 0; i < count; ++i) {
        if (ids[i] == kGrIdNone) continue;
        // The mask has 32 bits, so longer lists ignore it. With count 3 and mask 5, entries 0 and
        // 2 are requested.
        if (count <= 31 && !(mask & (1u << i))) continue;
        if (SetBit(row.requested, ids[i])) ++row.newRequests;
    }
}

void GrIdSendRequests(u32 deviceId) {
    State& s = S();
    if (deviceId >= s.rows.Count() || !s.rows[deviceId]) return;
    const TBitArray& set = s.rows[deviceId]->requested;
    // Counted first because the command's size must be known before space is queued for it.
    u32 n = 0;
    for (u32 word : set) n += u32(__builtin_popcount(word));
    if (!n) return;
    GrDdiTextureUpdate cmd = GrDdiMake<GrDdiTextureUpdate>(4 * n);
    cmd.count = n;
    u8* at = static_cast<u8*>(GrDeviceQueueCommand(deviceId, 1, cmd.header.size));
    GrDdiWrite(at, cmd);
    at += sizeof cmd;
    for (u32 w = 0; w < set.Count(); ++w) {
        // Each round drops the lowest set bit, so ids go out in ascending order: word 1 holding
        // 0x5 yields 32 and 34.
        for (u32 bits = set[w]; bits; bits &= bits - 1) {
            const u32 id = w * 32 + u32(__builtin_ctz(bits));
            std::memcpy(at, &id, 4);
            at += 4;
        }
    }
}

void GrIdClearRequests(u32 deviceId) {
    State& s = S();
    if (deviceId >= s.rows.Count() || !s.rows[deviceId]) return;
    DeviceRow& row = *s.rows[deviceId];
    for (u32& word : row.requested) word = 0;
    row.newRequests = 0;
}

// A device that later reuses the id gets a fresh row with nothing held or requested.
void GrIdFreeDevice(u32 deviceId) {
    State& s = S();
    if (deviceId >= s.rows.Count() || !s.rows[deviceId]) return;
    delete s.rows[deviceId];
    s.rows[deviceId] = nullptr;
}
