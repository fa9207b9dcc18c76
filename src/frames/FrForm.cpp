#include "frames/FrForm.h"

#include "frames/FrFrame.h"

// Forms come with the toolkit's input; until then no frame has a form control.
void FrFormInitSlot(FrFrame* frame) {
    frame->form = FrFormSlot{};
}
void FrFormReleaseSlot(FrFrame*) {}
FrSizeF FrFormGetSize(FrFrame*, FrSizeF) {
    return {0, 0};
}
FrPointF FrFormGetPosition(FrFrame*, FrPointF, FrSizeF, FrSizeF) {
    return {0, 0};
}
FrSizeF FrFormGetMinSize(FrFrame*) {
    return {0, 0};
}
FrSizeF FrFormGetDesignSize(FrFrame*) {
    return {0, 0};
}
