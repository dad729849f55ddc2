// The system calls under the file streams: interrupted and partial reads
// and writes, positioned I/O, and the reason of a failed open kept on the
// exception.
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <pthread.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/Exceptions.h"
#include "platform/FileStream.h"
#include "platform/PosixIo.h"

using namespace nax;

namespace {

void Nothing(int) {}

// A handler without SA_RESTART: a blocked read or write ends with EINTR.
struct InterruptingSignal {
    struct sigaction Old {};
    InterruptingSignal()
    {
        struct sigaction sa {};
        sa.sa_handler = Nothing;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;
        sigaction(SIGUSR1, &sa, &Old);
    }
    ~InterruptingSignal() { sigaction(SIGUSR1, &Old, nullptr); }
};

} // namespace

TEST(PosixIo, ReadAllAndWriteAllGoOnAfterInterruptionsAndPartialTransfers)
{
    InterruptingSignal signal;
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    // More than a pipe holds, so the writer blocks, is interrupted and
    // writes in pieces; the reader gets it in pieces and interrupted too.
    std::vector<unsigned char> sent(1 << 20);
    for (size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<unsigned char>(i * 7 + i / 251);
    std::vector<unsigned char> got(sent.size() + 100);
    TIoResult written;
    const pthread_t reader = pthread_self();
    std::thread writer([&] {
        const pthread_t self = pthread_self();
        std::thread poke([&] {
            for (int i = 0; i < 20; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                pthread_kill(self, SIGUSR1);
                pthread_kill(reader, SIGUSR1);
            }
        });
        written = WriteAll(p[1], sent.data(), sent.size());
        poke.join();
        ::close(p[1]);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const TIoResult read = ReadAll(p[0], got.data(), got.size());
    writer.join();
    ::close(p[0]);
    EXPECT_EQ(written.Done, sent.size());
    EXPECT_EQ(written.Error, 0);
    // The end of the stream stops the read short, without an error.
    ASSERT_EQ(read.Done, sent.size());
    EXPECT_EQ(read.Error, 0);
    got.resize(read.Done);
    EXPECT_EQ(got, sent);
}

TEST(PosixIo, PositionedCallsLeaveTheFileOffsetAlone)
{
    const std::string file = naxtest::MakeTempDir("posix") + "f.bin";
    const int fd = CreateForWriting(file, true);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(WriteAll(fd, "abcdef", 6).Done, 6u);
    EXPECT_EQ(PWriteAll(fd, "XY", 2, 1).Done, 2u);
    char back[8] = {};
    const TIoResult r = PReadAll(fd, back, sizeof back, 0);
    EXPECT_EQ(r.Done, 6u);
    EXPECT_EQ(r.Error, 0);
    EXPECT_EQ(std::string(back, 6), "aXYdef");
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 6);
    // A descriptor open for writing only cannot be read: the reason is kept.
    ::close(fd);
    const int wo = CreateForWriting(file, false);
    EXPECT_EQ(ReadAll(wo, back, 1).Error, EBADF);
    ::close(wo);
}

TEST(PosixIo, FailedOpensKeepTheSystemsReason)
{
    const std::string dir = naxtest::MakeTempDir("posix");
    errno = 0;
    EXPECT_EQ(OpenForReading(dir), -1);
    EXPECT_EQ(errno, EISDIR);

    struct Case {
        const char* What;
        std::function<void()> Open;
        const char* Message; // as before: the reason is no part of it
        int Errno;
    };
    const std::string missing = dir + "missing.bin";
    const std::string nowhere = dir + "no/such/x.wav";
    const Case cases[] = {
        {"missing input", [&] { TFileStream s(missing, fmOpenRead); }, "Cannot open file ", ENOENT},
        {"directory as input", [&] { TFileStream s(dir, fmOpenRead); }, "Cannot open file ", EISDIR},
        {"output in a missing folder", [&] { TFileStream s(nowhere, fmCreate); }, "Cannot create file ", ENOENT},
    };
    for (const Case& c : cases) {
        try {
            c.Open();
            ADD_FAILURE() << c.What << ": no exception";
        } catch (const EStreamError& e) {
            EXPECT_EQ(e.Message.rfind(c.Message, 0), 0u) << c.What << ": " << e.Message;
            EXPECT_EQ(e.Errno, c.Errno) << c.What;
        }
    }
}
