/*
 * Builds sounds from sox effect chains, decodes them back to samples, and writes short scripts
 * that play a sound by its file ID. SoundMake runs sox and lame in a work folder of its own, then
 * measures lame's output with SoundDecode. The surplus over the source's length becomes the two
 * skip counts in the header, and a second decode must give exactly the source's sample count.
 * SoundScriptMake is independent of that path and only turns a one-line description into a script
 * asset. Failures in both makers set the error text and return false.
 */
#include "KcSound.h"

#include "KcBuild.h"
#include "KcManifest.h"

#include "base/rtl/ByteLe.h"
#include "sound/Mp3Api.h"
#include "sound/SndScriptWriter.h"
#include "sound/SndThread.h"
#include "platform/storage/File.h"

#include <filesystem>
#include <memory>
#include <sstream>
#include <cmath>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kvcontent {

namespace {

// lame's encoder delay plus the standard decoder's: the samples of silence in
// front of the first sample of the input.
constexpr u32 kEncoderDelay = 576 + 529;

// The sample count of a 16-bit mono WAV file, from its chunks.
bool WavSamples(const std::vector<u8>& wav, u32* samples) {
    // The size test comes first, so the two tag reads stay inside the buffer.
    if (wav.size() < 12 || std::string(wav.begin(), wav.begin() + 4) != "RIFF" ||
        std::string(wav.begin() + 8, wav.begin() + 12) != "WAVE")
        return false;
    // Each chunk is an 8-byte header and its data; the walk stops when no whole header is left.
    for (size_t at = 12; at + 8 <= wav.size();) {
        const u32 size = LeGet32(&wav[at + 4]);
        // The stated size is capped at the bytes really present, so a header that claims too much
        // still gives a usable count. Two bytes make one sample: 1000 bytes give 500.
        if (std::string(wav.begin() + ptrdiff_t(at), wav.begin() + ptrdiff_t(at) + 4) == "data") {
            *samples = u32(std::min<u64>(size, wav.size() - at - 8) / 2);
            return true;
        }
        // Chunks are padded to an even length and the pad byte is not in the size: a size of 5
        // moves on by 14.
        at += 8 + u64(size) + (size & 1);
    }
    return false;
}

// Owns one work folder for the length of a scope, so every return path of SoundMake removes its
// files. Copying is deleted because a copy's destructor would remove the folder while the other
// still uses it.
class WorkFiles {
public:
    explicit WorkFiles(const std::string& dir) {
        // The process ID keeps concurrent runs apart, the serial keeps calls within one run apart.
        static u32 serial = 0;
        m_dir = fs::path(dir) / ("sound-" + std::to_string(getpid()) + "-" + std::to_string(++serial));
        fs::create_directories(m_dir, m_ec);
    }
    ~WorkFiles() { fs::remove_all(m_dir, m_ec); }
    WorkFiles(const WorkFiles&) = delete;
    WorkFiles& operator=(const WorkFiles&) = delete;
    bool Ok() const { return !m_ec; }
    std::string Path(const std::string& name) const { return (m_dir / name).string(); }

private:
    fs::path m_dir;
    std::error_code m_ec;
};

}  // namespace

// Takes mono data only, and reports false when no sample is left after trimming.
bool SoundDecode(const std::vector<u8>& file, std::vector<s16>* samples, u32* rate) {
    static const u32 initialised = Mp3Initialize();
    (void)initialised;
    u32 leading = 0, trailing = 0;
    const u32 skip = ISndThread::ReadAmpHeader(file.data(), u32(file.size()), &leading, &trailing);
    auto stream = std::make_unique<Mp3Stream>();
    SndWaveFormat format{};
    if (!Mp3Open(stream.get(), file.data() + skip, u32(file.size() - skip), &format) || format.channels != 1)
        return false;
    std::vector<u8> pcm;
    // Grows the buffer by one frame, lets the decoder fill it, then gives back the room it left
    // unused. The cursor is taken anew each round because the resize may move the buffer. Output
    // of the last call is kept too, since the result is tested after the shrink.
    for (;;) {
        const size_t at = pcm.size();
        pcm.resize(at + IMp3::kFramePcmBytes);
        u8* cursor = pcm.data() + at;
        u32 room = IMp3::kFramePcmBytes;
        const s32 r = Mp3Decode(stream.get(), &cursor, &room);
        pcm.resize(pcm.size() - room);
        if (r != 1) break;
    }
    ISndThread::TrimSkips(pcm, format, leading, trailing);
    samples->resize(pcm.size() / 2);
    for (size_t i = 0; i < samples->size(); ++i) (*samples)[i] = s16(LeGet16(&pcm[2 * i]));
    *rate = format.samplesPerSec;
    return !samples->empty();
}

// Chains are split at " ; " with both spaces, each rendered to its own piece, and the pieces
// joined in source order. A separator at the end leaves an empty chain, which is refused.
bool SoundMake(const std::string& source, const std::string& workDir, std::vector<u8>* out, std::string* error) {
    WorkFiles work(workDir);
    if (!work.Ok()) return *error = "cannot make a work folder in " + workDir, false;
    std::vector<std::string> pieces;
    std::vector<std::string> concat = {"sox", "-q", "-R"};
    size_t from = 0;
    for (u32 n = 0;; ++n) {
        const size_t semi = source.find(" ; ", from);
        const std::string chain = Trim(source.substr(from, semi == std::string::npos ? std::string::npos : semi - from));
        if (chain.empty()) return *error = "an empty sox effect chain", false;
        // Repeatable: sox seeds its noise the same way on every run.
        std::vector<std::string> argv = {"sox", "-q", "-R", "-n", "-r", std::to_string(kSoundRate), "-c", "1", "-b",
                                         "16"};
        const std::string piece = work.Path("piece" + std::to_string(n) + ".wav");
        argv.push_back(piece);
        // There is no quoting: every space parts two arguments, and repeated spaces add none.
        for (const std::string& word : Split(chain, ' '))
            if (!word.empty()) argv.push_back(word);
        const int status = Run(argv);
        if (status != 0)
            return *error = "sox failed on '" + chain + "' (status " + std::to_string(status) + ")", false;
        concat.push_back(piece);
        if (semi == std::string::npos) break;
        from = semi + 3;
    }
    const std::string wav = work.Path("sound.wav"), mp3 = work.Path("sound.mp3");
    concat.push_back(wav);
    // Five entries mean a single piece: three words of command, the piece at index 3 and the
    // output. Nothing needs joining then, so it is renamed.
    if (concat.size() == 5) {
        std::error_code ec;
        fs::rename(concat[3], wav, ec);
        if (ec) return *error = "cannot rename " + concat[3], false;
    } else if (const int status = Run(concat); status != 0) {
        return *error = "sox could not join the pieces (status " + std::to_string(status) + ")", false;
    }
    std::vector<u8> pcm;
    u32 samples = 0;
    if (!ReadBytes(wav, &pcm) || !WavSamples(pcm, &samples) || !samples)
        return *error = "sox made no samples", false;
    // Constant bit rate, mono, no tag frame: the data is MPEG-1 frames alone.
    if (const int status = Run({"lame", "--quiet", "-t", "-m", "m", "-b", "96", wav, mp3}); status != 0)
        return *error = "lame failed (status " + std::to_string(status) + ")", false;
    std::vector<u8> data;
    if (!ReadBytes(mp3, &data) || data.empty()) return *error = "lame made no data", false;

    // The decoder gives the delay, the input, then the last frame's padding.
    std::vector<u8> probe = {'A', 'M', 'P', 0, 0, 0, 0, 0, 0, 0, 0};
    // With both skip counts zero the probe shows the full decoded length, from which the padding
    // is worked out.
    probe.insert(probe.end(), data.begin(), data.end());
    std::vector<s16> decoded;
    u32 rate = 0;
    if (!SoundDecode(probe, &decoded, &rate) || rate != kSoundRate)
        return *error = "the program's decoder does not take lame's data", false;
    // Guards the unsigned subtraction below, which would wrap; the sum is taken in 64 bits for the
    // same reason.
    if (decoded.size() < u64(kEncoderDelay) + samples)
        return *error = "the decoded sound is shorter than its source", false;
    // For example, 46080 decoded samples from a source of 44100 leave 46080 - 1105 - 44100 = 875
    // to cut at the end.
    const u32 trailing = u32(decoded.size() - kEncoderDelay - samples);
    // Three tag bytes, then the leading count at offset 3 and the trailing count at 7, both
    // little-endian; the lame data follows at 11.
    out->assign({'A', 'M', 'P', 0, 0, 0, 0, 0, 0, 0, 0});
    LePut32(out->data() + 3, kEncoderDelay);
    LePut32(out->data() + 7, trailing);
    out->insert(out->end(), data.begin(), data.end());
    if (!SoundDecode(*out, &decoded, &rate) || decoded.size() != samples)
        return *error = "the sound does not decode to its source's length", false;
    return true;
}

bool SoundScriptMake(const std::string& source, std::vector<u8>* out, std::string* error) {
    using W = sndtest::ScriptWriter;
    std::istringstream in(source);
    std::string word, more;
    u32 id = 0;
    // An ID of 0 is refused along with unreadable ones.
    if (!(in >> word) || (word != "loop" && word != "music") || !(in >> id) || !id)
        return *error = "expected 'loop ID' or 'music ID pause SECONDS'", false;
    char16_t name[8] = {};
    FileIdToName(id, name);
    W w;
    const s32 file = w.String(name);
    if (word == "loop") {
        if (in >> more) return *error = "'loop ID' takes nothing more", false;
        // A duration of 0 asks for the loop; the script then ends, and the
        // sound lives until its handle goes.
        w.Push(0).Do(W::kDuration).Push(file).Do(W::kPlay);
    } else {
        // The pause is given in seconds and stored in whole milliseconds: 2.5 becomes 2500. The
        // lower limit of 0.001 keeps it from rounding to 0.
        double seconds = 0;
        if (!(in >> more) || more != "pause" || !(in >> seconds) || !(seconds >= 0.001 && seconds <= 300) ||
            (in >> more))
            return *error = "expected 'music ID pause SECONDS', a pause of up to 300 s", false;
        // Played with the music's flags, the play starts the piece as music;
        // the wait lasts while it plays.
        w.Push(file).Do(W::kPlay).Do(W::kWait).Push(s32(std::lround(seconds * 1000))).Do(W::kSleep).Jump(W::kJump, 0);
    }
    *out = w.Asset();
    return true;
}

}  // namespace kvcontent
