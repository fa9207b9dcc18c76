// The tag reader: ID3v1 and ID3v2 at both ends reach the sound's tags, the
// start moves past the leading tags, and what a file claims is capped.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sound/xmix/codec/XMixCodecKit.h"
#include "sound/xmix/XMixRunning.h"
#include "sound/xmix/codec/xmix_codec_tag.h"
#include "sound/xmix/codec/xmix_codec_wav.h"
#include "sound/xmix/xmix_metadata.h"

namespace {

using namespace xmixtest;

struct Tag {
    s32 kind;
    std::string name;
    std::string text;
    s32 type;
};

// The tags the reader found, and where offset 0 now lies.
struct Read {
    XMixResult result;
    std::vector<Tag> tags;
    u32 start;
};

Read ReadTags(Running& s, const Bytes& file, u32 mode = 0) {
    OpenedCodec tag(s.system, XMixCodecTagGetDescription(), file, true, mode);
    Read out{tag.result, {}, 0};
    XMixFileGetStartOffset(tag.codec->file, &out.start);
    if (XMixTagList* list = tag.codec->tags) {
        for (XMixTag* t = list->next; t != list; t = t->next) {
            std::string text(static_cast<const char*>(t->data), t->length);
            text = text.c_str();
            out.tags.push_back({t->kind, t->name, text, t->dataType});
        }
    }
    return out;
}

std::string Find(const Read& r, const std::string& name, s32 kind = 0) {
    for (const Tag& t : r.tags) {
        if (t.name == name && (!kind || t.kind == kind)) return t.text;
    }
    return "<none>";
}

const Bytes kWav = Wave(Fmt(1, 1, 8000, 16) + Data(Bytes(200, 3)));

TEST(XMixCodecTag, LeadingAndTrailingTagsAndTheStartOffset) {
    Running s(4);
    const Bytes v2 = Id3v2(3, {TextFrame("TIT2", 0, "Leading title"), TextFrame("TPE1", 3, "Artist")}, 1000);
    ASSERT_EQ(v2.size(), 1000u);
    const Bytes v1 = Id3v1("Old title", "Old artist", "Album", "1999", "comment", 17);
    const Read r = ReadTags(s, v2 + kWav + v1);
    EXPECT_EQ(r.result, kXMixErrFormat);  // the reader never opens a sound
    EXPECT_EQ(r.start, 1000u);
    EXPECT_EQ(Find(r, "TIT2", 2), "Leading title");
    EXPECT_EQ(Find(r, "TPE1", 2), "Artist");
    EXPECT_EQ(Find(r, "TITLE", 1), "Old title");
    EXPECT_EQ(Find(r, "ALBUM", 1), "Album");
    EXPECT_EQ(Find(r, "GENRE", 1), "17");
    EXPECT_EQ(Find(r, "TRACK", 1), "<none>");
    // The WAV codec then sees its file at offset 0.
    XMixSoundObject* sound = nullptr;
    const Bytes whole = v2 + kWav + v1;
    XMixCreateSoundExInfo info = {};
    info.size = kXMixCreateSoundExInfoSize;
    info.length = u32(whole.size());
    XMix::Sound handle;
    ASSERT_EQ(s.handle.createSound(reinterpret_cast<const char*>(whole.data()),
                                   kXMixModeOpenMemory | kXMixModeSoftware | kXMixMode2D, &info, &handle),
              kXMixOk);
    sound = handle.address();
    s.sounds.push_back(sound);
    u32 length = 0;
    sound->getLength(&length, kXMixTimeUnitPcm);
    EXPECT_EQ(length, 100u);
    s32 count = 0;
    sound->getNumTags(&count, nullptr);
    EXPECT_EQ(count, s32(r.tags.size()));
    // Its name is the leading title (TIT2 is not TITLE: the ID3v1 title names it).
    char name[64] = {};
    sound->getName(name, sizeof(name));
    EXPECT_STREQ(name, "Old title");
}

TEST(XMixCodecTag, Id3v1FieldsAndTrack) {
    Running s(4);
    struct Case {
        const char* name;
        Bytes tag;
        std::vector<std::pair<std::string, std::string>> want;
    } cases[] = {
        {"v1.1 track", Id3v1("T", "", "", "", "hello", 255, 7), {{"TRACK", "7"}, {"GENRE", "255"}, {"TITLE", "T"}}},
        {"empty title", Id3v1("", "A", "", "", "", 0), {{"TITLE", "<none>"}, {"ARTIST", "A"}, {"GENRE", "0"}}},
        {"full comment", Id3v1("", "", "", "2001", std::string(30, 'c').c_str(), 3),
         {{"TRACK", "<none>"}, {"COMMENT", std::string(30, 'c')}, {"YEAR", "2001"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Read r = ReadTags(s, kWav + c.tag);
        EXPECT_EQ(r.start, 0u);
        for (const auto& [name, text] : c.want) EXPECT_EQ(Find(r, name), text) << name;
    }
}

TEST(XMixCodecTag, Id3v2EncodingsVersionsAndFrames) {
    Running s(4);
    const Bytes utf16 = {1, 0xFF, 0xFE, 'h', 0, 'i', 0};
    const Read r = ReadTags(
        s, Id3v2(4, {TextFrame("TIT2", 0, "latin"), {"TPE1", utf16}, TextFrame("TALB", 2, "be"),
                     TextFrame("TCON", 3, "utf8"), {"APIC", Bytes{1, 2, 3}}, {"TXXX", Bytes{}}}) +
               Id3v2(2, {TextFrame("TT2", 0, "two")}) + kWav);
    std::vector<s32> types;
    for (const Tag& t : r.tags) {
        if (t.name != "TT2") types.push_back(t.type);
    }
    // Two tags in a row are both read; the empty frame ends its tag's frames.
    EXPECT_EQ(types, (std::vector<s32>{3, 4, 5, 6, 0}));
    EXPECT_EQ(Find(r, "TT2"), "two");
    EXPECT_EQ(Find(r, "TIT2"), "latin");
    EXPECT_EQ(r.start, Id3v2(4, {TextFrame("TIT2", 0, "latin"), {"TPE1", utf16}, TextFrame("TALB", 2, "be"),
                                 TextFrame("TCON", 3, "utf8"), {"APIC", Bytes{1, 2, 3}}, {"TXXX", Bytes{}}})
                               .size() +
                           Id3v2(2, {TextFrame("TT2", 0, "two")}).size());
}

TEST(XMixCodecTag, AFrameNotKeptIsSkippedInsideItsTag) {
    Running s(4);
    // An id of other characters and a frame of 1 MiB are skipped; the frames after them are read.
    Bytes big(0x100000, 0);
    const Read r = ReadTags(s, Id3v2(3, {{std::string("\x01\x02\x03\x04", 4), Bytes{9, 9}}, {"GEOB", big},
                                         TextFrame("TIT2", 0, "after")}) + kWav);
    EXPECT_EQ(Find(r, "TIT2"), "after");
    EXPECT_EQ(Find(r, "GEOB"), "<none>");
}

TEST(XMixCodecTag, ATagFoundThroughItsFooter) {
    Running s(4);
    const Bytes v2 = Id3v2(4, {TextFrame("TIT2", 3, "at the end")}, 0, true);
    const Bytes v1 = Id3v1("v1", "", "", "", "", 1);
    for (const Bytes& file : {kWav + v2, kWav + v2 + v1}) {
        const Read r = ReadTags(s, file);
        EXPECT_EQ(Find(r, "TIT2"), "at the end");
        EXPECT_EQ(r.start, 0u);
    }
    // A footer pointing before the file's start ends the scan quietly.
    Bytes lying = kWav + v2;
    lying[lying.size() - 4] = 0x7F;
    const Read r = ReadTags(s, lying);
    EXPECT_EQ(Find(r, "TIT2"), "<none>");
}

TEST(XMixCodecTag, TheIgnoreTagsBitSkipsEverything) {
    Running s(4);
    const Read r = ReadTags(s, Id3v2(3, {TextFrame("TIT2", 0, "x")}, 100) + kWav, 0x02000000);
    EXPECT_EQ(r.result, kXMixErrFormat);
    EXPECT_TRUE(r.tags.empty());
    EXPECT_EQ(r.start, 0u);
}

TEST(XMixCodecTag, TagsAreCappedButLeadingOnesStillWalked) {
    Running s(4);
    Bytes many;
    for (int i = 0; i < 100; ++i) many = many + Id3v1(("t" + std::to_string(i)).c_str(), "", "", "", "", 0);
    // 100 blocks at the end: 16 kept.
    Read r = ReadTags(s, kWav + many);
    EXPECT_EQ(r.tags.size(), 16u * 2);  // TITLE and GENRE of each
    // 100 blocks at the start: 16 kept, all walked.
    r = ReadTags(s, many + kWav);
    EXPECT_EQ(r.start, many.size());
    EXPECT_EQ(Find(r, "TITLE"), "t0");
    EXPECT_LE(r.tags.size(), 16u * 2 * 2);
}

TEST(XMixCodecTag, CutShortTagsLeaveTheStartAlone) {
    Running s(4);
    Bytes cut = Id3v2(3, {TextFrame("TIT2", 0, "title")}, 400);
    cut.resize(200);
    const Read r = ReadTags(s, cut);
    EXPECT_EQ(r.start, 0u);
}

}  // namespace
