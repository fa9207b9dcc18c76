#pragma once
// Reference counting shared by the device and its resources: a caller that gets
// an object holds one reference and gives it back with release().

#include "base/rtl/EdAssert.h"
#include "base/rtl/Types.h"

#include <utility>

namespace host {

class GpuObject {
public:
    GpuObject() = default;
    GpuObject(const GpuObject&) = delete;
    GpuObject& operator=(const GpuObject&) = delete;

    virtual u32 addRef() { return ++refs_; }
    virtual u32 release() {
        KV_ASSERTM(refs_ > 0, "release of a dead device object");
        u32 left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    u32 refCount() const { return refs_; }

protected:
    virtual ~GpuObject() = default;

private:
    u32 refs_ = 1;
};

// Holds one reference for the device's own bindings.
template <class T>
class GpuRef {
public:
    GpuRef() = default;
    GpuRef(T* p) : p_(p) {  // takes a new reference
        if (p_) p_->addRef();
    }
    GpuRef(const GpuRef& o) : GpuRef(o.p_) {}
    GpuRef(GpuRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ~GpuRef() { reset(); }
    GpuRef& operator=(const GpuRef& o) {
        GpuRef(o).swap(*this);
        return *this;
    }
    GpuRef& operator=(GpuRef&& o) noexcept {
        GpuRef(std::move(o)).swap(*this);
        return *this;
    }
    // Adopts a reference the caller already owns.
    static GpuRef adopt(T* p) {
        GpuRef r;
        r.p_ = p;
        return r;
    }
    void reset() {
        if (p_) std::exchange(p_, nullptr)->release();
    }
    void swap(GpuRef& o) noexcept { std::swap(p_, o.p_); }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    bool operator==(const T* p) const { return p_ == p; }

private:
    T* p_ = nullptr;
};

}  // namespace host
