/*
 * Produces the RC4 keystream and XORs it over data. Rc4Schedule must fill the state first;
 * Rc4Crypt then keeps i, j and the table between calls, so data split over several calls is
 * treated as one stream. CRc4Key holds one such state for its whole life.
 */
#include "net/crypt/CptRc4.h"

#include "base/rtl/Array.h"
#include "base/rtl/EdAssert.h"

void Rc4Schedule(Rc4State* state, const u8* key, u32 length) {
    KV_ASSERT(state && key && length && length <= 256);
    u8* s = state->s;
    for (u32 k = 0; k < 256; ++k) s[k] = u8(k);
    u32 j = 0, at = 0;
    for (u32 k = 0; k < 256; ++k) {
        j = (j + s[k] + key[at]) & 0xFF;
        // The key repeats: with 5 key bytes, k = 5 reads key[0] again.
        if (++at == length) at = 0;
        const u8 t = s[k];
        s[k] = s[j];
        s[j] = t;
    }
    state->i = 0;
    state->j = 0;
}

void Rc4Crypt(Rc4State* state, u32 length, const u8* in, u8* out) {
    KV_ASSERT(state && (length == 0 || (in && out)));
    u8* s = state->s;
    u32 i = state->i, j = state->j;
    for (u32 n = 0; n < length; ++n) {
        i = (i + 1) & 0xFF;
        // Both values are read before the swap, and their sum picks the keystream byte from the
        // swapped table.
        const u32 si = s[i];
        j = (j + si) & 0xFF;
        const u32 sj = s[j];
        s[i] = u8(sj);
        s[j] = u8(si);
        out[n] = in[n] ^ s[(si + sj) & 0xFF];
    }
    state->i = i;
    state->j = j;
}

CRc4Key::CRc4Key(const u8* key, u32 length) {
    Rc4Schedule(&m_state, key, length);
}

void CRc4Key::Crypt(TArray<u8>* out, u32 length, const u8* input) {
    KV_ASSERT(out && (input || !length));
    out->SetCount(length);
    Rc4Crypt(&m_state, length, input, out->Ptr());
}
