/*
 * Writes and reads the send journal and keeps copies of sent programs named by their SHA-256.
 * journalLine() and parseJournalLine() map an entry to a tab-separated line and back, checking
 * every field. appendJournal() opens, locks, checks and when needed rotates the file before
 * writing all the lines at once, and readJournal() parses the older generation, then the current
 * one. A kept copy is named by the hash of its bytes, and reading it checks the hash again.
 */
#include "store/SendJournal.h"

#include "library/FileProps.h"
#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"
#include "platform/SystemReason.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QThread>
#include <QTimeZone>

#include <array>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace clipvane {

namespace {

// The fields a line needs; parseJournalLine() ignores any after the eleventh.
constexpr int kFieldCount = 11;
// How long an append waits for another writer's lock (it holds it for one write).
constexpr int kLockWaitMs = 5000;
// With 10 ms steps the lock is tried about 500 times before lockJournal() gives up.
constexpr int kLockStepMs = 10;

struct ResultWord {
    JournalResult result;
    const char* word;
};
// Both directions search this one table, so a word added here is written and read alike.
constexpr std::array<ResultWord, 5> kResultWords{{
    {JournalResult::Done, "done"},
    {JournalResult::Failed, "failed"},
    {JournalResult::Stopped, "stopped"},
    {JournalResult::Nothing, "nothing"},
    {JournalResult::Clean, "clean"},
}};

QString field(const QString& text)
{
    return printableKey(text);
}

bool isSha256Hex(QStringView text)
{
    // Only 64 lower-case hex digits pass; upper case is refused.
    if (text.size() != 64)
        return false;
    for (const QChar c : text) {
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        const bool letter = c >= QLatin1Char('a') && c <= QLatin1Char('f');
        if (!digit && !letter)
            return false;
    }
    return true;
}

std::optional<QDateTime> parseTime(QStringView text)
{
    // The format is exactly 20 characters; the parsed time is marked UTC since the text carries no
    // offset beyond the literal 'Z'.
    if (text.size() != 20 || !text.endsWith(QLatin1Char('Z')))
        return std::nullopt;
    QDateTime time = QDateTime::fromString(text.toString(), QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
    if (!time.isValid())
        return std::nullopt;
    time.setTimeSpec(Qt::UTC);
    return time;
}

std::optional<qint64> parseCount(QStringView text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    // Negative values and a leading plus sign are refused.
    if (!ok || value < 0 || text.startsWith(QLatin1Char('+')))
        return std::nullopt;
    return value;
}

QString journalFailure(const QString& path, const QString& why)
{
    return QStringLiteral("Deník odeslání \"%1\" nelze zapsat: %2").arg(path, why);
}

bool writeWhole(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    // Short writes are continued and EINTR retried; a write of 0 bytes counts as failure instead
    // of looping forever.
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        left -= written;
    }
    return true;
}

// Takes the exclusive lock of the open journal, waiting a bounded time for another writer.
bool lockJournal(int fd)
{
    for (int waited = 0;; waited += kLockStepMs) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        // EINTR is waited over like a held lock; any other flock error ends at once, and a timeout
        // sets errno to EWOULDBLOCK for the caller's systemReason().
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (waited >= kLockWaitMs) {
            errno = EWOULDBLOCK;
            return false;
        }
        QThread::msleep(kLockStepMs);
    }
}

// Owns one descriptor and closes it when it goes; the move assignment swaps, so the descriptor
// held before is closed with the temporary it went to.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    int get() const { return m_fd; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

// Reads one generation; a missing file is an empty one.
Result<QByteArray> readGeneration(const QString& path)
{
    // A link whose target is missing is not taken for a missing file: it goes on to
    // readRegularFile with LinkAtPath::Refuse.
    if (isMissingFile(path) && !QFileInfo(path).isSymLink())
        return QByteArray();
    Result<QByteArray> content = readRegularFile(path, kJournalReadBytes, LinkAtPath::Refuse);
    if (!content)
        return Result<QByteArray>::failed(
            QStringLiteral("Deník odeslání \"%1\" nelze přečíst: %2").arg(path, content.reason()));
    return content;
}

} // namespace

QString journalResultWord(JournalResult result)
{
    for (const ResultWord& entry : kResultWords) {
        if (entry.result == result)
            return QString::fromLatin1(entry.word);
    }
    // A value outside the table gives an empty word, which parseJournalLine() refuses.
    return QString();
}

std::optional<JournalResult> journalResultFromWord(QStringView word)
{
    for (const ResultWord& entry : kResultWords) {
        if (word == QLatin1String(entry.word))
            return entry.result;
    }
    return std::nullopt;
}

QString journalTime(const QDateTime& time)
{
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

QString journalLine(const JournalEntry& entry)
{
    // This order is the line format and must match the indices parseJournalLine() reads; a sha256
    // not in 64-digit lower-case hex is written as "-".
    const QStringList fields{
        journalTime(entry.start),
        journalTime(entry.end),
        field(entry.computer),
        QString::number(entry.panel),
        field(entry.panelName),
        field(entry.program),
        journalResultWord(entry.result),
        QString::number(entry.files),
        QString::number(entry.bytes),
        isSha256Hex(entry.sha256) ? entry.sha256 : QStringLiteral("-"),
        field(entry.host),
    };
    return fields.join(QLatin1Char('\t'));
}

std::optional<JournalEntry> parseJournalLine(QStringView line)
{
    const QList<QStringView> fields = line.split(QLatin1Char('\t'));
    if (fields.size() < kFieldCount)
        return std::nullopt;
    JournalEntry entry;
    const std::optional<QDateTime> start = parseTime(fields[0]);
    const std::optional<QDateTime> end = parseTime(fields[1]);
    const std::optional<qint64> panel = parseCount(fields[3]);
    const std::optional<JournalResult> result = journalResultFromWord(fields[6]);
    const std::optional<qint64> files = parseCount(fields[7]);
    const std::optional<qint64> bytes = parseCount(fields[8]);
    // A panel outside 1..4, a bad time or count, or an unknown result makes the whole line
    // unreadable; text fields are taken as they stand.
    if (!start || !end || !panel || *panel < 1 || *panel > 4 || !result || !files || !bytes)
        return std::nullopt;
    if (fields[9] != QLatin1String("-") && !isSha256Hex(fields[9]))
        return std::nullopt;
    entry.start = *start;
    entry.end = *end;
    entry.computer = fields[2].toString();
    entry.panel = int(*panel);
    entry.panelName = fields[4].toString();
    entry.program = fields[5].toString();
    entry.result = *result;
    entry.files = *files;
    entry.bytes = *bytes;
    if (fields[9] != QLatin1String("-"))
        entry.sha256 = fields[9].toString();
    entry.host = fields[10].toString();
    return entry;
}

Result<void> appendJournal(const std::vector<JournalEntry>& entries, const QString& path)
{
    if (entries.empty())
        return {};
    QByteArray text;
    // All lines go into one buffer so that one writeWhole() under the lock puts them out together.
    for (const JournalEntry& entry : entries)
        text += journalLine(entry).toUtf8() + '\n';

    const QString folder = QFileInfo(path).path();
    if (!QDir().mkpath(folder))
        return Result<void>::failed(
            journalFailure(path, QStringLiteral("složku \"%1\" nelze vytvořit").arg(folder)));
    const QByteArray local = QFile::encodeName(path);
    const QByteArray older = QFile::encodeName(path + QStringLiteral(".1"));

    // A rotation by another writer between the open and the lock sends this one round
    // again; a few rounds are plenty, more would mean something keeps replacing the file.
    for (int round = 0; round < 4; ++round) {
        // O_NOFOLLOW refuses a link at the path, O_APPEND keeps each write at the current end
        // after other writers' appends, and O_NONBLOCK keeps the open of a FIFO from blocking
        // before fstat refuses it.
        constexpr int kFlags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
        bool created = false;
        Descriptor fd(::open(local.constData(), kFlags));
        // A missing file is created with O_EXCL; if another writer created it meanwhile (EEXIST),
        // the round starts over and opens that one.
        if (fd.get() < 0 && errno == ENOENT) {
            fd = Descriptor(::open(local.constData(), kFlags | O_CREAT | O_EXCL, 0644));
            created = fd.get() >= 0;
            if (fd.get() < 0 && errno == EEXIST)
                continue;
        }
        if (fd.get() < 0)
            return Result<void>::failed(journalFailure(path, systemReason(errno)));
        struct stat opened {};
        if (::fstat(fd.get(), &opened) != 0)
            return Result<void>::failed(journalFailure(path, systemReason(errno)));
        if (!S_ISREG(opened.st_mode))
            return Result<void>::failed(
                journalFailure(path, QStringLiteral("nejde o obyčejný soubor")));
        if (!lockJournal(fd.get()))
            return Result<void>::failed(journalFailure(path, systemReason(errno)));
        struct stat atPath {};
        // The file at the path must still be the one opened and locked: another writer may have
        // rotated or replaced it between open and lock, and this round's lines would then go into
        // the old generation.
        if (::lstat(local.constData(), &atPath) != 0 || atPath.st_dev != opened.st_dev ||
            atPath.st_ino != opened.st_ino)
            continue;
        // Example: at 4,194,304 bytes or more, the file is renamed to path.1 under the lock,
        // replacing the older generation, and the next round creates a fresh file for this call's
        // lines.
        if (atPath.st_size >= kJournalRotateBytes) {
            struct stat previous {};
            // A missing path.1 is fine; anything there but a regular file stops the rotation.
            if (::lstat(older.constData(), &previous) == 0 && !S_ISREG(previous.st_mode))
                return Result<void>::failed(journalFailure(
                    path,
                    QStringLiteral("na místě starší části deníku \"%1.1\" není obyčejný soubor")
                        .arg(path)));
            if (::rename(local.constData(), older.constData()) != 0)
                return Result<void>::failed(journalFailure(path, systemReason(errno)));
            continue;
        }
        if (!writeWhole(fd.get(), text) || ::fsync(fd.get()) != 0) {
            // No part of the lines stays: the journal holds whole lines of passes it
            // recorded, and a file this append made goes again.
            const int error = errno;
            // atPath.st_size is the size when the lock was taken, so truncating to it removes
            // exactly this call's bytes; the errno saved above is what is reported.
            if (created && atPath.st_size == 0)
                ::unlink(local.constData());
            else
                static_cast<void>(::ftruncate(fd.get(), atPath.st_size));
            return Result<void>::failed(journalFailure(path, systemReason(error)));
        }
        // Released before closing, so a failed close is reported and the destructor does not close
        // it again.
        if (::close(fd.release()) != 0)
            return Result<void>::failed(journalFailure(path, systemReason(errno)));
        return {};
    }
    return Result<void>::failed(
        journalFailure(path, QStringLiteral("soubor deníku se během zápisu stále mění")));
}

Result<JournalContents> readJournal(const QString& path)
{
    JournalContents contents;
    // The .1 generation is read first so entries come out oldest first; a failure of either fails
    // the whole read.
    for (const QString& generation : {path + QStringLiteral(".1"), path}) {
        const Result<QByteArray> bytes = readGeneration(generation);
        if (!bytes)
            return Result<JournalContents>::failed(bytes.reason());
        const QString text = QString::fromUtf8(bytes.value());
        for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
            // A trailing carriage return is dropped and blank lines are not counted; any other
            // line that does not parse, a cut last line included, adds to skippedLines.
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
            if (line.isEmpty())
                continue;
            if (std::optional<JournalEntry> entry = parseJournalLine(line))
                contents.entries.push_back(std::move(*entry));
            else
                ++contents.skippedLines;
        }
    }
    return contents;
}

QString sha256Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

Result<QString> keepSentProgram(const QByteArray& script, const QString& folder)
{
    const QString sha = sha256Hex(script);
    const QString path = folder + QLatin1Char('/') + sha + QStringLiteral(".prg");
    const auto failed = [&path](const QString& why) {
        return Result<QString>::failed(
            QStringLiteral("Kopii odeslaného programu \"%1\" nelze uložit: %2").arg(path, why));
    };
    if (!QDir().mkpath(folder))
        return failed(QStringLiteral("složku \"%1\" nelze vytvořit").arg(folder));
    // A dangling link counts as present. An identical copy is kept; a different or unreadable
    // regular file is overwritten below, while a link that cannot be read fails the call.
    if (!isMissingFile(path) || QFileInfo(path).isSymLink()) {
        const Result<QByteArray> kept =
            readRegularFile(path, kSentProgramBytes, LinkAtPath::Refuse);
        if (kept && kept.value() == script)
            return sha;
        if (!kept && QFileInfo(path).isSymLink())
            return failed(kept.reason());
    }
    AtomicFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failed(file.errorString());
    file.write(script);
    if (!file.commit())
        return failed(file.errorString());
    return sha;
}

Result<QByteArray> readSentProgram(const QString& sha256, const QString& folder)
{
    // The hash is checked before it becomes part of the path, so only a 64-digit hex name is
    // looked up in the folder.
    if (!isSha256Hex(sha256))
        return Result<QByteArray>::failed(
            QStringLiteral("\"%1\" není otisk SHA-256").arg(printableKey(sha256)));
    const QString path = folder + QLatin1Char('/') + sha256 + QStringLiteral(".prg");
    Result<QByteArray> kept = readRegularFile(path, kSentProgramBytes, LinkAtPath::Refuse);
    if (!kept)
        return Result<QByteArray>::failed(
            QStringLiteral("Kopii odeslaného programu \"%1\" nelze přečíst: %2")
                .arg(path, kept.reason()));
    // The bytes are hashed again: a copy whose content no longer matches its name is refused.
    if (sha256Hex(kept.value()) != sha256)
        return Result<QByteArray>::failed(
            QStringLiteral("Kopie odeslaného programu \"%1\" neodpovídá svému otisku").arg(path));
    return kept;
}

QString thisComputer()
{
    return QSysInfo::machineHostName();
}

} // namespace clipvane
