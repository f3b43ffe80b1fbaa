// The panel script writer: "program.prg" of the generated loop, as the panel's player
// reads it — Windows-1250 text, CR LF line ends, one block per loop entry.
//
// Numbers are formatted like the C printf formats the player's scripts have always
// carried ("%02u:%05.2lf", "%6.02lf s", ...), but without the C locale machinery: the
// desktop application runs with the user's locale, whose decimal comma must never reach
// the script.
#include "model/ProjectData.h"

#include "platform/CFormat.h"
#include "platform/Clock.h"
#include "platform/Cp1250.h"

#include <QByteArray>
#include <QDateTime>
#include <QIODevice>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace clipvane {
namespace {

void appendFixed(QByteArray& out, double value, int width, int precision, bool zeroPad)
{
    out.append(formatFixedBytes(value, width, precision, zeroPad));
}

// printf's "%02u".
void appendTwoDigits(QByteArray& out, quint32 value)
{
    if (value < 10)
        out.append('0');
    out.append(QByteArray::number(value));
}

void appendLine(QByteArray& out, const QString& text)
{
    out.append(toCp1250(text));
    out.append("\r\n");
}

// A time as the script can carry it: a damaged one (negative, not a number, beyond any
// loop) counts as none.
double scriptTime(double seconds)
{
    return std::isfinite(seconds) && seconds > 0.0 ? std::min(seconds, 4294967.0) : 0.0;
}

void appendBlock(QByteArray& out, const PrjBuildTAG& entry)
{
    // A name with '"' or a control character would end the quoted name or the line and
    // write commands of its own: such an entry is left out (the generate command warns).
    if (!isScriptSafeKey(entry.PATH))
        return;
    const FilePropsTAG& info = entry.fileInfo;
    const double entryTime = scriptTime(entry.TIME);

    // ";--- mm:ss.ss    tttt.tt s    n / m"
    out.append(";--- ");
    appendTwoDigits(out, truncToU32(scriptTime(entry.time) / 60));
    out.append(':');
    appendFixed(out, std::fmod(scriptTime(entry.time), 60.0), 5, 2, true);
    out.append("    ");
    appendFixed(out, entryTime, 6, 2, false);
    out.append(" s    ");
    out.append(QByteArray::number(static_cast<quint32>(entry.repNo)));
    out.append(" / ");
    out.append(QByteArray::number(static_cast<quint32>(entry.extRepeat)));
    out.append("\r\n");

    // The category and description are the user's text in a comment line: a line break
    // in them would start a script line of its own, so every control character becomes a
    // space. The program blocks below are script text on purpose and go out as they are.
    if (!info.KATEGORY.isEmpty() || !info.DESCRIPTION.isEmpty())
        appendLine(out, QStringLiteral(";--- ") + controlsAsSpaces(info.KATEGORY.str()) +
                            QStringLiteral("    ") + controlsAsSpaces(info.DESCRIPTION.str()));

    const bool program = info.PROGRAM != 0;
    if (program && !info.PRG_BEFORE.isEmpty())
        appendLine(out, info.PRG_BEFORE);

    if (info.TYPE == kTypeVideo) {
        appendLine(out, QStringLiteral("AVI \"") + entry.PATH.str() + QStringLiteral("\""));
    } else if (info.TYPE == kTypePicture) {
        appendLine(out, QStringLiteral("PICT \"") + entry.PATH.str() + QStringLiteral("\""));
        out.append("WAIT ");
        out.append(QByteArray::number(truncToU32(entryTime * 1000)));
        out.append("\r\n");
    }

    if (entry.fillTicks != 0) {
        out.append("WAIT ");
        out.append(QByteArray::number(static_cast<quint32>(entry.fillTicks) * 20u));
        out.append("\r\n");
    }

    if (program && !info.PRG_AFTER.isEmpty())
        appendLine(out, info.PRG_AFTER);

    out.append("\r\n");
}

} // namespace

int ProjectData::writeScript(QIODevice& out, const Clock& clock) const
{
    const QDateTime now = clock.nowLocal();
    const QDate date = now.date();
    const QTime time = now.time();

    QByteArray text;
    text.append(";****** Clipvane project *****\r\n");
    text.append(QStringLiteral(";****** %1.%2.%3 %4:%5:%6 *****\r\n\r\n")
                    .arg(date.day())
                    .arg(date.month())
                    .arg(date.year())
                    .arg(time.hour())
                    .arg(time.minute())
                    .arg(time.second())
                    .toLatin1());
    text.append("RESIZE 1\r\n\r\n");

    // The blocks go out in pieces so that a long loop is not held twice in memory.
    constexpr qsizetype kChunk = 64 * 1024;
    for (const PrjBuildTAG& entry : loop) {
        appendBlock(text, entry);
        if (text.size() >= kChunk) {
            out.write(text);
            text.clear();
        }
    }
    // Write errors are the caller's to detect (an AtomicFile refuses to commit after one).
    out.write(text);
    return 0;
}

} // namespace clipvane
