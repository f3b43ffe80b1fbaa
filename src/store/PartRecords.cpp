/*
 * Keeps one small text record per ranged upload in m_folder. Its lines are key, size, modified and
 * changed times, one range line per range, and a final check line. put writes the record
 * atomically, drop deletes it, and find accepts a record only if the check, the key, every field
 * and the exact split() layout all hold. The file name is a hash of the key, and find compares the
 * full key line to tell apart two keys that share a name.
 */
#include "store/PartRecords.h"

#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <optional>

namespace clipvane {

namespace {

// A record is a few lines; anything longer is not one.
constexpr qint64 kMostRecordBytes = 64 * 1024;

const QByteArray kCheckField = QByteArrayLiteral("check=");

// The check value of a record's lines: it tells a record written whole by this version
// from one that was cut short, edited or written before records had one.
QByteArray checkValue(const QByteArray& lines)
{
    // The first 32 hex digits of SHA-256, which is 128 bits of the hash.
    return QCryptographicHash::hash(lines, QCryptographicHash::Sha256).toHex().left(32);
}

} // namespace

PartRecords::PartRecords(QString folder) : m_folder(std::move(folder)) {}

QString PartRecords::key(const QString& host, quint32 port, const QString& remotePath)
{
    // For example, host "h", port 22 and path "/d/a.mp4" give "h:22:/d/a.mp4".
    return QStringLiteral("%1:%2:%3").arg(host).arg(port).arg(remotePath);
}

QList<PartRange> PartRecords::split(qint64 size)
{
    QList<PartRange> ranges;
    // Ceiling division. Size 10 gives a share of 3 and ranges [0,3), [3,6), [6,9), [9,10). Size 2
    // gives two ranges of 1 byte. Size 0 gives no range, and find rejects a record with no ranges.
    const qint64 share = (size + kRanges - 1) / kRanges;
    for (qint64 begin = 0; begin < size; begin += share)
        ranges.append(PartRange{begin, begin, std::min(size, begin + share)});
    return ranges;
}

QString PartRecords::pathOf(const QString& key) const
{
    const QByteArray hash = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256);
    return m_folder + QLatin1Char('/') + QString::fromLatin1(hash.toHex().left(40)) +
           QStringLiteral(".txt");
}

std::optional<PartRecord> PartRecords::find(const QString& key) const
{
    const Result<QByteArray> read =
        readRegularFile(pathOf(key), kMostRecordBytes, LinkAtPath::Refuse);
    if (!read)
        return std::nullopt;
    const QByteArray& bytes = read.value();
    // The check value is the last line and covers every line before it.
    const qsizetype check = bytes.lastIndexOf("\n" + kCheckField);
    if (check < 0 ||
        bytes.mid(check + 1 + kCheckField.size()).trimmed() != checkValue(bytes.left(check + 1)))
        return std::nullopt;
    const QStringList lines =
        QString::fromUtf8(bytes.left(check + 1)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.value(0) != QStringLiteral("key=") + key)
        return std::nullopt; // another file's record under the same hash
    PartRecord record;
    bool sized = false;
    bool timed = false;
    bool changed = false;
    for (const QString& line : lines.mid(1)) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            return std::nullopt;
        const QString name = line.left(equals);
        const QStringList values = line.mid(equals + 1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QList<qint64> numbers;
        for (const QString& value : values) {
            bool ok = false;
            numbers.append(value.toLongLong(&ok));
            // One negative or non-numeric value rejects the whole record.
            if (!ok || numbers.back() < 0)
                return std::nullopt;
        }
        if (name == QLatin1String("size") && numbers.size() == 1) {
            record.size = numbers[0];
            sized = true;
        } else if (name == QLatin1String("modified") && numbers.size() == 2 &&
                   numbers[1] < 1000000000) {
            record.modified = numbers[0];
            record.nanoseconds = static_cast<long>(numbers[1]);
            timed = true;
        } else if (name == QLatin1String("changed") && numbers.size() == 2 &&
                   numbers[1] < 1000000000) {
            record.changed = numbers[0];
            record.changedNanoseconds = static_cast<long>(numbers[1]);
            changed = true;
        } else if (name == QLatin1String("range") && numbers.size() == 3) {
            const PartRange range{numbers[0], numbers[1], numbers[2]};
            // The bound uses record.size as read so far, so the size line must come before any
            // range. A range line before it would be checked against size 0 and fail.
            if (range.begin > range.done || range.done > range.end || range.end > record.size ||
                record.ranges.size() >= kRanges)
                return std::nullopt;
            record.ranges.append(range);
        } else {
            return std::nullopt;
        }
    }
    // A repeated size, modified or changed line is accepted, and the last one wins.
    if (!sized || !timed || !changed || record.ranges.isEmpty())
        return std::nullopt;
    // Exactly the ranges this size is split into: a record that names others (one range
    // over what several wrote, with the gaps between them) would pass holes for data.
    const QList<PartRange> expected = split(record.size);
    if (expected.size() != record.ranges.size())
        return std::nullopt;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        // Only begin and end must match split(); `done` is the progress and may lie anywhere
        // inside its range.
        if (record.ranges[i].begin != expected[i].begin || record.ranges[i].end != expected[i].end)
            return std::nullopt;
    }
    return record;
}

bool PartRecords::put(const QString& key, const PartRecord& record) const
{
    // The line order matches what find needs: the key first, and the size before the ranges.
    QString text = QStringLiteral("key=%1\nsize=%2\nmodified=%3 %4\nchanged=%5 %6\n")
                       .arg(key)
                       .arg(record.size)
                       .arg(record.modified)
                       .arg(record.nanoseconds)
                       .arg(record.changed)
                       .arg(record.changedNanoseconds);
    for (const PartRange& range : record.ranges)
        text += QStringLiteral("range=%1 %2 %3\n").arg(range.begin).arg(range.done).arg(range.end);
    QByteArray bytes = text.toUtf8();
    // The check value is computed over the UTF-8 bytes including the final newline, the same bytes
    // find hashes.
    bytes += kCheckField + checkValue(bytes) + '\n';
    QDir().mkpath(m_folder);
    return saveFileAtomically(pathOf(key), bytes).ok();
}

void PartRecords::drop(const QString& key) const
{
    // A record that does not exist is nothing to remove; the result is not used.
    QFile::remove(pathOf(key));
}

} // namespace clipvane
