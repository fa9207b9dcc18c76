#pragma once
// RC4 key objects behind "HCryptKey" handles, and the RC4 state and stream
// shared with the message layer's cipher.

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"

template <class T>
class TArray;

struct Rc4State {
    u32 i;
    u32 j;
    u8 s[256];
};

// The standard key schedule over length key bytes (length 1 to 256).
void Rc4Schedule(Rc4State* state, const u8* key, u32 length);
// out = in XOR the keystream; the state advances. in and out may be the same.
void Rc4Crypt(Rc4State* state, u32 length, const u8* in, u8* out);

class CRc4Key : public CRefObject {
public:
    CRc4Key(const u8* key, u32 length);
    // out is resized to length and receives input XOR keystream.
    virtual void Crypt(TArray<u8>* out, u32 length, const u8* input);
    virtual u32 BlockSize() const { return 1; }

private:
    Rc4State m_state;
};
