#pragma once
// A button over the engine's that draws its own face, has no margins and
// a size of its own: the base button's answers would otherwise win. The
// class derived from it draws the face and may name its base itself.

#include "engine/controls/CtlBtn.h"
#include "frames/FrMsg.h"
#include "ui/UiCtlInstance.h"

class UiCtlSelfDrawnBtn : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), CtlBtnProc); }
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case FrMsgUpdate: {
                const auto* u = reinterpret_cast<const FrUpdateMsg*>(w);
                if (!u || u->a != 0) return false;
                DrawFace(*u);
                return true;
            }
            case FrMsgGetMargins:
                if (l) *reinterpret_cast<FrRectF*>(l) = {0, 0, 0, 0};
                return true;
            case FrMsgMeasure: FrameAnswerMeasure(w, size_); return true;
            default: return false;
        }
    }

protected:
    explicit UiCtlSelfDrawnBtn(FrSizeF size) : size_(size) {}
    // The face in the update's rectangle (content layer 0's update).
    virtual void DrawFace(const FrUpdateMsg& u) const = 0;

private:
    FrSizeF size_;
};
