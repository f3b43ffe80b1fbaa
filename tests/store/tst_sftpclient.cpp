// The libssh2 client against the OpenSSH test server: host keys trusted on first use
// and forgotten, refused logins, sizes and times, a pipelined upload of a file larger than
// one window, and a server that never answers; against small servers of the tests' own,
// a write that a server writing only at a file's end refuses, listings that trickle or
// cannot be read, and a stop in the middle of a listing.
#include "QuirkySftpServer.h"
#include "TestSshd.h"

#include "store/SftpClient.h"

#include <QMessageAuthenticationCode>
#include <QStorageInfo>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

using namespace clipvane;
using namespace clipvane::test;

Q_DECLARE_METATYPE(clipvane::test::TestServerKind)

// An operation that is to succeed, and one that is to fail with a reason that says `text`;
// either shows the reason when it does not.
#define CLIPVANE_VERIFY_DONE(operation)                                                            \
    do {                                                                                           \
        const auto done_ = (operation);                                                            \
        QVERIFY2(done_.ok(), qPrintable(done_.reason()));                                          \
    } while (false)
#define CLIPVANE_VERIFY_FAILS(operation, text)                                                     \
    do {                                                                                           \
        const auto failed_ = (operation);                                                          \
        QVERIFY(!failed_.ok());                                                                    \
        QVERIFY2(failed_.reason().contains(text), qPrintable(failed_.reason()));                   \
    } while (false)

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class SftpClientTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void hostKeyTrustedOnFirstUse();
    void refusedLogin();
    void portOutsideTcpRange();
    void endlessListingRefusesTheServer();
    void macChosenByTheServer_data();
    void macChosenByTheServer();
    void badListingRefusesTheServer_data();
    void badListingRefusesTheServer();
    void stopBreaksOffAListing();
    void uploadSizeAndTime_data();
    void uploadSizeAndTime();
    void renameDoesNotReplace();
    void questionsAnswerWithTheirOwnReason();
    void silentServerTimesOut();
    void forgottenHostKeyIsRecordedAnew();
    void writeRefusedAwayFromTheEnd();
    void listSpaceAndRemoveMany_data();
    void listSpaceAndRemoveMany();

private:
    SftpResult connectAndStart(Libssh2SftpClient& client);
    QString knownHosts() const { return m_work->filePath(QStringLiteral("known_hosts")); }

    TestSshd m_server;
    std::unique_ptr<QTemporaryDir> m_work;
    std::unique_ptr<QTemporaryDir> m_remote;
};

void SftpClientTest::initTestCase()
{
    CLIPVANE_REQUIRE_TEST_SSHD(m_server);
}

void SftpClientTest::init()
{
    m_work = std::make_unique<QTemporaryDir>();
    m_remote = std::make_unique<QTemporaryDir>(m_server.root + QStringLiteral("/c-XXXXXX"));
    QVERIFY(m_remote->isValid());
    QVERIFY(QFile::setPermissions(m_remote->path(), QFileDevice::Permissions(0x7777)));
}

void SftpClientTest::cleanup()
{
    m_remote.reset();
    m_work.reset();
}

SftpResult SftpClientTest::connectAndStart(Libssh2SftpClient& client)
{
    SftpSettings settings;
    settings.knownHostsPath = knownHosts();
    client.configure(settings);
    SftpResult result = client.sftpConnect(m_server.host, m_server.port);
    if (result)
        result = client.sftpLogin(m_server.user, m_server.password);
    if (result)
        result = client.sftpStart();
    return result;
}

void SftpClientTest::hostKeyTrustedOnFirstUse()
{
    Libssh2SftpClient client;
    CLIPVANE_VERIFY_DONE(connectAndStart(client));
    client.sftpDisconnect();
    const QByteArray recorded = readFile(knownHosts());
    QVERIFY2(recorded.startsWith(
                 QStringLiteral("[%1]:%2 ").arg(m_server.host).arg(m_server.port).toUtf8()),
             recorded.constData());

    CLIPVANE_VERIFY_DONE(connectAndStart(client));
    client.sftpDisconnect();
    QCOMPARE(readFile(knownHosts()), recorded);

    // Another key recorded for this server: refused, and the file stays as it is.
    QList<QByteArray> fields = recorded.trimmed().split(' ');
    QByteArray key = QByteArray::fromBase64(fields[2]);
    key[key.size() / 2] = static_cast<char>(key[key.size() / 2] ^ 1);
    fields[2] = key.toBase64();
    const QByteArray forged = fields.join(' ') + '\n';
    QFile file(knownHosts());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(forged);
    file.close();
    CLIPVANE_VERIFY_FAILS(client.sftpConnect(m_server.host, m_server.port),
                          QStringLiteral("klíč serveru se změnil"));
    QCOMPARE(readFile(knownHosts()), forged);
    QVERIFY(!client.sftpLogin(m_server.user, m_server.password));

    // A key of another type recorded for this server is a changed key as well.
    QByteArray blob;
    auto appendString = [&blob](const QByteArray& bytes) {
        const quint32 n = static_cast<quint32>(bytes.size());
        blob.append(static_cast<char>(n >> 24)).append(static_cast<char>(n >> 16));
        blob.append(static_cast<char>(n >> 8)).append(static_cast<char>(n));
        blob.append(bytes);
    };
    appendString("ssh-ed25519");
    appendString(QByteArray(32, '\x5a'));
    const QByteArray otherType = fields[0] + " ssh-ed25519 " + blob.toBase64() + '\n';
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(otherType);
    file.close();
    CLIPVANE_VERIFY_FAILS(client.sftpConnect(m_server.host, m_server.port),
                          QStringLiteral("klíč serveru se změnil"));
    QCOMPARE(readFile(knownHosts()), otherType);

    // A file that cannot be read completely is not taken for "no key recorded", and it
    // is not rewritten.
    const QByteArray damaged = "somehost\n" + forged;
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(damaged);
    file.close();
    CLIPVANE_VERIFY_FAILS(client.sftpConnect(m_server.host, m_server.port),
                          QStringLiteral("nelze přečíst"));
    QCOMPARE(readFile(knownHosts()), damaged);
}

void SftpClientTest::refusedLogin()
{
    Libssh2SftpClient client;
    SftpSettings settings;
    settings.knownHostsPath = knownHosts();
    client.configure(settings);
    QVERIFY(client.sftpConnect(m_server.host, m_server.port));
    const QString wrong = QStringLiteral("Heslo-které-neplatí-42");
    const SftpResult login = client.sftpLogin(m_server.user, wrong);
    QVERIFY(!login);
    QVERIFY(!login.reason().isEmpty());
    QVERIFY(!login.reason().contains(wrong));
    QVERIFY(client.sftpProtocolLog().contains(QStringLiteral("login ") + m_server.user));
    QVERIFY(!client.sftpProtocolLog().contains(wrong));
    client.sftpDisconnect();

    QVERIFY(connectAndStart(client));
    QVERIFY(!client.sftpProtocolLog().contains(m_server.password));
}

void SftpClientTest::portOutsideTcpRange()
{
    // 65536 more than the server's port would reach the server (the port is taken modulo
    // 65536) while its key would be recorded under the number as written.
    Libssh2SftpClient client;
    SftpSettings settings;
    settings.knownHostsPath = knownHosts();
    client.configure(settings);
    for (const quint32 port : {m_server.port + 65536u, 0u}) {
        CLIPVANE_VERIFY_FAILS(client.sftpConnect(m_server.host, port),
                              QStringLiteral("neplatné číslo portu"));
    }
    QVERIFY(!QFileInfo::exists(knownHosts()));
}

void SftpClientTest::endlessListingRefusesTheServer()
{
    // A listing beyond its bound (here 10 entries, as an endless one would be) ends the
    // connection: every later operation fails with the reason.
    for (int i = 0; i < 30; ++i) {
        QFile file(m_remote->filePath(QStringLiteral("f%1.avi").arg(i)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    Libssh2SftpClient client;
    SftpSettings settings;
    settings.knownHostsPath = knownHosts();
    settings.mostListedEntries = 10;
    client.configure(settings);
    QVERIFY(client.sftpConnect(m_server.host, m_server.port) &&
            client.sftpLogin(m_server.user, m_server.password) && client.sftpStart());
    QCOMPARE(client.sftpSize(m_remote->filePath(QStringLiteral("f1.avi"))), -1);
    CLIPVANE_VERIFY_FAILS(client.sftpMkdir(m_remote->filePath(QStringLiteral("new"))),
                          QStringLiteral("více než 10 položek"));
    QVERIFY(!QFileInfo::exists(m_remote->filePath(QStringLiteral("new"))));
    // The client does not connect to it again: it would list the same.
    const SftpResult again = client.sftpConnect(m_server.host, m_server.port);
    QVERIFY(!again);
    QCOMPARE(again.kind(), SftpFailure::ServerRefused);
    QVERIFY2(again.reason().contains(QStringLiteral("více než 10 položek")),
             qPrintable(again.reason()));

    // Within the bound the listing serves as before.
    Libssh2SftpClient within;
    settings.mostListedEntries = 100;
    within.configure(settings);
    QVERIFY(within.sftpConnect(m_server.host, m_server.port) &&
            within.sftpLogin(m_server.user, m_server.password) && within.sftpStart());
    QCOMPARE(within.sftpSize(m_remote->filePath(QStringLiteral("f1.avi"))), 0);

    // Listed together with another folder, the same listing refuses the server as well.
    QVERIFY(QDir(m_remote->path()).mkdir(QStringLiteral("empty")));
    Libssh2SftpClient together;
    settings.mostListedEntries = 10;
    together.configure(settings);
    QVERIFY(together.sftpConnect(m_server.host, m_server.port) &&
            together.sftpLogin(m_server.user, m_server.password) && together.sftpStart());
    const QList<SftpValue<QList<RemoteListedEntry>>> many =
        together.sftpListMany({m_remote->filePath(QStringLiteral("empty")), m_remote->path()});
    QCOMPARE(many.size(), qsizetype(2));
    CLIPVANE_VERIFY_FAILS(many[1], QStringLiteral("více než 10 položek"));
    QCOMPARE(many[1].kind(), SftpFailure::ServerRefused);
    QCOMPARE(together.sftpConnect(m_server.host, m_server.port).kind(), SftpFailure::ServerRefused);
}

void SftpClientTest::macChosenByTheServer_data()
{
    QTest::addColumn<TestServerKind>("kind");
    QTest::addColumn<QString>("mac");
    QTest::newRow("OpenSSH") << TestServerKind::OpenSsh << QStringLiteral("hmac-sha2-256");
    // dropbear computes its MACs in software, where SHA-1 costs it less.
    QTest::newRow("dropbear") << TestServerKind::Dropbear << QStringLiteral("hmac-sha1");
}

void SftpClientTest::macChosenByTheServer()
{
    QFETCH(TestServerKind, kind);
    QFETCH(QString, mac);
    TestSshd server;
    CLIPVANE_REQUIRE_TEST_SERVER(server, kind);
    Libssh2SftpClient client;
    SftpSettings settings;
    settings.knownHostsPath = knownHosts();
    client.configure(settings);
    CLIPVANE_VERIFY_DONE(client.sftpConnect(server.host, server.port));
    const QString log = client.sftpProtocolLog();
    QVERIFY2(log.contains(QStringLiteral(", aes128-ctr, %1): ok").arg(mac)), qPrintable(log));
}

void SftpClientTest::badListingRefusesTheServer_data()
{
    QuirkySftpServer::addBadListingRows();
}

void SftpClientTest::badListingRefusesTheServer()
{
    QFETCH(QString, mode);
    QFETCH(QString, reason);
    QuirkySftpServer server(mode, m_remote->path());
    CLIPVANE_REQUIRE_QUIRKY_SFTP(server);
    QVERIFY(QDir(m_remote->path()).mkpath(QStringLiteral("DATA")));

    Libssh2SftpClient client;
    SftpSettings settings;
    settings.knownHostsPath = knownHosts();
    settings.mostListingMs = 1500;
    client.configure(settings);
    QVERIFY(client.sftpConnect(QStringLiteral("127.0.0.1"), server.port()) &&
            client.sftpLogin(QuirkySftpServer::kUser, QuirkySftpServer::kPassword) &&
            client.sftpStart());
    QCOMPARE(client.sftpSize(QStringLiteral("/DATA/a.avi")), -1);
    QVERIFY(!client.sftpConnected());
    // The failure names the operation, the folder and the reason, though sizes are
    // questions whose "no" would not be an error.
    const SftpResult link = client.sftpLink();
    const QString text = link.reason();
    QVERIFY2(text.startsWith(QStringLiteral("readdir /DATA: výpis složky /DATA ")),
             qPrintable(text));
    QVERIFY2(text.contains(reason), qPrintable(text));
    QCOMPARE(link.kind(), SftpFailure::ServerRefused);
    const SftpResult again = client.sftpConnect(QStringLiteral("127.0.0.1"), server.port());
    QVERIFY(!again);
    QCOMPARE(again.reason(), QStringLiteral("connect 127.0.0.1:%1: ").arg(server.port()) +
                                 text.mid(text.indexOf(QStringLiteral("výpis"))));
}

void SftpClientTest::stopBreaksOffAListing()
{
    // A listing that would run into its bound (a minute) is broken off by the stop, set
    // while the server holds back its first answer.
    const QString mark = m_work->filePath(QStringLiteral("listing-started"));
    QuirkySftpServer server(
        QStringLiteral("trickle"), m_remote->path(),
        {QStringLiteral("--delay"), QStringLiteral("600"), QStringLiteral("--mark"), mark});
    CLIPVANE_REQUIRE_QUIRKY_SFTP(server);
    QVERIFY(QDir(m_remote->path()).mkpath(QStringLiteral("DATA")));

    Libssh2SftpClient client;
    SftpSettings settings;
    settings.knownHostsPath = knownHosts();
    settings.idleTimeoutMs = 0; // no time-out of its own: only the stop ends the wait
    const auto stop = std::make_shared<std::atomic<bool>>(false);
    settings.stop = stop;
    client.configure(settings);
    QVERIFY(client.sftpConnect(QStringLiteral("127.0.0.1"), server.port()) &&
            client.sftpLogin(QuirkySftpServer::kUser, QuirkySftpServer::kPassword) &&
            client.sftpStart());
    std::thread stopper([&] {
        while (!QFileInfo::exists(mark))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        stop->store(true);
    });
    const qint64 size = client.sftpSize(QStringLiteral("/DATA/a.avi"));
    stopper.join();
    QCOMPARE(size, -1);
    const SftpResult link = client.sftpLink();
    QVERIFY(!link);
    QCOMPARE(link.kind(), SftpFailure::Stopped);
    QVERIFY2(link.reason().contains(kStoppedReason), qPrintable(link.reason()));
}

void SftpClientTest::uploadSizeAndTime_data()
{
    QTest::addColumn<qint64>("size");
    QTest::newRow("empty") << qint64(0);
    QTest::newRow("one packet") << qint64(1000);
    // Larger than the bytes kept in flight: the send buffer is refilled mid-way.
    QTest::newRow("several windows") << qint64(9 * 1024 * 1024 + 12345);
}

void SftpClientTest::uploadSizeAndTime()
{
    QFETCH(qint64, size);
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131) ^ (i >> 9));
    const QString localPath = m_work->filePath(QStringLiteral("local.bin"));
    const QDateTime when(QDate(2021, 3, 4), QTime(5, 6, 7, 890), Qt::UTC);
    {
        QFile file(localPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        QVERIFY(file.flush()); // before the time is set: a later flush would change it
        QVERIFY(file.setFileTime(when, QFileDevice::FileModificationTime));
    }

    Libssh2SftpClient client;
    CLIPVANE_VERIFY_DONE(connectAndStart(client));
    const QString remotePath = m_remote->filePath(QStringLiteral("remote.bin"));
    QCOMPARE(client.sftpSize(remotePath), qint64(-1));
    QVERIFY(!client.sftpModified(remotePath).isValid());
    CLIPVANE_VERIFY_DONE(client.sftpUpload(remotePath, localPath));
    CLIPVANE_VERIFY_DONE(client.sftpCopyAttributes(localPath, remotePath));
    QCOMPARE(client.sftpSize(remotePath), size);
    QCOMPARE(client.sftpModified(remotePath),
             QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::UTC));
    QCOMPARE(client.sftpModified(remotePath).timeSpec(), Qt::UTC);
    client.sftpDisconnect();
    QVERIFY(readFile(remotePath) == bytes);
}

void SftpClientTest::renameDoesNotReplace()
{
    // The transfer removes the old file before renaming because the server will not
    // replace it; a failed rename must leave both files alone.
    const QString a = m_remote->filePath(QStringLiteral("a"));
    const QString b = m_remote->filePath(QStringLiteral("b"));
    for (const QString& path : {a, b}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QFileInfo(path).fileName().toUtf8());
    }
    Libssh2SftpClient client;
    QVERIFY(connectAndStart(client));
    const SftpResult renamed = client.sftpRename(a, b);
    QVERIFY(!renamed);
    QVERIFY(!renamed.reason().isEmpty());
    QCOMPARE(readFile(b), QByteArray("b"));
    QVERIFY(client.sftpRemove(b));
    QVERIFY(client.sftpRename(a, b));
    QCOMPARE(readFile(b), QByteArray("a"));
    QVERIFY(!client.sftpMkdir(m_remote->filePath(QStringLiteral("x/y"))));
    QVERIFY(client.sftpMkdir(m_remote->filePath(QStringLiteral("x"))));
}

void SftpClientTest::questionsAnswerWithTheirOwnReason()
{
    // A read the server refuses fails with what was asked and why, though it is no failure
    // of the connection: that stays up and reports none, and a failure before it is not
    // what a later one reports.
    Libssh2SftpClient client;
    CLIPVANE_VERIFY_DONE(connectAndStart(client));
    CLIPVANE_VERIFY_FAILS(client.sftpMkdir(m_remote->filePath(QStringLiteral("x/y"))),
                          QStringLiteral("mkdir "));
    const QString missing = m_remote->filePath(QStringLiteral("missing.avi"));
    const SftpValue<QByteArray> read = client.sftpReadAt(missing, 0, 10);
    QVERIFY(!read);
    QCOMPARE(read.kind(), SftpFailure::NoSuchPath);
    QVERIFY2(read.reason().startsWith(QStringLiteral("read ") + missing),
             qPrintable(read.reason()));
    CLIPVANE_VERIFY_DONE(client.sftpLink());
    const SftpValue<RemoteEntry> entry = client.sftpEntry(missing);
    QVERIFY2(entry.ok(), qPrintable(entry.reason()));
    QCOMPARE(entry.value().kind, RemoteKind::Missing);
    client.sftpDisconnect();
}

void SftpClientTest::silentServerTimesOut()
{
    // A server that accepts the connection and never says a word.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    QCOMPARE(::listen(listener, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);

    Libssh2SftpClient client;
    SftpSettings settings;
    settings.knownHostsPath = knownHosts();
    settings.idleTimeoutMs = 300;
    client.configure(settings);
    CLIPVANE_VERIFY_FAILS(client.sftpConnect(QStringLiteral("127.0.0.1"), ntohs(address.sin_port)),
                          QStringLiteral("neodpověděl včas"));
    // The session was thrown away: nothing more is tried on it.
    QVERIFY(!client.sftpStart());
    CLIPVANE_VERIFY_FAILS(client.sftpMkdir(QStringLiteral("/x")), QStringLiteral("není spojení"));
    ::close(listener);
}

void SftpClientTest::forgottenHostKeyIsRecordedAnew()
{
    // The server's key changed on purpose: the recorded one is refused until it is
    // forgotten; every other line of the file stays as it was, and the next connection
    // records the key the server shows.
    Libssh2SftpClient client;
    CLIPVANE_VERIFY_DONE(connectAndStart(client));
    client.sftpDisconnect();
    const QByteArray name =
        QStringLiteral("[%1]:%2").arg(m_server.host).arg(m_server.port).toUtf8();
    const QByteArray recorded = readFile(knownHosts());
    QList<QByteArray> fields = recorded.trimmed().split(' ');
    QCOMPARE(fields[0], name);
    QByteArray key = QByteArray::fromBase64(fields[2]);
    key[key.size() - 1] = static_cast<char>(key[key.size() - 1] ^ 1);
    const QByteArray forgedKey = fields[1] + ' ' + key.toBase64();
    // The server also under a hashed name, and beside another host on one line.
    const QByteArray salt = QByteArrayLiteral("0123456789abcdefghij");
    const QByteArray hashed =
        "|1|" + salt.toBase64() + '|' +
        QMessageAuthenticationCode::hash(name, salt, QCryptographicHash::Sha1).toBase64();
    const QByteArray others = "# panels of the east wing\n"
                              "panel2.example ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIE8x\n";
    const QByteArray shared = "panel3.example,";
    {
        QFile file(knownHosts());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(name + ' ' + forgedKey + '\n' + others + hashed + ' ' + forgedKey + '\n' +
                   shared + name + ' ' + forgedKey + '\n');
    }
    const SftpResult changed = client.sftpConnect(m_server.host, m_server.port);
    QVERIFY(!changed);
    QCOMPARE(changed.kind(), SftpFailure::HostKeyChanged);

    const Result<void> forgotten = forgetHostKey(knownHosts(), m_server.host, m_server.port);
    QVERIFY2(forgotten.ok(), qPrintable(forgotten.reason()));
    QCOMPARE(readFile(knownHosts()), others + "panel3.example " + forgedKey + '\n');

    CLIPVANE_VERIFY_DONE(connectAndStart(client));
    client.sftpDisconnect();
    // Recording rewrites the file in the library's own form: the other hosts stay.
    const QByteArray after = readFile(knownHosts());
    QVERIFY2(after.contains("panel2.example ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIE8x") &&
                 after.contains("panel3.example " + forgedKey) &&
                 after.contains(name + ' ' + fields[1] + ' ' + fields[2]),
             after.constData());

    // Nothing recorded at all is nothing to forget.
    QVERIFY(
        forgetHostKey(m_work->filePath(QStringLiteral("none")), m_server.host, m_server.port).ok());
    QVERIFY(!QFileInfo::exists(m_work->filePath(QStringLiteral("none"))));
}

void SftpClientTest::writeRefusedAwayFromTheEnd()
{
    // Such a server answers a write elsewhere than at the file's end with a plain failure:
    // the client names it, so that the transfer can go on in order; at the end it writes.
    QuirkySftpServer server(QStringLiteral("in-order"), m_remote->path());
    CLIPVANE_REQUIRE_QUIRKY_SFTP(server);
    const QString source = m_work->filePath(QStringLiteral("source"));
    QByteArray bytes(300000, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 13 + i / 509);
    {
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }
    Libssh2SftpClient client;
    SftpSettings settings;
    settings.knownHostsPath = knownHosts();
    client.configure(settings);
    QVERIFY(client.sftpConnect(QStringLiteral("127.0.0.1"), server.port()));
    QVERIFY(client.sftpLogin(QuirkySftpServer::kUser, QuirkySftpServer::kPassword));
    QVERIFY(client.sftpStart());
    const QString remote = QStringLiteral("/f.part");
    QVERIFY(client.sftpUploadRange(remote, source, 0, 100000, true));
    const SftpResult refused = client.sftpUploadRange(remote, source, 200000, 100000, false);
    QVERIFY(!refused);
    QCOMPARE(refused.kind(), SftpFailure::WriteRefused);
    QVERIFY2(refused.reason().contains(QStringLiteral("(SFTP 4)")), qPrintable(refused.reason()));
    QVERIFY(client.sftpConnected());
    QVERIFY(client.sftpUploadRange(remote, source, 100000, 200000, false));
    QCOMPARE(readFile(m_remote->filePath(QStringLiteral("f.part"))), bytes);
}

void SftpClientTest::listSpaceAndRemoveMany_data()
{
    QTest::addColumn<TestServerKind>("kind");
    QTest::newRow("OpenSSH") << TestServerKind::OpenSsh;
    QTest::newRow("dropbear") << TestServerKind::Dropbear;
}

void SftpClientTest::listSpaceAndRemoveMany()
{
    QFETCH(TestServerKind, kind);
    TestSshd server;
    CLIPVANE_REQUIRE_TEST_SERVER(server, kind);
    // The listing tells each entry's kind without following links, and so do listings of
    // several folders at once; the space is the served folder's own file system; removals
    // in flight together answer each file on its own (a missing file or a folder in the
    // middle fails alone), and the connection serves other operations afterwards.
    QStringList paths;
    for (int i = 0; i < 300; ++i) {
        const QString path = m_remote->filePath(QStringLiteral("f%1.avi").arg(i));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(i, 'x'));
        paths.append(path);
    }
    QVERIFY(QDir(m_remote->path()).mkdir(QStringLiteral("sub")));
    QVERIFY(QFile::link(paths[0], m_remote->filePath(QStringLiteral("link.avi"))));
    Libssh2SftpClient client;
    SftpSettings settings;
    settings.knownHostsPath = knownHosts();
    client.configure(settings);
    CLIPVANE_VERIFY_DONE(client.sftpConnect(server.host, server.port));
    CLIPVANE_VERIFY_DONE(client.sftpLogin(server.user, server.password));
    CLIPVANE_VERIFY_DONE(client.sftpStart());

    const SftpValue<QList<RemoteListedEntry>> listing = client.sftpList(m_remote->path());
    CLIPVANE_VERIFY_DONE(listing);
    QCOMPARE(listing.value().size(), 302);
    QHash<QString, RemoteEntry> byName;
    for (const RemoteListedEntry& item : listing.value())
        byName.insert(item.name, item.entry);
    QCOMPARE(byName.value(QStringLiteral("f7.avi")).kind, RemoteKind::File);
    QCOMPARE(byName.value(QStringLiteral("f7.avi")).size, 7);
    QCOMPARE(byName.value(QStringLiteral("sub")).kind, RemoteKind::Folder);
    QCOMPARE(byName.value(QStringLiteral("link.avi")).kind, RemoteKind::Link);

    // Several folders at once give what one listing each gives, a missing one failing alone.
    const QList<SftpValue<QList<RemoteListedEntry>>> many =
        client.sftpListMany({m_remote->filePath(QStringLiteral("sub")), m_remote->path(),
                             m_remote->filePath(QStringLiteral("missing"))});
    QCOMPARE(many.size(), qsizetype(3));
    CLIPVANE_VERIFY_DONE(many[0]);
    QVERIFY(many[0].value().isEmpty());
    CLIPVANE_VERIFY_DONE(many[1]);
    QCOMPARE(many[1].value().size(), 302);
    for (const RemoteListedEntry& item : many[1].value()) {
        QCOMPARE(item.entry.kind, byName.value(item.name).kind);
        QCOMPARE(item.entry.size, byName.value(item.name).size);
        QCOMPARE(item.entry.modified, byName.value(item.name).modified);
    }
    QCOMPARE(many[2].kind(), SftpFailure::NoSuchPath);

    const SftpValue<std::optional<RemoteSpace>> space = client.sftpSpace(m_remote->path());
    CLIPVANE_VERIFY_DONE(space);
    QVERIFY(space.value().has_value());
    const QStorageInfo local(m_remote->path());
    QCOMPARE(space.value()->total, local.bytesTotal());
    // Others write to the same disk meanwhile: the free space is near, not equal.
    QVERIFY(qAbs(space.value()->free - local.bytesAvailable()) < 256 * 1024 * 1024);

    QStringList removed = paths;
    removed.insert(150, m_remote->filePath(QStringLiteral("missing.avi")));
    removed.insert(10, m_remote->filePath(QStringLiteral("sub")));
    const QList<SftpResult> results = client.sftpRemoveMany(removed);
    QCOMPARE(results.size(), removed.size());
    for (qsizetype i = 0; i < removed.size(); ++i) {
        const bool file = paths.contains(removed[i]);
        QVERIFY2(results[i].ok() == file, qPrintable(removed[i] + results[i].reason()));
        if (file)
            QVERIFY(!QFileInfo::exists(removed[i]));
    }
    QVERIFY(QFileInfo(m_remote->filePath(QStringLiteral("sub"))).isDir());
    QCOMPARE(results[151].kind(), SftpFailure::NoSuchPath);
    // Both servers allow the client's own channel: nothing went one by one.
    QVERIFY2(!client.sftpProtocolLog().contains(QStringLiteral("po jednom")) &&
                 !client.sftpProtocolLog().contains(QStringLiteral("po jedné")),
             qPrintable(client.sftpProtocolLog().right(2000)));
    QVERIFY(QFileInfo(m_remote->filePath(QStringLiteral("link.avi"))).isSymLink());
    CLIPVANE_VERIFY_DONE(client.sftpLink());
    const SftpValue<QList<RemoteListedEntry>> after = client.sftpList(m_remote->path());
    CLIPVANE_VERIFY_DONE(after);
    QCOMPARE(after.value().size(), 2);
}

QTEST_GUILESS_MAIN(SftpClientTest)
#include "tst_sftpclient.moc"
