#pragma once
// Input methods of the host. Linux offers the program none through this layer,
// so by default there is no service and input stays plain keyboard input. Tests
// (and later a real bridge) install a service that plays an input method.

#include <string>
#include <vector>

#include "base/rtl/Types.h"
#include "host/win/HostWin.h"

namespace host {

struct ImeCandidates {
    u32 count = 0;       // candidates in the whole list
    u32 selection = 0;
    u32 pageStart = 0;
    u32 pageSize = 0;
    std::vector<std::u16string> strings;   // the whole list
};

// Requests the program makes of the input method.
enum class ImeAction : u32 {
    SelectCandidate,     // index = list, value = candidate
    SetPageStart,        // index = list, value = first candidate of the page
    CloseCandidates,     // index = list
    CompleteComposition,
    CancelComposition,
};

class CImeService {
public:
    virtual ~CImeService() = default;
    // Keyboard layout handle: language id in the low word; an input method
    // sets the top three bits and keeps its number in bits 16 to 28.
    virtual u32 layout() = 0;
    virtual bool isOpen() = 0;
    virtual u32 conversionMode() = 0;
    virtual std::u16string resultString() = 0;
    virtual std::u16string compositionString() = 0;
    virtual std::vector<u8> compositionAttributes() = 0;
    virtual std::vector<u32> compositionClauses() = 0;   // boundaries
    virtual u32 cursorPos() = 0;
    virtual bool candidates(ImeCandidates& out) = 0;
    virtual std::string fileName() = 0;
    virtual u32 fileVersion() = 0;                       // major << 16 | minor
    // Reading string of the input method, when it offers one.
    virtual bool readingString(std::u16string& text, s32& caret, bool& vertical) = 0;
    virtual bool hasReadingString() = 0;
    // The key the input method is processing (messages carry KeyProcess).
    virtual u32 processedKey() = 0;
    virtual void act(ImeAction action, u32 index, u32 value) = 0;
    // Whether the window's input goes to the input method.
    virtual void associate(WinId win, bool on) = 0;
};

// Null: no input method (the default).
void ImeServiceInstall(CImeService* service);
CImeService* ImeServiceGet();

}  // namespace host
