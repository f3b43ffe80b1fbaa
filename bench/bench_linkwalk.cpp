// The library walk over a fan-out of folder links: 16 levels, each linking twice to the
// next (65,536 paths to the last level, 17 real folders), against the same 17 folders
// without links, in one run. Every real folder is entered once, so the two cost about the
// same.

#include "library/FileSystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace clipvane;

namespace {

constexpr int kLevels = 16;

// A chain of kLevels + 1 folders with one file each; with `fanOut`, each level holds two
// links to the next, else one plain sub-folder chain.
QString makeTree(const QString& base, bool fanOut)
{
    for (int level = 0; level <= kLevels; ++level) {
        const QString folder = base + QStringLiteral("/%1").arg(level);
        QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/clip%1.avi").arg(level));
        file.open(QIODevice::WriteOnly);
    }
    const QString data = base + QStringLiteral("/data");
    QDir().mkpath(data);
    for (int level = 0; level < kLevels; ++level) {
        const QString next = base + QStringLiteral("/%1").arg(level + 1);
        const QString here = base + QStringLiteral("/%1/").arg(level);
        QFile::link(next, here + QStringLiteral("a"));
        if (fanOut)
            QFile::link(next, here + QStringLiteral("b"));
    }
    QFile::link(base + QStringLiteral("/0"), data + QStringLiteral("/top"));
    return data;
}

// The best of three walks, in seconds, and the number of files the walk reported.
std::pair<double, int> timeWalk(const QString& data)
{
    double best = 1e9;
    int files = 0;
    for (int round = 0; round < 3; ++round) {
        files = 0;
        QElapsedTimer timer;
        timer.start();
        walkDirectory(
            data, QString(), [&files](auto&&...) { ++files; }, WalkMode::FilesDeep);
        best = std::min(best, timer.nsecsElapsed() / 1e9);
    }
    return {best, files};
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir fanDir;
    QTemporaryDir chainDir;
    const auto [fanSeconds, fanFiles] = timeWalk(makeTree(fanDir.path(), true));
    const auto [chainSeconds, chainFiles] = timeWalk(makeTree(chainDir.path(), false));
    std::printf("link fan-out, %d levels: %d files in %.4f s\n", kLevels, fanFiles, fanSeconds);
    std::printf("plain chain,  %d levels: %d files in %.4f s\n", kLevels, chainFiles, chainSeconds);
    std::printf("ratio fan-out / chain: %.2f (files %d of %d)\n",
                chainSeconds > 0 ? fanSeconds / chainSeconds : 0.0, fanFiles, kLevels + 1);
    return fanFiles == kLevels + 1 ? 0 : 1;
}
