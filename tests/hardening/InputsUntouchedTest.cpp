// Inputs are never opened for writing: after every kind of run the bytes of
// every input file are unchanged, and inotify saw no input file opened for
// writing, modified or touched in its attributes.
#include <filesystem>
#include <set>
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "HardeningSupport.h"

namespace fs = std::filesystem;
using namespace hardening;

namespace {

// The write-side events of the files in one directory.
class WriteWatch {
public:
    explicit WriteWatch(const std::string& dir)
    {
        Fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (Fd >= 0)
            ::inotify_add_watch(Fd, dir.c_str(),
                                IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO);
    }
    ~WriteWatch()
    {
        if (Fd >= 0)
            ::close(Fd);
    }
    bool Ok() const { return Fd >= 0; }

    // The names events were seen for since the last call.
    std::set<std::string> Touched()
    {
        std::set<std::string> names;
        alignas(inotify_event) char buf[16384];
        ssize_t n;
        while ((n = ::read(Fd, buf, sizeof buf)) > 0) {
            for (char* p = buf; p < buf + n;) {
                auto* e = reinterpret_cast<inotify_event*>(p);
                if (e->len)
                    names.insert(e->name);
                p += sizeof(inotify_event) + e->len;
            }
        }
        return names;
    }

private:
    int Fd = -1;
};

class InputsUntouched : public ::testing::Test {
protected:
    void SetUp() override
    {
        In = naxtest::MakeTempDir("untouched-in");
        Out = naxtest::MakeTempDir("untouched-out");
        EncodeToneTrack(In, "A.TRK", 40);
        // A track of two entries of that fragment around a silence: 40
        // frames, 61440 bytes of WAVE data, more than the writer buffers.
        naxtest::WriteText(In + "SONG.TRK", naxtest::TrackText({{"AF000001", "30", "2"}, {"", "3"}, {"AF000001", "7"}}));
        WriteToneWave(In + "TAKE.WAV", 2, 44100, 16, 30);
        WriteToneWave(In + "LOW.WAV", 1, 11025, 8, 9);
        Inputs = TakeSnapshot(In);
        ASSERT_EQ(Inputs.size(), 6u);
    }

    // Nothing of the input directory changed except the names allowed.
    void ExpectUntouched(WriteWatch& watch, const std::string& run, const std::set<std::string>& allowed = {})
    {
        for (const std::string& name : watch.Touched()) {
            // An output is written under a hidden name of its own first.
            bool temporary = false;
            for (const std::string& a : allowed)
                temporary = temporary || name.rfind("." + a + ".part", 0) == 0;
            EXPECT_TRUE(allowed.count(name) || temporary) << run << ": " << name << " was written";
        }
        Snapshot now = TakeSnapshot(In);
        for (const auto& [name, what] : Inputs) {
            auto it = now.find(name);
            EXPECT_TRUE(it != now.end() && it->second == what) << run << ": " << name << " changed";
        }
    }

    std::string In;
    std::string Out;
    Snapshot Inputs;
};

TEST_F(InputsUntouched, EveryKindOfRun)
{
    WriteWatch watch(In);
    ASSERT_TRUE(watch.Ok()) << "inotify not available";
    auto q = [](const std::string& s) { return naxtest::Quote(s); };

    struct Run {
        const char* Name;
        std::string Args;
        int Code;
        int LimitKiB = 0;
    };
    const Run runs[] = {
        {"information", "--info SONG.TRK A.TRK TAKE.WAV LOW.WAV", 0},
        {"decode", "-q -o " + q(Out + "S1.WAV") + " SONG.TRK", 0},
        {"decode 8-bit mono", "-q --bits 8 --mono -o " + q(Out + "S2.WAV") + " SONG.TRK", 0},
        {"encode fixed", "-q -o " + q(Out + "E1.TRK") + " TAKE.WAV", 0},
        {"encode adaptive 11025 Hz", "-q --adaptive -o " + q(Out + "E2.TRK") + " LOW.WAV", 0},
        {"batch", "-q -f -o " + q(Out + "X.WAV") + " SONG.TRK", 0},
        {"skipped: output exists", "-q -n -o " + q(Out + "S1.WAV") + " SONG.TRK", 0},
        {"refused: output is the input", "-q -f -o SONG.TRK SONG.TRK", 2},
        {"decode onto a full file system", "-q -f -o " + q(Out + "S1.WAV") + " SONG.TRK", 1, 8},
        {"encode onto a full file system", "-q -f -o " + q(Out + "E1.TRK") + " TAKE.WAV", 1, 4},
    };
    for (const Run& r : runs) {
        naxtest::ProgramResult o = naxtest::Naxconv(r.Args, In, r.LimitKiB);
        EXPECT_EQ(o.Code, r.Code) << r.Name << "\n" << o.Out << o.Err;
        ExpectUntouched(watch, r.Name);
    }

    // Beside the input, the run writes its own outputs there and nothing else.
    naxtest::ProgramResult o = naxtest::Naxconv("-q SONG.TRK TAKE.WAV", In);
    EXPECT_EQ(o.Code, 0) << o.Err;
    ExpectUntouched(watch, "outputs beside the inputs",
                    {"SONG.WAV", "TAKE.TRK", "AF000002.MPP", "AF000002.LVL"});
    for (const char* f : {"SONG.WAV", "TAKE.TRK", "AF000002.MPP", "AF000002.LVL"})
        fs::remove(In + f);
    watch.Touched();

    // Runs of the converter that end early: stopped, broken off, refused.
    RecordingConverter c;
    c.Conv.BatchActive = true;
    c.UI.OnProcessMessages = [&c] {
        nax::TConverterState s = c.Conv.State();
        if ((s == nax::stDecoding || s == nax::stEncoding) && c.Conv.Processed() == 3)
            c.Conv.AbortRun();
    };
    EXPECT_EQ(DecodeWith(c, In + "SONG.TRK", Out + "STOP.WAV"), "");
    ExpectUntouched(watch, "stopped decode");
    EXPECT_EQ(EncodeWith(c, In + "TAKE.WAV", Out + "STOP.TRK", nax::emAdaptive), "");
    ExpectUntouched(watch, "stopped encode");
    c.UI.OnProcessMessages = nullptr;
    c.Conv.FreeBytesQuery = [](const std::string&) { return int64_t(10); };
    EXPECT_EQ(DecodeWith(c, In + "SONG.TRK", Out + "FULL.WAV"), "");
    EXPECT_EQ(EncodeWith(c, In + "TAKE.WAV", Out + "FULL.TRK"), "");
    EXPECT_FALSE(c.Started);
    ExpectUntouched(watch, "runs refused for disk space");
}

} // namespace
