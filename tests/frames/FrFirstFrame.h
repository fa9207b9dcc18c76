#pragma once
// The first UI frame: a top-level window with a nine-slice panel, a quad of
// one colour and a line of text, drawn by the frame loop through the real
// graphics core and the Direct3D 9 back end onto the software device.

#include <string>
#include <vector>

#include "base/rtl/Types.h"
#include "events/EvtTestUtil.h"

namespace host {
class GpuFrameBuffer;
}

namespace kvtest {

class FirstFrameScene : public GameContextTest {
protected:
    static constexpr u32 kWidth = 800, kHeight = 600;
    // Creates the device (its window shown when a display runs), the frame
    // toolkit and the window with its content; the panel's texture is written
    // into `folder`. `api` is the back end's GR_API_ value (Direct3D 9 when 0).
    void Build(const std::string& folder, u32 api = 0);
    // Runs the frame loop for one frame (it presents).
    void Frame();
    void Tear();
    u32 DeviceIndex() const;

    void* device = nullptr;
    u32 window = 0;
    std::string texturePath;
};

}  // namespace kvtest
