#pragma once
// Running the built clipvane-cli in a working folder, as the command-line tests do.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

namespace clipvane::test {

// The binary of the build that runs the tests (CTest sets CLIPVANE_BUILD_DIR).
inline QString cliPath()
{
    return qEnvironmentVariable("CLIPVANE_BUILD_DIR") + QStringLiteral("/src/clipvane-cli");
}

struct CliRun {
    int status = -1; // -1 when it did not end normally in time
    QByteArray out;
    QByteArray err;
};

// `input`, when given, is what the program reads on stdin (which then ends).
inline CliRun runCli(const QString& workingFolder, const QStringList& args, int timeoutMs = 60000,
                     const std::optional<QByteArray>& input = std::nullopt)
{
    QProcess process;
    process.setWorkingDirectory(workingFolder);
    process.start(cliPath(), args);
    if (input) {
        process.write(*input);
        process.closeWriteChannel();
    }
    CliRun result;
    if (!process.waitForFinished(timeoutMs))
        return result;
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

} // namespace clipvane::test
