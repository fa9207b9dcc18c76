#pragma once
// Objects by small integer id. Removed ids are reused at once, the last removed first.

#include "base/rtl/Array.h"

template <class T>
class TIdMgr {
public:
    // object must be non-null.
    u32 Add(T* object) {
        KV_ASSERT(object != nullptr);
        if (m_free.Count()) {
            u32 id = m_free.Pop();
            m_objects[id] = object;
            return id;
        }
        u32 id = m_objects.Count();
        m_objects.Add(object);
        return id;
    }
    // A non-zero id must be live.
    T* Get(u32 id) const {
        KV_ASSERT(id < m_objects.Count());
        T* object = m_objects[id];
        KV_ASSERT(id == 0 || object != nullptr);
        return object;
    }
    bool IsValid(u32 id) const {
        if (id >= m_objects.Count()) return false;
        T* object = m_objects[id];
        return object != nullptr && object != reinterpret_cast<T*>(intptr_t(-1));
    }
    void Remove(u32 id) {
        KV_ASSERT(id < m_objects.Count());
        KV_ASSERT(m_objects[id] != nullptr);
        m_objects[id] = nullptr;
        m_free.Add(id);
    }
    // Ids run below Count(); free slots hold null.
    u32 Count() const { return m_objects.Count(); }
    T* Slot(u32 id) const { return m_objects[id]; }

private:
    TArray<T*> m_objects;
    TArray<u32> m_free;
};
