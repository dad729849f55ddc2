// Not a test: how long the archive window takes on a tree, until every row
// shows its duration and until every track is checked and has its picture;
// and, for comparison, naxconv --check on the same tree.
//   bench_app_archive DIR [--screenshot FILE.png]
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include <QApplication>
#include <QtTest>

#include "TestSupport.h"
#include "app/ArchiveWindow.h"

using namespace nax;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_app_archive DIR [--screenshot FILE.png]\n");
        return 2;
    }
    const std::string dir = argv[1];
    const char* screenshot = argc > 3 && std::strcmp(argv[2], "--screenshot") == 0 ? argv[3] : nullptr;
    const auto start = std::chrono::steady_clock::now();
    TArchiveWindow w(dir);
    w.show();
    while (!w.Finished())
        QTest::qWait(5);
    const double done = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    int damaged = 0;
    for (int r = 0; r < w.Model->rowCount(); ++r)
        damaged += w.Model->Row(r).State == TRowState::rsDamaged;
    std::printf("%d tracks (%d damaged): table filled after %.0f ms, all checked with pictures after %.0f ms "
                "(%.0f tracks/s)\n",
                w.Model->rowCount(), damaged, w.FilledAfterMs(), done, w.Model->rowCount() / (done / 1000.0));
    if (screenshot)
        w.grab().save(QString::fromLocal8Bit(screenshot));
    return 0;
}
