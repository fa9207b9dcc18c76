#pragma once
// The compass face: one square over the disc rectangle with three pictures,
// the rose turning with the view over the fixed frame. Game thread only.

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"

constexpr u32 kCompassFaceTextures[3] = {143016, 143015, 143017};

class CCompassModel {
public:
    explicit CCompassModel(const float rect[4]);
    ~CCompassModel();
    CCompassModel(const CCompassModel&) = delete;
    CCompassModel& operator=(const CCompassModel&) = delete;

    void SetRect(const float rect[4]);
    // The rose turns with the view direction.
    void Update(const float direction[2]);
    void AddContent(u32 frame) const;
    HHandle Model() const { return m_model; }

private:
    HHandle m_model = nullptr;
    float m_rect[4] = {};
};
