// What the one save helper replaces: only a regular file, or a link that leads to one.
// Whatever else stands at the target (a directory, a device, a FIFO, a socket, a dangling
// link, a link to a device) is refused with its reason and left exactly as it was, also
// when it takes the target's place while the new file is being written.
#include "platform/AtomicFile.h"

#include <QtTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

using namespace clipvane;

namespace {

enum class Target {
    Absent,
    RegularFile,
    ModeNone, // a regular file nobody may read or write (mode 000)
    Directory,
    DanglingLink,
    LinkToFile,
    LinkOutOfFolder, // a link to a regular file in another folder
    LinkToDevice,
    Fifo,
    Device,
    Socket,
};

const QByteArray kOld = "old bytes";
const QByteArray kNew = "new bytes\n";

QByteArray nativeName(const QString& path)
{
    return QFile::encodeName(path);
}

// The file type bits of what stands at `path` (not following a link); 0 when nothing.
mode_t typeAt(const QString& path)
{
    struct stat entry {};
    return ::lstat(nativeName(path).constData(), &entry) == 0 ? (entry.st_mode & S_IFMT) : 0;
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A listening-less Unix socket bound at `path`; the descriptor stays open with the test.
bool makeSocket(const QString& path, int& descriptor)
{
    const QByteArray name = nativeName(path);
    sockaddr_un address{};
    if (name.size() >= qsizetype(sizeof address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
    return descriptor >= 0 &&
           ::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// A character device of our own: the null device's numbers, in the test's folder, so that
// a save that wrongly replaces it never touches the system's /dev/null. Only root may make
// one; anyone else gets the system's node, which they cannot replace anyway.
QString deviceNode(const QString& folder, QString* skipReason)
{
    if (::geteuid() != 0) {
        // The save must still refuse it by its kind, before trying to write beside it.
        return QStringLiteral("/dev/null");
    }
    const QString path = folder + QStringLiteral("/null");
    if (::mknod(nativeName(path).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        *skipReason =
            QStringLiteral("mknod refused (%1)").arg(QString::fromLocal8Bit(strerror(errno)));
    return path;
}

} // namespace

class AtomicFileTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void replacesOnlyRegularFiles_data();
    void replacesOnlyRegularFiles();
    void targetChangedWhileWritingIsNotReplaced();

private:
    std::vector<int> m_sockets;

public:
    ~AtomicFileTest() override
    {
        for (const int socket : m_sockets)
            ::close(socket);
    }
};

void AtomicFileTest::replacesOnlyRegularFiles_data()
{
    QTest::addColumn<Target>("target");
    QTest::addColumn<QString>("refusal"); // empty: the new bytes are put in place

    QTest::newRow("absent") << Target::Absent << QString();
    QTest::newRow("regular file") << Target::RegularFile << QString();
    // The permission bits are the system's to enforce: root may replace such a file.
    QTest::newRow("mode 000") << Target::ModeNone
                              << (::geteuid() == 0 ? QString() : QStringLiteral("přístup odepřen"));
    QTest::newRow("link to a regular file") << Target::LinkToFile << QString();
    QTest::newRow("link out of its folder") << Target::LinkOutOfFolder << QString();
    QTest::newRow("directory") << Target::Directory
                               << QStringLiteral("cíl není obyčejný soubor, ale složka");
    QTest::newRow("dangling link")
        << Target::DanglingLink << QStringLiteral("cíl je odkaz, který nevede na žádný soubor");
    QTest::newRow("link to a device")
        << Target::LinkToDevice
        << QStringLiteral("cíl je odkaz na zařízení, ne na obyčejný soubor");
    QTest::newRow("FIFO") << Target::Fifo
                          << QStringLiteral(
                                 "cíl není obyčejný soubor, ale pojmenovaná roura (FIFO)");
    QTest::newRow("device") << Target::Device
                            << QStringLiteral("cíl není obyčejný soubor, ale zařízení");
    QTest::newRow("socket") << Target::Socket
                            << QStringLiteral("cíl není obyčejný soubor, ale soket");
}

void AtomicFileTest::replacesOnlyRegularFiles()
{
    QFETCH(Target, target);
    QFETCH(QString, refusal);

    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    QVERIFY(dir.isValid() && elsewhere.isValid());
    QString path = dir.filePath(QStringLiteral("out.bin"));
    QString finalPath = path; // where the bytes end up when the save succeeds
    QString skip;
    const auto link = [&](const QString& to) {
        QVERIFY(QFile::link(to, path));
        finalPath = to;
    };
    switch (target) {
    case Target::Absent:
        break;
    case Target::RegularFile:
        QVERIFY(writeBytes(path, kOld));
        break;
    case Target::ModeNone:
        QVERIFY(writeBytes(path, kOld));
        QVERIFY(::chmod(nativeName(path).constData(), 0) == 0);
        break;
    case Target::Directory:
        QVERIFY(QDir().mkdir(path));
        break;
    case Target::DanglingLink:
        link(dir.filePath(QStringLiteral("missing.bin")));
        break;
    case Target::LinkToFile:
        QVERIFY(writeBytes(dir.filePath(QStringLiteral("real.bin")), kOld));
        link(dir.filePath(QStringLiteral("real.bin")));
        break;
    case Target::LinkOutOfFolder:
        QVERIFY(writeBytes(elsewhere.filePath(QStringLiteral("real.bin")), kOld));
        link(elsewhere.filePath(QStringLiteral("real.bin")));
        break;
    case Target::LinkToDevice:
        link(deviceNode(elsewhere.path(), &skip));
        break;
    case Target::Fifo:
        QVERIFY(::mkfifo(nativeName(path).constData(), 0644) == 0);
        break;
    case Target::Device:
        path = finalPath = deviceNode(dir.path(), &skip);
        break;
    case Target::Socket: {
        int socket = -1;
        QVERIFY(makeSocket(path, socket));
        m_sockets.push_back(socket);
        break;
    }
    }
    if (!skip.isEmpty())
        QSKIP(qPrintable(skip));
    const mode_t typeBefore = typeAt(path);
    const mode_t finalTypeBefore = typeAt(finalPath);
    const QStringList entriesBefore =
        QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);

    QString reason;
    const bool saved = saveFileAtomically(path, kNew, &reason);

    if (refusal.isEmpty()) {
        QVERIFY2(saved, qPrintable(reason));
        QCOMPARE(readBytes(finalPath), kNew);
        // A link stays a link; the file it leads to is the one replaced.
        QCOMPARE(typeAt(path), target == Target::Absent ? mode_t(S_IFREG) : typeBefore);
    } else {
        QVERIFY(!saved);
        QCOMPARE(reason, refusal);
        QCOMPARE(typeAt(path), typeBefore);
        QCOMPARE(typeAt(finalPath), finalTypeBefore);
        if (finalTypeBefore == S_IFREG)
            QCOMPARE(readBytes(finalPath), kOld);
    }
    // Nothing is left beside the target, whatever happened.
    if (finalPath.startsWith(dir.path()) || target == Target::Absent) {
        QStringList entries =
            QDir(dir.path())
                .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
        entries.removeAll(QStringLiteral("out.bin"));
        QStringList expected = entriesBefore;
        expected.removeAll(QStringLiteral("out.bin"));
        QCOMPARE(entries, expected);
    }
}

void AtomicFileTest::targetChangedWhileWritingIsNotReplaced()
{
    // The target is a regular file when the save begins and a FIFO when it ends: the
    // check before the rename refuses it, and the FIFO stays.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("out.bin"));
    QVERIFY(writeBytes(path, kOld));
    AtomicFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(kNew), qint64(kNew.size()));
    QVERIFY(QFile::remove(path));
    QVERIFY(::mkfifo(nativeName(path).constData(), 0644) == 0);
    QVERIFY(!file.commit());
    QCOMPARE(file.errorString(),
             QStringLiteral("cíl není obyčejný soubor, ale pojmenovaná roura (FIFO)"));
    QCOMPARE(typeAt(path), mode_t(S_IFIFO));
    QCOMPARE(QDir(dir.path())
                 .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("out.bin")});
}

QTEST_GUILESS_MAIN(AtomicFileTest)
#include "tst_atomicfile.moc"
