// naxconv on archives, as a process: one table of cases, each with its
// fixture, its arguments, the exit code, a fragment of what it prints, the
// files there afterwards, and every other file left exactly as it was.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <csignal>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "LittleEndian.h"
#include "TestSupport.h"
#include "TrackText.h"
#include "coding/CodingMessages.h"
#include "wave/WaveMessages.h"

namespace {

namespace fs = std::filesystem;
using naxtest::Quote;

// The directory part of a relative name, with its '/'.
std::string ExtractDir(const std::string& name)
{
    // A name without a slash gives an empty string, so dir + ExtractDir(name) is then dir itself;
    // "arc/sub/b.trk" gives "arc/sub/".
    size_t slash = name.find_last_of('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// A track of silent frames in its own fragment; frame `broken` (from 1)
// has no sync word.
void SilentTrack(const std::string& dir, const std::string& name, int frames, const std::string& stem = "AF000001",
                 int broken = 0)
{
    // Folders that exist already are no error here, so a case can put several tracks into one
    // tree. The fragment goes into the same folder as the track.
    fs::create_directories(dir + ExtractDir(name));
    // Two bytes stand ahead of the first frame, so frame i (from 1) starts at 2 + (i - 1) * 420.
    // Tests that damage or cut a fragment rely on this offset.
    std::vector<uint8_t> fragment = {0x2C, 0x00};
    for (int i = 1; i <= frames; ++i) {
        // A broken frame is still written, as 420 zero bytes, so the frames after it keep their
        // places. The default 0 breaks none, because i starts at 1.
        std::vector<uint8_t> frame(420, 0);
        if (i != broken) {
            frame[0] = 0xFF;
            frame[1] = 0xFF;
            frame[2] = 0xC0;
        }
        fragment.insert(fragment.end(), frame.begin(), frame.end());
    }
    // Two tracks in one folder need different stems, or the second would overwrite the fragment of
    // the first. In separate folders both can keep AF000001.
    naxtest::WriteFile(dir + ExtractDir(name) + stem + ".MPP", fragment);
    naxtest::WriteText(dir + name, naxtest::WrittenTrackText(stem, frames));
}

// A canonical 44.1 kHz stereo 16-bit WAVE file of `frames` frames of a
// quiet ramp; declared may claim more data bytes than it holds.
void Wave(const std::string& path, int frames, uint32_t declared = 0, uint32_t rate = 44100, uint16_t bits = 16)
{
    fs::create_directories(fs::path(path).parent_path());
    // A frame is 384 samples for each of 2 channels at 2 bytes, which makes 1536 bytes. rate and
    // bits go into the header only: the samples written are the same 16-bit values whatever they
    // say.
    uint32_t data = static_cast<uint32_t>(frames) * 1536;
    // Zero stands for an honest header. A larger value makes a file cut short: 10 frames hold
    // 15360 bytes while the header may claim 20360.
    if (!declared)
        declared = data;
    std::vector<uint8_t> b;
    auto u32 = [&](uint32_t v) { naxtest::Put32(b, v); };
    auto u16 = [&](uint16_t v) { naxtest::Put16(b, v); };
    auto id = [&](const char* s) { naxtest::PutId(b, s); };
    id("RIFF");
    // The RIFF size leaves out its own 8 bytes: the header is 44 bytes long, so 36 of them count,
    // plus the declared data.
    u32(36 + declared);
    id("WAVE");
    id("fmt ");
    u32(16);
    u16(1);
    u16(2);
    u32(rate);
    // Bytes per second, then bytes per sample pair: 44100 * 2 * 16 / 8 = 176400, and 2 * 16 / 8 =
    // 4.
    u32(rate * 2 * bits / 8);
    u16(static_cast<uint16_t>(2 * bits / 8));
    u16(bits);
    id("data");
    u32(declared);
    // The counter runs over both channels together, so left takes the even steps and right the odd
    // ones. Values climb from 0 to 199 * 40 = 7960 and start again, well inside the 16-bit range.
    for (uint32_t i = 0; i < data / 2; ++i)
        u16(static_cast<uint16_t>((i % 200) * 40));
    naxtest::WriteFile(path, b);
}

using Frames = std::vector<std::vector<uint8_t>>;

// n frames of coded audio (the ramp above, encoded by naxconv), 420 bytes each.
Frames CodedFrames(int n)
{
    // The encode runs in a folder of its own, so its fragment gets the first name, AF000001.MPP,
    // and no file of the calling case is touched.
    std::string dir = naxtest::MakeTempDir("coded");
    Wave(dir + "S.WAV", n);
    naxtest::Naxconv("-q S.WAV", dir);
    std::vector<uint8_t> b = naxtest::ReadFile(dir + "AF000001.MPP");
    Frames frames;
    // Skips the two leading bytes and takes whole frames only; a rest shorter than 420 bytes would
    // be left out. Callers index the result up to n - 1, so the encode has to yield at least n
    // frames.
    for (size_t at = 2; at + 420 <= b.size(); at += 420)
        frames.emplace_back(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + 420));
    return frames;
}

// The frame a silence entry delivers: FF FF C0 00 and zeros, every quarter frame.
std::vector<uint8_t> SilentFrame()
{
    // The four headers land at 0, 105, 210 and 315. This differs from the frames of SilentTrack,
    // which carry one header at the start. The references for salvage are built from this form,
    // because their decode must match the salvaged one byte for byte.
    std::vector<uint8_t> f(420, 0);
    for (size_t q = 0; q < 420; q += 105) {
        f[q] = f[q + 1] = 0xFF;
        f[q + 2] = 0xC0;
    }
    return f;
}

// Writes a fragment from frames held in memory: the two leading bytes, then the frames without
// gaps. keep cuts the file to that many bytes, in the middle of a frame if need be, and its
// default keeps everything.
void Fragment(const std::string& path, const Frames& frames, size_t keep = SIZE_MAX)
{
    std::vector<uint8_t> b = {0x2C, 0x00};
    for (const auto& f : frames)
        b.insert(b.end(), f.begin(), f.end());
    // The smaller of the two sizes is taken because resize would otherwise pad the file with zeros
    // up to keep, and with the default would ask for an impossible size.
    b.resize(std::min(keep, b.size()));
    naxtest::WriteFile(path, b);
}

// A salvage fixture: the damaged track A.TRK (fragment AF000001.MPP) and its
// reference R.TRK (AF000002.MPP) with silence where A.TRK is damaged,
// decoded by naxconv to REF.WAV.
void Salvageable(const std::string& d, const std::string& track, const Frames& damaged, size_t keep,
                 const std::string& reference, const Frames& clean)
{
    // The two tracks use different fragment names, so damaged and clean data can lie side by side
    // in one folder.
    naxtest::WriteText(d + "A.TRK", track);
    Fragment(d + "AF000001.MPP", damaged, keep);
    naxtest::WriteText(d + "R.TRK", reference);
    Fragment(d + "AF000002.MPP", clean);
    // The reference is decoded without --salvage, so it has to be valid as it stands. This happens
    // during the setup: REF.WAV is in the snapshot taken before the run and must come through it
    // unchanged.
    naxtest::ProgramResult r = naxtest::Naxconv("-q -j 1 -o REF.WAV R.TRK", d);
    // A failed ASSERT leaves this helper only; the case that called it still goes on, and the
    // failure stays recorded.
    ASSERT_EQ(r.Code, 0) << r.Out << r.Err;
}

// A salvaged decode is the clean decode of its reference, byte for byte,
// with exactly the track's frames.
void SalvagedAsReference(const std::string& d, size_t frames)
{
    // For 12 frames the size must be 44 + 12 * 1536 = 18476 bytes. The size is checked apart from
    // the contents, so that a lost or extra frame can be told from wrong sound.
    std::vector<uint8_t> out = naxtest::ReadFile(d + "A.WAV");
    EXPECT_EQ(out.size(), 44 + frames * 1536);
    // The comparison is made inside EXPECT_TRUE, so a difference prints one line and not the bytes
    // of two WAVE files.
    EXPECT_TRUE(out == naxtest::ReadFile(d + "REF.WAV")) << "salvaged decode differs from its reference";
}

// A WAVE file whose samples are in a coding no reader here takes (format
// tag 0x0055), two frames long.
void CodedWave(const std::string& path)
{
    Wave(path, 2);
    std::vector<uint8_t> b = naxtest::ReadFile(path);
    // The format tag follows the 12 bytes of the RIFF head and the 8 bytes of the chunk head, so
    // its low byte is at 20. The high byte stays 0. The rest of the header remains that of 16-bit
    // stereo, which --info then reports: 3072 bytes, 768 samples per channel.
    b[20] = 0x55;
    naxtest::WriteFile(path, b);
}

// Maps the files below root, by relative name, to their contents. A symbolic link is entered as
// "name -> target" without contents, so pointing it elsewhere counts as a change. Folders and
// FIFOs are left out, and a FIFO is therefore never opened, which could block the test.
std::map<std::string, std::vector<uint8_t>> Snapshot(const std::string& root)
{
    std::map<std::string, std::vector<uint8_t>> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::string rel = it->path().lexically_relative(root).string();
        // The link test has to come first, because is_regular_file follows a link and would file
        // it under its target's contents.
        if (it->is_symlink())
            files[rel + " -> " + fs::read_symlink(it->path()).string()] = {};
        else if (it->is_regular_file())
            files[rel] = naxtest::ReadFile(it->path().string());
    }
    return files;
}

// One row of the table. The rows are filled by position, so the order of the fields matters; Then
// is last and has a default, so that rows without further checks can omit it.
struct Case {
    const char* Name;
    // Runs before the first snapshot, so whatever it makes is protected from change unless Changed
    // names it.
    std::function<void(const std::string& dir)> Setup;
    std::string Args;
    int Code;
    // Looked for in stdout with stderr joined to its end, so a fragment can reach from the last
    // line of one into the first line of the other.
    std::string Says;                  // found in stdout or stderr
    // Links are not followed for Exist and Absent: a link whose target is missing still counts as
    // there.
    std::vector<std::string> Exist;    // files there afterwards
    std::vector<std::string> Absent;   // files not there afterwards
    // Names are written as Snapshot writes them, so a link is listed with its target, as in "A.WAV
    // -> target.WAV". New files need no entry, as only those of the fixture are compared.
    std::vector<std::string> Changed;  // files of the fixture that may change
    std::function<void(const std::string& dir)> Then = {}; // further checks of the outputs
};

// The table is built at the first call and lives until the program ends, so the reference stays
// valid.
const std::vector<Case>& Cases()
{
    static const std::vector<Case> cases = {
        // Folder trees.
        {"a directory converts its tracks, -r also those below, mirrored under --output-dir",
         [](const std::string& d) {
             // Both tracks can use the fragment name AF000001 because they lie in different
             // folders. The WAVE file beside them must be passed over, since a folder yields
             // tracks unless --encode is given.
             SilentTrack(d, "arc/A.TRK", 3);
             SilentTrack(d, "arc/sub/b.trk", 2);
             Wave(d + "arc/W.WAV", 2);
         },
         "-r arc --output-dir out", 0, "arc/sub/b.trk -> out/sub/b.WAV: decoded 2 frames",
         {"out/A.WAV", "out/sub/b.WAV"}, {"out/W.TRK", "arc/A.WAV"}, {}},
        {"--encode makes a directory yield its WAVE files, the fragment beside the new track",
         [](const std::string& d) {
             SilentTrack(d, "arc/A.TRK", 3);
             Wave(d + "arc/x/W.WAV", 2);
         },
         "--encode -r arc --output-dir out", 0, "arc/x/W.WAV -> out/x/W.TRK: encoded 2 frames",
         {"out/x/W.TRK", "out/x/AF000001.MPP", "out/x/AF000001.LVL"}, {"out/A.WAV", "out/A.TRK"}, {}},
        {"a directory without tracks is an error that says how to search deeper",
         [](const std::string& d) { SilentTrack(d, "arc/sub/A.TRK", 3); },
         "arc", 1, "-r also searches their subdirectories", {}, {"arc/sub/A.WAV"}, {}},
        // Outputs never left broken.
        {"a track refused at its first frame leaves no output, an existing one untouched even with -f",
         [](const std::string& d) {
             SilentTrack(d, "A.TRK", 3, "AF000001", 1);
             // The old output is not listed in Changed, so the comparison of snapshots proves that
             // it kept its contents; Exist alone would accept a new file of that name.
             naxtest::WriteText(d + "A.WAV", "precious");
         },
         "-f A.TRK", 1, "A.TRK -> A.WAV: broken off at frame 1 of 3, nothing written", {"A.WAV"}, {}, {}},
        {"without an earlier output nothing is left either",
         [](const std::string& d) { SilentTrack(d, "A.TRK", 3, "AF000001", 1); }, "A.TRK", 1,
         "frame 1 is not a valid frame", {}, {"A.WAV"}, {}},
        {"a track broken off in mid-track keeps the frames before the break, but never in place of an existing "
         "output, even with -f",
         [](const std::string& d) {
             // Frames 1 and 2 are good and could have been written, which is what sets this case
             // apart from a break at the first frame. The output that exists still wins over them.
             SilentTrack(d, "A.TRK", 5, "AF000001", 3);
             naxtest::WriteText(d + "A.WAV", "precious");
         },
         "-f A.TRK", 1,
         "A.TRK -> A.WAV: broken off at frame 3 of 5, nothing written: A.WAV is kept as it was (--salvage decodes "
         "past the damage)",
         {"A.WAV"}, {}, {}},
        {"a track of no frames writes nothing", [](const std::string& d) { SilentTrack(d, "A.TRK", 0); }, "A.TRK",
         1, "A.TRK -> A.WAV: no frame to convert, nothing written", {}, {"A.WAV"}, {}},
        {"a FIFO of the output's name is refused before the run, without blocking",
         [](const std::string& d) {
             // Opening a FIFO that has no partner would wait without end, so the run has to look
             // at the kind of file first. The snapshot leaves FIFOs out, and the case therefore
             // rests on the exit code and the message.
             SilentTrack(d, "A.TRK", 3);
             ::mkfifo((d + "A.WAV").c_str(), 0644);
         },
         "-f A.TRK", 1, "the output A.WAV is not a regular file; it is never replaced", {}, {}, {}},
        {"a dangling link as the output counts as an existing file",
         [](const std::string& d) {
             SilentTrack(d, "A.TRK", 3);
             // A test that followed the link would find no file and go on to create nowhere.WAV
             // through it. That is why this name is listed as absent.
             fs::create_symlink("nowhere.WAV", d + "A.WAV");
         },
         "A.TRK", 1, "A.WAV exists: not overwritten", {"A.WAV"}, {"nowhere.WAV"}, {}},
        {"with -f the link itself is replaced, never written through",
         [](const std::string& d) {
             SilentTrack(d, "A.TRK", 3);
             // target.WAV is not in Changed, so writing through the link would fail the case. Only
             // the link's own entry may go.
             naxtest::WriteText(d + "target.WAV", "precious");
             fs::create_symlink("target.WAV", d + "A.WAV");
         },
         "-f A.TRK", 0, "A.TRK -> A.WAV: decoded 3 frames", {"A.WAV"}, {}, {"A.WAV -> target.WAV"}},
        // The true cause of a failure.
        {"a missing input is named with the system's reason", [](const std::string&) {}, "nothere.TRK", 1,
         "Error: nothere.TRK: cannot read the input: No such file or directory", {}, {"nothere.WAV"}, {}},
        {"a missing fragment is named with the system's reason",
         [](const std::string& d) { naxtest::WriteText(d + "A.TRK", naxtest::WrittenTrackText("AF000009", 3)); },
         "A.TRK", 1, "/AF000009.MPP: No such file or directory\n", {}, {"A.WAV"}, {}},
        {"a FIFO as input is refused at once as not a regular file",
         [](const std::string& d) { ::mkfifo((d + "F.TRK").c_str(), 0644); }, "F.TRK", 1,
         "Error: F.TRK: cannot read the input: not a regular file", {}, {"F.WAV"}, {}},
        {"a frame the decoder refuses is named with its file, also among files side by side",
         [](const std::string& d) {
             SilentTrack(d, "A.TRK", 3);
             // B.TRK needs a fragment of its own, so that the damage below does not reach A.TRK,
             // which still has to be converted.
             SilentTrack(d, "B.TRK", 3, "AF000002");
             std::vector<uint8_t> b = naxtest::ReadFile(d + "AF000002.MPP");
             // Byte 5 of the file is the fourth byte of frame 1, after the two leading bytes. Sync
             // and rate stay good, so the frame passes as a valid header and it is the decoder
             // that turns it down.
             b[2 + 3] |= 0x40; // frame 1: jointly coded
             naxtest::WriteFile(d + "AF000002.MPP", b);
         },
         "-j 2 A.TRK B.TRK", 1, std::string("Error: B.TRK: ") + nax::CodingMessages::JointStereo + "\n", {"A.WAV"},
         {"B.WAV"}, {}},
        {"an empty input says so", [](const std::string& d) { naxtest::WriteText(d + "E.WAV", ""); }, "E.WAV", 1,
         "Error: E.WAV: cannot read the input: the file is empty", {}, {"E.TRK"}, {}},
        {"an output directory that does not exist is named as such",
         [](const std::string& d) { SilentTrack(d, "A.TRK", 3); }, "-o none/X.WAV A.TRK", 1,
         "none/ does not exist", {}, {"none"}, {}},
        {"a WAVE file cut short encodes what it holds and says so",
         [](const std::string& d) { Wave(d + "T.WAV", 10, 10 * 1536 + 5000); }, "T.WAV", 0,
         "Warning: T.WAV: input truncated: holds 15360 of 20360 declared bytes", {"T.TRK", "AF000001.MPP"}, {}, {}},
        {"a rate the encoder cannot take is converted on the way in, and said so",
         [](const std::string& d) { Wave(d + "H.WAV", 4, 0, 48000); }, "H.WAV", 0,
         "H.WAV: 48000 Hz 16-bit stereo -> 44100 Hz 16-bit stereo", {"H.TRK"}, {}, {}},
        {"a WAVE coding no reader takes is refused with the format and the way out",
         [](const std::string& d) { CodedWave(d + "M.WAV"); }, "M.WAV", 1,
         "Error: M.WAV: format tag 0x0055, 44100 Hz, 16 bits, 2 channels: samples of this coding are not read; "
         "convert them to PCM first, for example: ffmpeg -i 'M.WAV' 'M-pcm.wav'\n",
         {}, {"M.TRK", "AF000001.MPP"}, {}},
        {"--info --json: one array with the documented keys, refused WAVE files described, errors as objects",
         [](const std::string& d) {
             SilentTrack(d, "A.TRK", 3);
             // The same 4 * 384 = 1536 samples last 1536 / 48000 = 0.032 s. At 44100 Hz they
             // become about 1411 samples, which fill 3 whole frames; hence nax_frames is 3 and not
             // 4.
             Wave(d + "H.WAV", 4, 0, 48000);
             CodedWave(d + "M.WAV");
         },
         "--info --json A.TRK H.WAV M.WAV gone.TRK", 1,
         "[{\"path\": \"A.TRK\", \"type\": \"track\", \"rate\": 44100, \"channels\": 2, \"bits\": 16, "
         "\"nax_frames\": 3, \"samples\": 1152, \"seconds\": 0.026, \"title\": null, \"entries\": [{\"kind\": "
         "\"fragment\", \"file\": \"AF000001.MPP\", \"start\": 0, \"frames\": 3}]},\n {\"path\": \"H.WAV\", "
         "\"type\": \"wave\", \"rate\": 48000, \"channels\": 2, \"bits\": 16, \"nax_frames\": 3, \"samples\": "
         "1536, \"seconds\": 0.032, \"title\": null, \"entries\": [], \"encodable\": true, \"reason\": null},\n "
         "{\"path\": \"M.WAV\", \"type\": \"wave\", \"rate\": 44100, \"channels\": 2, \"bits\": 16, "
         "\"nax_frames\": 0, \"samples\": 768, \"seconds\": 0.017, \"title\": null, \"entries\": [], "
         "\"encodable\": false, \"reason\": \"format tag 0x0055, 44100 Hz, 16 bits, 2 channels: samples of this "
         "coding are not read; convert them to PCM first, for example: ffmpeg -i 'M.WAV' 'M-pcm.wav'\"},\n "
         "{\"path\": \"gone.TRK\", \"error\": \"cannot read the input: No such file or directory\"}]\n",
         {}, {}, {}},
        {"--info: a WAVE file neither read nor converted is described, and why it is not encodable",
         [](const std::string& d) { CodedWave(d + "M.WAV"); }, "--info M.WAV", 0,
         "M.WAV\n  type        WAVE file\n  format      format tag 0x0055, 16 bit, stereo, 44100 Hz\n  data        "
         "3072 bytes\n  samples     768 per channel\n  duration    0:00.017\n  encodable   no, because format "
         "tag 0x0055",
         {}, {}, {}},
        {"--info refuses a FIFO at once, without blocking",
         [](const std::string& d) { ::mkfifo((d + "F.WAV").c_str(), 0644); }, "--info F.WAV", 1,
         "Error: F.WAV: cannot read the input: not a regular file", {}, {}, {}},
        {"--info: a file converted on the way in says how",
         [](const std::string& d) { Wave(d + "H.WAV", 4, 0, 48000); }, "--info H.WAV", 0,
         "  NAX frames  3\n  duration    0:00.032\n  encodable   yes, converted: 48000 Hz 16-bit stereo -> 44100 Hz "
         "16-bit stereo\n",
         {}, {}, {}},
        {"--info: a track's title where its description holds one",
         [](const std::string& d) {
             SilentTrack(d, "A.TRK", 3);
             // Replaces the description SilentTrack has just written with one that carries a
             // title; the fragment from the first step remains in use.
             naxtest::WriteText(d + "A.TRK", naxtest::TrackText({{"AF000001", "3"}}, "44", "Side A", "3"));
         },
         "--info A.TRK", 0, "A.TRK\n  type        NAX track\n  title       Side A\n", {}, {}, {}},
        // Salvage.
        {"--salvage: frames not valid (no sync, another rate, jointly coded, CRC-protected, code 15) become silent",
         [](const std::string& d) {
             // One encode gives both versions: damaged receives the faults, and f becomes the
             // clean reference with silence in the same places.
             Frames f = CodedFrames(12), damaged = f;
             // Each line makes one kind of fault, in the order the case's name lists them. Indexes
             // count from 0 and messages from 1, so 2, 5, 6, 9 and 11 are reported as frames 3,
             // 6-7, 10 and 12.
             damaged[2][0] = 0x00;
             damaged[5][2] = 0xC4;
             damaged[6][3] |= 0x40;
             damaged[9][1] = 0xFE;
             // The fault lies behind the four bytes of the header, which stays good: the upper
             // half of this byte becomes 15. A check of headers alone would let the frame through.
             damaged[11][4 + 7] = 0xF0;
             for (int i : {2, 5, 6, 9, 11})
                 f[static_cast<size_t>(i)] = SilentFrame();
             Salvageable(d, naxtest::WrittenTrackText("AF000001", 12), damaged, SIZE_MAX,
                         naxtest::WrittenTrackText("AF000002", 12), f);
         },
         "--salvage A.TRK", 0, "A.TRK -> A.WAV: decoded 12 frames, concealed frames 3, 6-7, 10, 12 (5 of 12)",
         {"A.WAV"}, {}, {}, [](const std::string& d) { SalvagedAsReference(d, 12); }},
        {"--salvage: the entry of a missing fragment is silence, named in a warning",
         [](const std::string& d) {
             Frames f = CodedFrames(8);
             // The description asks for 4 + 3 + 4 = 11 frames, and the middle 3 come from a
             // fragment that is not made. The reference has the same counts with an entry of no
             // name there, which is plain silence, so frames 5-7 must match it.
             Salvageable(d, naxtest::TrackText({{"AF000001", "4"}, {"AF000009", "3"}, {"AF000001", "4", "4"}}), f,
                         SIZE_MAX, naxtest::TrackText({{"AF000002", "4"}, {"", "3"}, {"AF000002", "4", "4"}}), f);
         },
         "--salvage -j 1 A.TRK", 0, "A.TRK -> A.WAV: decoded 11 frames, concealed frames 5-7 (3 of 11)\n"
         "Warning: A.TRK: Missing or cannot open data file: ", {"A.WAV"}, {"AF000009.MPP"}, {},
         [](const std::string& d) { SalvagedAsReference(d, 11); }},
        {"--salvage in a batch of files side by side: each file salvaged as alone",
         [](const std::string& d) {
             Frames f = CodedFrames(8);
             Salvageable(d, naxtest::TrackText({{"AF000001", "4"}, {"AF000009", "3"}, {"AF000001", "4", "4"}}), f,
                         SIZE_MAX, naxtest::TrackText({{"AF000002", "4"}, {"", "3"}, {"AF000002", "4", "4"}}), f);
             // The copy reads the same fragment as A.TRK at the same time, and runs into the same
             // missing one.
             fs::copy_file(d + "A.TRK", d + "B.TRK");
         },
         "--salvage -j 4 A.TRK B.TRK", 0, "B.TRK -> B.WAV: decoded 11 frames, concealed frames 5-7 (3 of 11)",
         {"A.WAV", "B.WAV"}, {}, {},
         [](const std::string& d) {
             SalvagedAsReference(d, 11);
             // Only A.WAV has a reference, so B.WAV is held against A.WAV; together the two checks
             // prove both files.
             EXPECT_TRUE(naxtest::ReadFile(d + "B.WAV") == naxtest::ReadFile(d + "A.WAV"));
         }},
        {"--salvage: the frames a short fragment lacks are silence, also the one cut in the middle",
         [](const std::string& d) {
             Frames f = CodedFrames(12);
             Frames clean = f;
             // The file below is cut to 2 + 8 * 420 + 100 = 3462 bytes: eight whole frames and 100
             // bytes of the ninth. The reference is silent from index 8, so the partial frame must
             // not be decoded from what is left of it.
             for (size_t i = 8; i < 12; ++i)
                 clean[i] = SilentFrame();
             Salvageable(d, naxtest::WrittenTrackText("AF000001", 12), f, 2 + 8 * 420 + 100,
                         naxtest::WrittenTrackText("AF000002", 12), clean);
         },
         "--salvage A.TRK", 0, "decoded 12 frames, concealed frames 9-12 (4 of 12)", {"A.WAV"}, {}, {},
         [](const std::string& d) { SalvagedAsReference(d, 12); }},
        {"without --salvage a short fragment still refuses the track",
         [](const std::string& d) { Fragment(d + "AF000001.MPP", Frames(3, SilentFrame()), 2 + 420 * 2);
                                    // The track asks for 3 frames, while the fragment above was
                                    // cut to 842 bytes and holds 2.
                                    naxtest::WriteText(d + "A.TRK", naxtest::WrittenTrackText("AF000001", 3)); },
         "A.TRK", 1, "Not enough data in NAX data file", {}, {"A.WAV"}, {}},
        // Batches that cannot hurt.
        {"an input named twice is converted once", [](const std::string& d) { SilentTrack(d, "A.TRK", 3); },
         "A.TRK ./A.TRK", 1, "Error: ./A.TRK: named twice in this batch (also as A.TRK)", {"A.WAV"}, {}, {}},
        {"two inputs with one output: the second is refused",
         [](const std::string& d) {
             // Two inputs where the file system tells case apart, yet both lead to W.TRK. Their
             // lengths differ, so they are not the same file under two names.
             Wave(d + "W.wav", 2);
             Wave(d + "W.WAV", 3);
         },
         "W.wav W.WAV", 1, "its output W.TRK is already the output of W.wav", {"W.TRK"}, {}, {}},
        {"outputs that differ only in letter case are two files where the file system tells case apart",
         [](const std::string& d) {
             SilentTrack(d, "arc1/A.TRK", 3);
             SilentTrack(d, "arc2/a.TRK", 2, "AF000002");
         },
         "--output-dir out arc1/A.TRK arc2/a.TRK", 0, "arc2/a.TRK -> out/a.WAV: decoded 2 frames",
         {"out/A.WAV", "out/a.WAV"}, {}, {}},
        {"an output that is another input of the batch is refused",
         [](const std::string& d) {
             Wave(d + "W.WAV", 2);
             // The track is an input and the natural output of W.WAV at once. -f allows replacing
             // files, so only the check against the batch's inputs protects it, and the snapshot
             // shows that it stayed as it was.
             SilentTrack(d, "W.TRK", 3, "AF000007");
         },
         "-f W.WAV W.TRK", 1, "its output W.TRK is an input of this batch", {}, {}, {}},
        {"an output that is a link to a fragment of the track is refused",
         [](const std::string& d) {
             SilentTrack(d, "A.TRK", 3);
             // The link's name ends in .WAV and so meets the rule for -o. Only its target shows
             // that the output would be the track's own data, and -f must not override that.
             fs::create_symlink("AF000001.MPP", d + "L.WAV");
         },
         "-f -o L.WAV A.TRK", 1, "its output L.WAV is a file of the track A.TRK", {}, {}, {}},
        {"-o must carry the output's extension: a fragment name is a usage error",
         [](const std::string& d) { SilentTrack(d, "A.TRK", 3); }, "-f -o AF000001.MPP A.TRK", 2,
         "must end in .WAV", {}, {}, {}},
        {"-o - with an encode is a usage error and writes no file named -",
         [](const std::string& d) { Wave(d + "W.WAV", 2); }, "-o - W.WAV", 2,
         "standard output takes the decoded WAVE stream of one track", {}, {"-", "W.TRK"}, {}},
        {"-o - with a directory of two tracks is a usage error",
         [](const std::string& d) {
             SilentTrack(d, "arc/A.TRK", 3);
             SilentTrack(d, "arc/B.TRK", 2, "AF000002");
         },
         "-o - arc", 2, "standard output takes the decoded WAVE stream of one track", {}, {"-", "arc/A.WAV"}, {}},
        {"-o of an encode must end in .TRK", [](const std::string& d) { Wave(d + "W.WAV", 2); }, "-o y.wav W.WAV", 2,
         "the output of an encode must end in .TRK", {}, {"y.wav", "y.TRK"}, {}},
        {"control characters in names are escaped in result lines",
         [](const std::string& d) { SilentTrack(d, "a\x01" "b.TRK", 2); }, "a?b.TRK", 0,
         "a\\x01b.TRK -> a\\x01b.WAV: decoded 2 frames", {"a\x01" "b.WAV"}, {}, {}},
        // The summary.
        {"-n skips what is done, and the summary counts it",
         [](const std::string& d) {
             SilentTrack(d, "A.TRK", 3);
             SilentTrack(d, "B.TRK", 2, "AF000002");
             // The text is no WAVE data on purpose: a skip that goes by the name leaves it alone,
             // and a conversion would change it and fail the comparison.
             naxtest::WriteText(d + "A.WAV", "done before");
         },
         "-n A.TRK B.TRK", 0, "1 converted, 0 failed, 1 skipped", {"B.WAV"}, {}, {}},
        {"the summary lists the files that failed",
         [](const std::string& d) { SilentTrack(d, "A.TRK", 3); }, "-q A.TRK gone.TRK", 1,
         "1 converted, 1 failed, 0 skipped\n  failed: gone.TRK\naudio 0:00:00.0", {"A.WAV"}, {}, {}},
    };
    return cases;
}

// Takes each row through the same steps in a fresh folder: setup, snapshot, run, checks, second
// snapshot. The checks use EXPECT, so one failing row does not keep the later ones from running,
// and the trace names the row.
TEST(ArchiveTest, EachPointBehavesAsStated)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.Name);
        std::string root = naxtest::MakeTempDir("archive");
        std::string dir = root + "w/";
        fs::create_directories(dir);
        c.Setup(dir);
        // Has to stand between the setup and the run: earlier it would miss the fixture, later it
        // would take the run's changes for the starting state.
        auto before = Snapshot(dir);
        naxtest::ProgramResult r = naxtest::Naxconv(c.Args, dir);
        EXPECT_EQ(r.Code, c.Code) << c.Args << "\nstdout:\n" << r.Out << "stderr:\n" << r.Err;
        EXPECT_NE((r.Out + r.Err).find(c.Says), std::string::npos)
            << c.Args << "\nwanted: " << c.Says << "\nstdout:\n" << r.Out << "stderr:\n" << r.Err;
        // symlink_status looks at the link itself; plain exists on the name would report a
        // dangling link as missing.
        for (const std::string& f : c.Exist)
            EXPECT_TRUE(fs::exists(fs::symlink_status(dir + f))) << f << " missing after " << c.Args;
        for (const std::string& f : c.Absent)
            EXPECT_FALSE(fs::exists(fs::symlink_status(dir + f))) << f << " present after " << c.Args;
        auto after = Snapshot(dir);
        // Goes over the files from before only, so a file that the run added is not an error here.
        // Unwanted new files are caught by Absent and by the search for temporary names below.
        for (const auto& [name, bytes] : before) {
            if (std::find(c.Changed.begin(), c.Changed.end(), name) != c.Changed.end())
                continue;
            auto it = after.find(name);
            EXPECT_TRUE(it != after.end() && it->second == bytes) << name << " changed or gone after " << c.Args;
        }
        if (c.Then)
            c.Then(dir);
        // No temporary file is left anywhere.
        for (const auto& [name, bytes] : after)
            EXPECT_TRUE(name.find(".part") == std::string::npos && name.find(".case-probe") == std::string::npos)
                << name;
    }
}

// Files the user may not read or write: the system's reason, and nothing
// left behind. Root reads and writes everything, so there naxconv runs as
// nobody.
TEST(ArchiveTest, FilesThatMayNotBeReadOrWrittenAreNamedWithTheSystemsReason)
{
    const bool root = ::geteuid() == 0;
    // setpriv is needed to give up root's rights, so an ordinary user can run the test without it.
    if (root)
        NAX_REQUIRE_PROGRAM("setpriv");
    struct Case {
        const char* Name;
        // Setup and Deny are kept apart because the snapshot has to be taken between them: once
        // the rights are gone, an ordinary user could not read the files either.
        std::function<void(const std::string& dir)> Setup; // made readable for nobody
        std::function<void(const std::string& dir)> Deny;
        std::string Args;
        std::string Says;
    };
    const Case cases[] = {
        {"an input that may not be read", [](const std::string& d) { SilentTrack(d, "A.TRK", 3); },
         [](const std::string& d) { ::chmod((d + "A.TRK").c_str(), 0); }, "A.TRK",
         "Error: A.TRK: cannot read the input: Permission denied\n"},
        {"a fragment that may not be read", [](const std::string& d) { SilentTrack(d, "A.TRK", 3); },
         [](const std::string& d) { ::chmod((d + "AF000001.MPP").c_str(), 0); }, "A.TRK",
         "/AF000001.MPP: Permission denied\n"},
        {"an output directory that may not be written",
         [](const std::string& d) {
             SilentTrack(d, "A.TRK", 3);
             // The folder is made here and closed in the next step, so the failure comes from its
             // rights and not from its absence.
             fs::create_directory(d + "ro");
         },
         [](const std::string& d) { ::chmod((d + "ro").c_str(), 0555); }, "-o ro/A.WAV A.TRK",
         "Error: A.TRK: " + nax::FormatMessage(nax::WaveMessages::CannotCreate, "ro/A.WAV") + ": Permission denied\n"},
        {"a folder for new tracks that may not be written",
         [](const std::string& d) { Wave(d + "ro/W.WAV", 2); },
         [](const std::string& d) { ::chmod((d + "ro").c_str(), 0555); }, "ro/W.WAV",
         "Error: ro/W.WAV: Cannot create file ro/AF000001.MPP: Permission denied\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string dir = naxtest::MakeTempDir("denied");
        c.Setup(dir);
        ::chmod(dir.c_str(), 0755);
        auto before = Snapshot(dir);
        // From here until the rights are given back below, the test itself may be unable to read
        // the files, so nothing in between opens them.
        c.Deny(dir);
        const naxtest::ProgramResult r =
            root ? naxtest::RunProgram("setpriv", "--reuid=65534 --regid=65534 --clear-groups " +
                                                      Quote(NAXCONV_PATH) + " " + c.Args, dir)
                 : naxtest::Naxconv(c.Args, dir);
        EXPECT_EQ(r.Code, 1) << r.Out << r.Err;
        EXPECT_NE(r.Err.find(c.Says), std::string::npos) << r.Err;
        ::chmod((dir + "ro").c_str(), 0755);
        ::chmod((dir + "A.TRK").c_str(), 0644);
        ::chmod((dir + "AF000001.MPP").c_str(), 0644);
        // The rights were put back just above; for names a case does not have, those calls fail
        // without effect. Here the whole maps are compared, so besides a changed file a new one,
        // such as a temporary file left behind, also fails the test.
        EXPECT_EQ(Snapshot(dir), before);
    }
}

// A long track: one stored frame and 200000 frames of silence.
void LongTrack(const std::string& dir)
{
    std::vector<uint8_t> fragment = {0x2C, 0x00, 0xFF, 0xFF, 0xC0, 0x00};
    // The six bytes above are the leading two and a frame's header; zeros fill the rest of that
    // frame, for 422 bytes in all.
    fragment.resize(2 + 420, 0);
    naxtest::WriteFile(dir + "AF000001.MPP", fragment);
    // An entry without a fragment name is silence and needs no data on disk. The small fixture
    // thus decodes to 200001 * 1536 bytes, about 307 MB, which gives the tests time to stop a run
    // before its end.
    naxtest::WriteText(dir + "LONG.TRK", naxtest::TrackText({{"AF000001", "1"}, {"", "200000"}}, "44", "", "200001"));
}

// The file a run writes under its own name beside dest, once it has grown
// to minBytes; empty when none appears within 60 s.
std::string GrowingOutput(const std::string& dir, const std::string& dest, uintmax_t minBytes)
{
    // 6000 rounds with a pause of 10 ms each make up the 60 s.
    for (int i = 0; i < 6000; ++i) {
        // The error code keeps a file that vanishes between listing and measuring from throwing.
        // On failure file_size returns the largest possible number, which would pass the size
        // test, so the code is checked after it.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir, ec))
            if (e.path().filename().string().rfind("." + dest + ".part", 0) == 0 &&
                fs::file_size(e.path(), ec) >= minBytes && !ec)
                return e.path().string();
        ::usleep(10000);
    }
    return {};
}

// "-o -" through a real pipe: the header carries the whole track's sizes,
// a run that ends early leaves a shorter stream and its exit code, and a
// reader that closes the pipe stops the run.
TEST(ArchiveTest, StandardOutputStreamsTheWaveWithTheWholeTracksSizes)
{
    struct Case {
        const char* Name;
        std::function<void(const std::string& dir)> Setup;
        std::string Pipe; // naxconv's arguments, and the reader writing out.wav
        int Code;
        std::string Says; // in stderr
        // What arrives and what the header claims are kept apart, because a stream already sent
        // cannot have its header corrected. For the break at frame 3 of 5 these are 44 + 3072
        // bytes and 7680.
        size_t StreamBytes;
        uint32_t DeclaredData;
    };
    // 8-bit mono has 384 bytes a frame, a quarter of the 1536 of 16-bit stereo. In the last row
    // head takes 100000 bytes and leaves, so the size is the reader's and need not end at a whole
    // frame.
    const Case cases[] = {
        {"a complete decode", [](const std::string& d) { SilentTrack(d, "A.TRK", 5); }, "-o - A.TRK | cat", 0,
         "A.TRK -> standard output: decoded 5 frames", 44 + 5 * 1536, 5 * 1536},
        {"8-bit mono", [](const std::string& d) { SilentTrack(d, "A.TRK", 5); }, "--bits 8 --mono -o - A.TRK | cat",
         0, "decoded 5 frames", 44 + 5 * 384, 5 * 384},
        {"an invalid frame in the middle ends the stream short",
         [](const std::string& d) { SilentTrack(d, "A.TRK", 5, "AF000001", 3); }, "-o - A.TRK | cat", 1,
         "A.TRK -> standard output: broken off at frame 3 of 5", 44 + 2 * 1536, 5 * 1536},
        {"a reader that closes the pipe stops the run", LongTrack, "-j 3 -o - LONG.TRK | head -c 100000", 128 + SIGPIPE,
         "LONG.TRK -> standard output: stopped at frame", 100000, 200001u * 1536},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string dir = naxtest::MakeTempDir("stdout");
        c.Setup(dir);
        // Without pipefail the shell would report the status of cat or head, which is 0, and hide
        // naxconv's own. The braces send the reader's output to out.wav and the messages of the
        // whole pipe to err.txt.
        const std::string script = "set -o pipefail; { " + Quote(NAXCONV_PATH) + " " + c.Pipe + "; } >out.wav 2>err.txt";
        const int code = naxtest::Run("cd " + Quote(dir) + " && bash -c " + Quote(script) + " </dev/null");
        const std::vector<uint8_t> err = naxtest::ReadFile(dir + "err.txt");
        const std::string said(err.begin(), err.end());
        EXPECT_EQ(code, c.Code) << said;
        EXPECT_NE(said.find(c.Says), std::string::npos) << said;
        const std::vector<uint8_t> b = naxtest::ReadFile(dir + "out.wav");
        // Stops here on a wrong size, as the header fields read next need at least 44 bytes.
        ASSERT_EQ(b.size(), c.StreamBytes);
        EXPECT_EQ(naxtest::U32(b, 4), 36 + c.DeclaredData);
        EXPECT_EQ(naxtest::U32(b, 40), c.DeclaredData);
        // The dash must have been taken as standard output and not as the name of a file.
        EXPECT_FALSE(fs::exists(dir + "-"));
    }
}

// Ctrl+C during a decode to standard output: the stream ends after a whole
// frame, shorter than its header says, and the exit code is the stop's.
TEST(ArchiveTest, AStopEndsTheStandardOutputStreamAfterAWholeFrame)
{
    const std::string dir = naxtest::MakeTempDir("stdout-stop");
    LongTrack(dir);
    const int pid = naxtest::SpawnQuiet({NAXCONV_PATH, "-o", "-", dir + "LONG.TRK"}, dir + "out.wav");
    ASSERT_GT(pid, 0);
    // The signal is sent once 200000 bytes have arrived, so it meets the decode in full work and
    // not the start of the program.
    EXPECT_EQ(naxtest::InterruptWhenFileGrows(pid, dir + "out.wav", 200000, 60), 128 + SIGINT);
    const std::vector<uint8_t> b = naxtest::ReadFile(dir + "out.wav");
    ASSERT_GT(b.size(), 200000u);
    // Proves that the stop came before the end; a run that had finished would have the full size.
    EXPECT_LT(b.size(), 44u + 200001u * 1536);
    // What follows the 44 bytes of the header must divide into frames of 1536 bytes, so no frame
    // was cut by the stop.
    EXPECT_EQ((b.size() - 44) % 1536, 0u);
    EXPECT_EQ(naxtest::U32(b, 40), 200001u * 1536);
}

// Readers nobody here wrote take the stream as it comes: the bytes are the
// file output's, sox and flac read the same samples from the pipe.
TEST(ArchiveTest, PlayersAndEncodersReadTheStandardOutputStream)
{
    NAX_REQUIRE_PROGRAM("sox");
    NAX_REQUIRE_PROGRAM("flac");
    const std::string dir = naxtest::MakeTempDir("stdout-oracle");
    const std::string nax = Quote(NAXCONV_PATH);
    // Makes a two-second tone, encodes it to S.TRK, decodes that to D.WAV and lets sox write its
    // samples without a header to ref.raw. The steps are joined with &&, so a failure in one of
    // them fails the line.
    ASSERT_EQ(naxtest::Run("cd " + Quote(dir) + " && sox -n -r 44100 -b 16 -c 2 S.WAV synth 2 sine 440 sine 660 && " +
                           nax + " -q S.WAV >/dev/null && " + nax + " -q -o D.WAV S.TRK >/dev/null && sox D.WAV -t s16 ref.raw"),
              0);
    const std::vector<uint8_t> file = naxtest::ReadFile(dir + "D.WAV");
    const std::vector<uint8_t> ref = naxtest::ReadFile(dir + "ref.raw");
    // Two seconds of 16-bit stereo are about 352800 bytes. The bound keeps a nearly empty
    // reference from matching equally empty results below.
    ASSERT_GT(ref.size(), 100000u);
    struct Reader {
        std::string Pipe;   // after "naxconv -o - S.TRK |"
        std::string Result; // the file it leaves
        // Refers to one of the two vectors above, which therefore have to outlive the readers.
        const std::vector<uint8_t>& Expected;
    };
    const Reader readers[] = {
        {"cat > out.wav", "out.wav", file},
        {"sox -t wav - -t s16 out.raw", "out.raw", ref},
        {"flac -s -o out.flac - && flac -s -d -c --force-raw-format --endian=little --sign=signed out.flac > out.raw",
         "out.raw", ref},
    };
    for (const Reader& r : readers) {
        SCOPED_TRACE(r.Pipe);
        // With pipefail a failure of naxconv counts even when the reader accepted what it got. The
        // messages are thrown away, so only the stream reaches the reader.
        const std::string script = "set -o pipefail; " + nax + " -q -o - S.TRK 2>/dev/null | " + r.Pipe;
        ASSERT_EQ(naxtest::Run("cd " + Quote(dir) + " && bash -c " + Quote(script) + " </dev/null"), 0);
        EXPECT_TRUE(naxtest::ReadFile(dir + r.Result) == r.Expected);
    }
}

// Starts a long decode over an existing LONG.WAV, waits until its temporary file grows, sends the
// signals and then checks the exit, the message and the partial file against each other.
TEST(ArchiveTest, StopSignalsEndTheRunBetweenFramesWithTheirExitCode)
{
    struct Case {
        std::vector<int> Signals; // sent one after another
        int Code;
    };
    const Case cases[] = {
        {{SIGTERM}, 128 + SIGTERM},
        {{SIGHUP}, 128 + SIGHUP},
        // A second Ctrl+C while the run stops still lets it finish its output.
        {{SIGINT, SIGINT}, 128 + SIGINT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Code);
        std::string dir = naxtest::MakeTempDir("signals");
        LongTrack(dir);
        // -f permits replacing this file. The size checked at the end shows that the valid partial
        // output took its place.
        naxtest::WriteText(dir + "LONG.WAV", "precious");
        const int pid = naxtest::SpawnQuiet({NAXCONV_PATH, "-f", "--bits", "8", "--mono", dir + "LONG.TRK"},
                                            dir + "out.txt");
        ASSERT_GT(pid, 0);
        // Waiting for 100000 bytes makes sure that frames have been written when the signal comes,
        // about 260 of them at 384 bytes each.
        std::string written = GrowingOutput(dir, "LONG.WAV", 100000);
        for (int signal : c.Signals)
            ::kill(pid, signal);
        int status = 0;
        // The process is collected before the outcome of the wait above is checked, so a failure
        // there does not leave it running behind the test.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_FALSE(written.empty());
        // The program has to end through its own exit with 128 plus the signal's number, 143 for
        // SIGTERM. A process killed by the signal would show up here instead, with its output
        // unfinished.
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), c.Code);
        std::vector<uint8_t> o = naxtest::ReadFile(dir + "out.txt");
        std::string text(o.begin(), o.end());
        std::smatch m;
        // The whole text has to match, and the dot does not match a line break, so this is the one
        // line printed. The count in it is used below to work out the size of the file.
        ASSERT_TRUE(std::regex_match(text, m, std::regex(R"(.*LONG\.WAV: stopped after (\d+) of 200001 frames\n)")))
            << text;
        // The valid partial output has replaced the old one.
        uint32_t frames = static_cast<uint32_t>(std::stoul(m[1]));
        std::vector<uint8_t> b = naxtest::ReadFile(dir + "LONG.WAV");
        ASSERT_EQ(b.size(), 44u + frames * 384);
        // Unlike a stream, a file can be corrected at the end: its header states the frames really
        // written and not the 200001 of the track.
        EXPECT_EQ(naxtest::U32(b, 40), frames * 384);
        // The temporary file must be gone under its own name once LONG.WAV holds the result.
        EXPECT_FALSE(fs::exists(written));
    }
}

} // namespace

namespace {

// Every long option --help lists is in the man page, and the help has no
// parser clutter.
TEST(ArchiveTest, TheManPageCoversEveryOption)
{
    naxtest::ProgramResult help = naxtest::Naxconv("--help", naxtest::MakeTempDir("help"));
    ASSERT_EQ(help.Code, 0);
    EXPECT_EQ(help.Out.find("Excludes:"), std::string::npos);
    for (const char* group : {"Conversion:", "Batch:", "Output:", "Information:", "Examples:"})
        EXPECT_NE(help.Out.find(group), std::string::npos) << group;
    std::vector<uint8_t> page = naxtest::ReadFile(naxtest::SourceDir() + "cli/naxconv.1");
    std::string man(page.begin(), page.end());
    // Takes the name behind two hyphens, at least two characters of small letters and hyphens,
    // from anywhere in the help text, so options named in the examples are checked too.
    std::regex option(R"(--([a-z][a-z-]+))");
    int found = 0;
    for (auto it = std::sregex_iterator(help.Out.begin(), help.Out.end(), option); it != std::sregex_iterator();
         ++it) {
        std::string name = (*it)[1];
        std::string inRoff;
        // The man page writes a hyphen as \-, so "output-dir" is looked for as "\-\-output\-dir".
        for (char c : name)
            inRoff += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(man.find("\\-\\-" + inRoff), std::string::npos) << "--" << name << " missing from naxconv.1";
        ++found;
    }
    // Keeps the test from passing when the pattern finds next to nothing in the help. An option
    // that appears twice counts twice.
    EXPECT_GT(found, 15);
}

} // namespace
