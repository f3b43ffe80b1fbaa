#pragma once
// The text of a PDF as a reader copies it out, read with poppler's pdftotext (a test
// dependency): what the statement says must be selectable text, not pictures of it.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>

namespace clipvane::test {

// The text of pages `first` to `last` (1-based; 0 for the document's first or last page)
// in reading order, or nothing when pdftotext cannot be run or refuses the file.
inline std::optional<QString> pdfText(const QString& path, int first = 0, int last = 0)
{
    QStringList args;
    if (first > 0)
        args << QStringLiteral("-f") << QString::number(first);
    if (last > 0)
        args << QStringLiteral("-l") << QString::number(last);
    args << path << QStringLiteral("-");
    QProcess process;
    process.start(QStringLiteral("pdftotext"), args);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace clipvane::test
