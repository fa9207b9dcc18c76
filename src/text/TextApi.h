#pragma once
// The text interface: builds coded strings in the calling thread's buffer ring,
// decodes them into display text, and keeps the text settings. Every thread
// that uses text has its own state; nothing here is shared between threads but
// the enciphered-id table.

#include "text/TextEncode.h"

struct TextRequest;
using TextDecodeDoneProc = void (*)(void* context, const char16_t* text);
using TextFileRequestProc = void (*)(u32 fileId);
// Turns a number into a coded string, or null.
using TextResolveProc = const u16* (*)(u32 value);

// Coded strings in the ring: valid until the thread's next TextResetBuffers.
const u16* TextGet(u32 id);
// A coded string's units as the frames and controls take them: the same
// 16-bit units, the coding is in the values.
inline const char16_t* TextChars(const u16* coded) { return reinterpret_cast<const char16_t*>(coded); }
const u16* TextFormat(u32 id, TextParams params);
const u16* TextFormatCoded(const u16* id, TextParams params);
const u16* TextAppend(const u16* coded, u32 id);
const u16* TextAppendFormat(const u16* coded, u32 id, TextParams params);
const u16* TextConcat(const u16* a, const u16* b);
const u16* TextBindParameter(const u16* coded, u32 firstTag, u32 lastTag, TextResolveProc resolver);

// Into the caller's buffer; each returns the buffer's first word.
const u16* TextBufferSet(TextBuffer* buffer, u32 id);
const u16* TextBufferSetFormat(TextBuffer* buffer, u32 id, TextParams params);
const u16* TextBufferAppend(TextBuffer* buffer, u32 id);
const u16* TextBufferAppendFormat(TextBuffer* buffer, u32 id, TextParams params);
const u16* TextBufferConcat(TextBuffer* buffer, const u16* coded);

// Decoding. done(context, text) runs with the display text, inside this call
// when every string is at hand, else in a later TextStep of this thread.
TextRequest* TextDecodeStart(const u16* coded, TextDecodeDoneProc done, void* context);
// Cancels every live request started with exactly this callback and context.
void TextDecodeCancel(TextDecodeDoneProc done, void* context);

void TextSetLanguage(u32 language);
u32 TextGetLanguage();
void TextSetCharacterForm(u32 form);
void TextSetFileHandler(TextFileRequestProc proc, u32 stringsPerFile);
void TextSetLanguageFiles(u32 language, u32 count, const char16_t* const* names);
void TextStep(u32 elapsedMs);
void TextResetBuffers();
// 1 when the string starts with a value word and follows the grammar; never
// ends the program.
u32 TextIsCodedString(const char16_t* text);
