#include "store/PartRecords.h"

#include "platform/AtomicFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

namespace clipvane {

namespace {

// A record is a few lines; anything longer is not one.
constexpr qint64 kMostRecordBytes = 64 * 1024;
constexpr qsizetype kMostRanges = 64;

} // namespace

PartRecords::PartRecords(QString folder) : m_folder(std::move(folder)) {}

QString PartRecords::key(const QString& host, quint32 port, const QString& remotePath)
{
    return QStringLiteral("%1:%2:%3").arg(host).arg(port).arg(remotePath);
}

QString PartRecords::pathOf(const QString& key) const
{
    const QByteArray hash = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256);
    return m_folder + QLatin1Char('/') + QString::fromLatin1(hash.toHex().left(40)) +
           QStringLiteral(".txt");
}

std::optional<PartRecord> PartRecords::find(const QString& key) const
{
    QFile file(pathOf(key));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.read(kMostRecordBytes + 1);
    if (bytes.size() > kMostRecordBytes)
        return std::nullopt;
    const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.value(0) != QStringLiteral("key=") + key)
        return std::nullopt; // another file's record under the same hash
    PartRecord record;
    bool sized = false;
    bool timed = false;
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
        } else if (name == QLatin1String("range") && numbers.size() == 3) {
            const PartRange range{numbers[0], numbers[1], numbers[2]};
            if (range.begin > range.done || range.done > range.end || range.end > record.size ||
                record.ranges.size() >= kMostRanges)
                return std::nullopt;
            record.ranges.append(range);
        } else {
            return std::nullopt;
        }
    }
    if (!sized || !timed || record.ranges.isEmpty())
        return std::nullopt;
    return record;
}

bool PartRecords::put(const QString& key, const PartRecord& record) const
{
    QString text = QStringLiteral("key=%1\nsize=%2\nmodified=%3 %4\n")
                       .arg(key)
                       .arg(record.size)
                       .arg(record.modified)
                       .arg(record.nanoseconds);
    for (const PartRange& range : record.ranges)
        text += QStringLiteral("range=%1 %2 %3\n").arg(range.begin).arg(range.done).arg(range.end);
    QDir().mkpath(m_folder);
    return saveFileAtomically(pathOf(key), text.toUtf8());
}

void PartRecords::drop(const QString& key) const
{
    QFile::remove(pathOf(key));
}

} // namespace clipvane
