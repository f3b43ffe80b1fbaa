#pragma once
// 720p test clips for the benchmarks, made by one ffmpeg run: a test picture with a sine
// tone, H.264 + AAC in MP4, cut into "clip000.mp4", "clip001.mp4", ... in `folder`.
// Every clip is a new file with content of its own, and making them costs one process
// start.

#include <QProcess>
#include <QString>
#include <QStringList>

namespace clipvane::bench {

// Runs a program to its end; true when it exited normally with status 0.
inline bool runToEnd(const QString& program, const QStringList& args)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, args);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// `seconds` of video cut where `keyFrames` (ffmpeg's -force_key_frames) puts key frames
// and `segmentOption` `segmentValue` (-segment_time or -segment_times) says.
inline bool encodeClips(const QString& ffmpeg, const QString& folder, int seconds,
                        const QString& keyFrames, const QString& segmentOption,
                        const QString& segmentValue)
{
    const QString length = QString::number(seconds);
    return runToEnd(ffmpeg, {
                                QStringLiteral("-v"),
                                QStringLiteral("error"),
                                QStringLiteral("-nostdin"),
                                QStringLiteral("-y"),
                                QStringLiteral("-f"),
                                QStringLiteral("lavfi"),
                                QStringLiteral("-i"),
                                QStringLiteral("testsrc2=s=1280x720:r=25:d=") + length,
                                QStringLiteral("-f"),
                                QStringLiteral("lavfi"),
                                QStringLiteral("-i"),
                                QStringLiteral("sine=f=440:d=") + length,
                                QStringLiteral("-c:v"),
                                QStringLiteral("libx264"),
                                QStringLiteral("-preset"),
                                QStringLiteral("ultrafast"),
                                QStringLiteral("-pix_fmt"),
                                QStringLiteral("yuv420p"),
                                QStringLiteral("-force_key_frames"),
                                keyFrames,
                                QStringLiteral("-c:a"),
                                QStringLiteral("aac"),
                                QStringLiteral("-f"),
                                QStringLiteral("segment"),
                                segmentOption,
                                segmentValue,
                                QStringLiteral("-segment_format"),
                                QStringLiteral("mp4"),
                                QStringLiteral("-reset_timestamps"),
                                QStringLiteral("1"),
                                folder + QStringLiteral("/clip%03d.mp4"),
                            });
}

} // namespace clipvane::bench
