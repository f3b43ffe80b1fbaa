#pragma once
// Small media files made by the ffmpeg tool (installed with the FFmpeg libraries by
// scripts/install-deps.sh) from its generated sources, for tests that play or draw them.

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSize>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace clipvane::test {

// Runs ffmpeg with `args` and `path` as the output, creating the folder; false (with a
// warning naming the file) when ffmpeg is missing or fails.
inline bool makeMedia(const QString& path, const QStringList& args)
{
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty()) {
        qWarning("the ffmpeg tool is needed to make %s", qPrintable(path));
        return false;
    }
    QDir().mkpath(QFileInfo(path).path());
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(ffmpeg, QStringList{QStringLiteral("-v"), QStringLiteral("error"),
                                      QStringLiteral("-nostdin"), QStringLiteral("-y")} +
                              args + QStringList{path});
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning("ffmpeg could not make %s", qPrintable(path));
        return false;
    }
    return true;
}

// An H.264 clip of solid colours one after another, each `secondsEach` long, at 25 frames
// a second, with a key frame every `keyFrameEvery` frames.
inline bool makeColourClip(const QString& path, QSize size, const QStringList& colours,
                           double secondsEach, int keyFrameEvery = 10)
{
    QString graph;
    QString inputs;
    for (qsizetype i = 0; i < colours.size(); ++i) {
        graph += QStringLiteral("color=c=%1:s=%2x%3:r=25:d=%4[c%5];")
                     .arg(colours[i])
                     .arg(size.width())
                     .arg(size.height())
                     .arg(secondsEach)
                     .arg(i);
        inputs += QStringLiteral("[c%1]").arg(i);
    }
    graph += inputs + QStringLiteral("concat=n=%1:v=1,format=yuv420p[v]").arg(colours.size());
    return makeMedia(path,
                     {QStringLiteral("-filter_complex"), graph, QStringLiteral("-map"),
                      QStringLiteral("[v]"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
                      QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-g"),
                      QString::number(keyFrameEvery)});
}

} // namespace clipvane::test
