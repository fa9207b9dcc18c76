#pragma once
// Graphics ids: every object a back end may mirror has a small id, unique
// within its id type, so that commands and callbacks never carry pointers to
// core objects. Per device, one bit per (type, id) records what its back end
// holds a copy of, so a change or a death reaches exactly those devices.

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"

enum GrIdType : u32 {
    GR_ID_TEXTURE_SET = 0,
    GR_ID_DEVICE = 1,
    GR_ID_GEOMETRY = 2,
    GR_ID_TRANSFORM = 3,
    GR_ID_GEOSET_DATA_A = 4,  // geoset index data
    GR_ID_GEOSET_DATA_B = 5,  // geoset vertex data
    GR_ID_MODEL = 6,
    GR_ID_PERF_GRAPH = 7,
    GR_ID_MATERIAL = 8,
    GR_ID_PROGRAM_A = 9,
    GR_ID_PROGRAM_B = 10,
    GR_ID_TEXTURE = 11,
    GR_ID_TYPE_COUNT = 12,
    GR_ID_RELEASED = 12,  // type of an object whose id was released
};

constexpr u32 kGrIdNone = 0xFFFFFFFF;

// Header of every graphics id object: registered under a new id of its type on
// construction, released (and forgotten by every device) on destruction.
class CIGrIdObject : public CRefObject {
public:
    explicit CIGrIdObject(GrIdType type);
    ~CIGrIdObject() override;

    u32 Id() const { return m_id; }
    u32 IdType() const { return m_idType; }
    // Gives an object whose id was released a new id of the type (pooled objects).
    void Reregister(GrIdType type);

private:
    friend void GrIdObjectRelease(CIGrIdObject* object);
    u32 m_id;
    u32 m_idType;
};

// Registers object under the most recently freed id of the type, or a new one.
u32 GrIdObjectRegister(GrIdType type, CIGrIdObject* object);
// Invalidates the id on every device, frees it; the id reads -1, the type 12.
void GrIdObjectRelease(CIGrIdObject* object);

// The live object of an id: the id must be below the type's count and name a
// live object (id 0 is never live) of exactly that type; fatal otherwise.
CIGrIdObject* GrIdLookup(GrIdType type, u32 id);
// 1 when the id names a live object of the type.
u32 GrIdIsLive(GrIdType type, u32 id);

// The id object behind a graphics handle, found by the handle tag of the type
// (types 1 to 11; a type without a tag is resolved by its own module). A null
// handle gives null; a wrong tag or a wrong id type is fatal.
CIGrIdObject* GrIdObjectFromHandle(GrIdType type, HHandle handle);

// Back ends drop what they keep for the id: every device holding it gets
// DDI_RELEASE_OBJECT in queue 0.
void GrIdInvalidate(GrIdType type, u32 id);
// The device's back end holds a copy of (type, id). Callback slot 18.
void GrIdSetBit(u32 deviceId, u32 type, u32 id);
// Queues DDI_TEXTURE_UPDATE_RECT to every device holding the texture.
void GrIdUpdateRect(u32 textureId, const u32 rect[4]);
// Marks ids as requested on the device: every entry when count > 31, else
// those whose mask bit is set; -1 entries are skipped.
void GrIdRequest(u32 deviceId, u32 count, const u32* ids, u32 mask, float priority);
// Queues DDI_TEXTURE_UPDATE with the requested ids into the device's queue 1.
void GrIdSendRequests(u32 deviceId);
void GrIdClearRequests(u32 deviceId);
void GrIdFreeDevice(u32 deviceId);
