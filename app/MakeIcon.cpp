// Build tool: writes the application icon as PNG files for the desktop's
// icon theme: MakeIcon <output dir> <size>...; each size gives
// <dir>/<size>x<size>/nax2wav.png.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QDir>
#include <QImage>

#include "app/Pictures.h"

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: MakeIcon <output dir> <size>...\n");
        return 2;
    }
    for (int i = 2; i < argc; ++i) {
        int side = std::atoi(argv[i]);
        if (side <= 0 || side > 1024)
            return 2;
        QString dir = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/%1x%1").arg(side);
        QDir().mkpath(dir);
        if (!nax::MainIconImage(side).save(dir + QStringLiteral("/nax2wav.png"), "PNG")) {
            std::fprintf(stderr, "MakeIcon: cannot write %s\n", qPrintable(dir));
            return 1;
        }
    }
    return 0;
}
