#include "store/SftpClient.h"

#include "platform/AtomicFile.h"
#include "platform/SystemReason.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMessageAuthenticationCode>
#include <QSet>

#include <libssh2.h>
#include <libssh2_sftp.h>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace clipvane {

namespace {

// The reason of an operation a client does not offer.
const QString kNotSupportedReason = QStringLiteral("klient SFTP tuto operaci neumí");

} // namespace

SftpResult SftpClient::sftpUploadRange(const QString&, const QString&, qint64, qint64, bool)
{
    return SftpResult::failed(kNotSupportedReason);
}

QList<qint64> SftpClient::sftpFreshSizes(const QStringList& remotePaths)
{
    QList<qint64> sizes;
    sizes.reserve(remotePaths.size());
    for (const QString& path : remotePaths)
        sizes.append(sftpSize(path));
    return sizes;
}

SftpResult SftpClient::sftpCreateExclusive(const QString&, const QByteArray&)
{
    return SftpResult::failed(kNotSupportedReason);
}

SftpValue<QByteArray> SftpClient::sftpReadSmall(const QString&, qsizetype)
{
    return SftpValue<QByteArray>::failed(kNotSupportedReason);
}

SftpValue<QByteArray> SftpClient::sftpReadAt(const QString&, qint64, qsizetype)
{
    return SftpValue<QByteArray>::failed(kNotSupportedReason);
}

SftpValue<RemoteEntry> SftpClient::sftpEntry(const QString&)
{
    return SftpValue<RemoteEntry>::failed(kNotSupportedReason);
}

SftpResult SftpClient::sftpRmdir(const QString&)
{
    return SftpResult::failed(kNotSupportedReason);
}

SftpValue<QList<RemoteListedEntry>> SftpClient::sftpList(const QString&)
{
    return SftpValue<QList<RemoteListedEntry>>::failed(kNotSupportedReason);
}

SftpValue<std::optional<RemoteSpace>> SftpClient::sftpSpace(const QString&)
{
    return SftpValue<std::optional<RemoteSpace>>::failed(kNotSupportedReason);
}

QList<SftpValue<QList<RemoteListedEntry>>> SftpClient::sftpListMany(const QStringList& folders)
{
    QList<SftpValue<QList<RemoteListedEntry>>> listings;
    listings.reserve(folders.size());
    for (const QString& folder : folders)
        listings.append(sftpList(folder));
    return listings;
}

QList<SftpResult> SftpClient::sftpRemoveMany(const QStringList& remotePaths)
{
    QList<SftpResult> results;
    results.reserve(remotePaths.size());
    for (const QString& path : remotePaths)
        results.append(sftpRemove(path));
    return results;
}

namespace {

// The most bytes of names one folder listing may carry (with SftpSettings'
// mostListedEntries); a server beyond them is refused.
constexpr qint64 kMostListedBytes = 64 * 1024 * 1024;
// The longest name a listing can carry: an SFTP packet's size.
constexpr size_t kMostNameBytes = 256 * 1024;

// Bytes handed to one libssh2_sftp_write call. libssh2 splits them into packets and
// keeps them all in flight, so the buffer keeps the link busy for a round trip. It is no
// larger than that needs: an OpenSSH server keeps what is in flight in buffers that it
// grows and packs by copying, so its work per byte rises with the amount. With 4 MiB per
// connection the server, not the link, bounded an upload: under half of OpenSSH's sftp
// on loopback, and slower than with 1 MiB at 25 ms each way as well.
constexpr qsizetype kUploadWindow = 1024 * 1024;
// The buffer is topped up from the file as soon as this much of it is free, so that
// nearly a whole window stays in flight (what is in flight bounds the throughput on a
// long round trip).
constexpr qsizetype kUploadRefill = 256 * 1024;
// What is in flight is also bounded by time: about half a second's worth at the rate the
// server confirms, never less than kLeastInFlight. More than the link's round trip needs
// only waits in its buffers (a mobile modem's, a radio link's) and is lost when the link
// is cut, to be sent again; the upload starts with kFirstInFlight until the rate is known.
constexpr qsizetype kLeastInFlight = 256 * 1024;
constexpr qsizetype kFirstInFlight = 1024 * 1024;
constexpr int kInFlightSampleMs = 250;
constexpr qint64 kInFlightMs = 500;

// The ciphers and MACs offered, most wanted first: AES in counter mode, which the
// processor does in hardware (the libssh2 of Debian 12 has no AES-GCM nor
// ChaCha20-Poly1305), and SHA-2 MACs; on loopback the choice among these changed little
// (SHA-1 was no cheaper), AES-128 with HMAC-SHA-256 cost least on both sides. AES in CBC
// mode and HMAC-SHA-1 come last, only for an older panel's server that has nothing
// better (it was served with them before); MD5, truncated MACs, 3DES and "none" never.
constexpr char kCiphers[] = "aes128-ctr,aes256-ctr,aes192-ctr,aes256-cbc,aes192-cbc,aes128-cbc";
constexpr char kMacs[] = "hmac-sha2-256,hmac-sha2-512,hmac-sha1";
// A dropbear server (as embedded panel controllers run it) computes its ciphers and MACs
// in software: there HMAC-SHA-1 costs about a third less of the server's processor than
// HMAC-SHA-256 per byte (dropbear, 100 MiB: 0.75 s against 1.0 s), and dropbear itself
// prefers it. HMAC-SHA-1 stays a sound MAC; SHA-2 remains the choice of every other server.
constexpr char kDropbearMacs[] = "hmac-sha1,hmac-sha2-256,hmac-sha2-512";
// How long the client waits for the server's identification line before its own key
// exchange, to choose its MACs by the server: servers send it at once; one that waits for
// the client's line first is served with the usual choice after this.
constexpr int kBannerWaitMs = 1000;

using Clock = std::chrono::steady_clock;

// The longest a client waits for its socket before it looks at the stop flag again.
constexpr int kWaitSliceMs = 50;
// A link that carries nothing this long is taken for lost: data the kernel cannot get
// acknowledged for so long fails the socket (a radio link that drops packets without a
// reset would otherwise keep it retrying for many minutes), and an idle connection is
// probed by the kernel's keepalive within about as long. (The server's silence during an
// operation is bounded sooner, by the idle time-out.)
constexpr int kSilentLinkMs = 30000;
constexpr int kKeepaliveSeconds = 15;
// After a stop, how long an upload may take to have the blocks in flight acknowledged
// and its file closed, and how long any other operation may take to be answered; a
// server slower than that (it writes them one after the other, it answers slowly) loses
// the connection instead, which is of no further use to a stopped send. On a server that
// answers, the tidying after a stop (the panel's lock removed) still goes through.
constexpr int kStopDrainMs = 300;
// What drive() answers when the stop ended the wait, and what the upload notes when the
// local file could not be read (no libssh2 codes).
constexpr int kStoppedCall = -100000;
constexpr int kReadFailed = -100001;

// The reason of a libssh2 failure. A few codes get a text of their own: one whose
// library text is missing, and one whose text misleads (a packet too large is reported
// as a time-out); the others keep the library's text.
QString libraryReason(int rc, const char* message)
{
    const QString text = message ? QString::fromLocal8Bit(message).trimmed() : QString();
    switch (rc) {
    case LIBSSH2_ERROR_CHANNEL_PACKET_EXCEEDED:
        return QStringLiteral("server poslal větší paket, než protokol SFTP dovoluje "
                              "(například název položky o stovkách kB)");
    case LIBSSH2_ERROR_BUFFER_TOO_SMALL:
        return QStringLiteral("odpověď serveru je delší, než klient přijme");
    default:
        break;
    }
    if (!text.isEmpty())
        return sshReason(rc, text);
    switch (rc) {
    case LIBSSH2_ERROR_SOCKET_SEND:
        return QStringLiteral("data nelze serveru odeslat - spojení bylo přerušeno");
    case LIBSSH2_ERROR_SOCKET_RECV:
    case LIBSSH2_ERROR_SOCKET_DISCONNECT:
        return QStringLiteral("server spojení přerušil");
    case LIBSSH2_ERROR_CHANNEL_CLOSED:
    case LIBSSH2_ERROR_CHANNEL_EOF_SENT:
        return QStringLiteral("server uzavřel kanál SFTP");
    case LIBSSH2_ERROR_ALLOC:
        return QStringLiteral("nedostatek paměti");
    case LIBSSH2_ERROR_DECRYPT:
    case LIBSSH2_ERROR_INVALID_MAC:
        return QStringLiteral("data ze serveru nelze rozšifrovat nebo ověřit");
    case LIBSSH2_ERROR_PROTO:
    case LIBSSH2_ERROR_SFTP_PROTOCOL:
        return QStringLiteral("server porušil protokol");
    default:
        // The code (added by the caller) is all there is to say.
        return sshReason(rc, QString());
    }
}

// What a listing's attributes tell of an entry; an entry without its kind is Other.
RemoteEntry remoteEntryOf(const LIBSSH2_SFTP_ATTRIBUTES& attrs)
{
    RemoteEntry entry;
    entry.kind = !(attrs.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS) ? RemoteKind::Other
                 : LIBSSH2_SFTP_S_ISREG(attrs.permissions)      ? RemoteKind::File
                 : LIBSSH2_SFTP_S_ISDIR(attrs.permissions)      ? RemoteKind::Folder
                 : LIBSSH2_SFTP_S_ISLNK(attrs.permissions)      ? RemoteKind::Link
                                                                : RemoteKind::Other;
    if (attrs.flags & LIBSSH2_SFTP_ATTR_SIZE)
        entry.size = static_cast<qint64>(attrs.filesize);
    if (attrs.flags & LIBSSH2_SFTP_ATTR_ACMODTIME)
        entry.modified = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(attrs.mtime), Qt::UTC);
    return entry;
}

// Removals of many files go over an SFTP channel of their own, spoken here directly:
// libssh2 keeps one request of a kind in flight per channel, so a removal per round trip
// would make a clean-up of thousands of files over a slow link take minutes. These are the
// packets that channel needs (SFTP version 3).
constexpr char kFxpInit = 1;
constexpr char kFxpVersion = 2;
constexpr char kFxpRemove = 13;
constexpr char kFxpStatus = 101;
// Removals in flight at once: enough to keep a link of a few hundred milliseconds' round
// trip busy, few enough that the server's queue stays short.
constexpr int kMostRemovalsInFlight = 64;
// The longest answer the removal channel takes (a status with its message).
constexpr quint32 kMostRemovalAnswerBytes = 64 * 1024;

void appendU32(QByteArray& out, quint32 value)
{
    const char bytes[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 8), static_cast<char>(value)};
    out.append(bytes, 4);
}

// One turn on a channel of requests of our own: writes what the channel takes of `out`
// and appends what has come to `in`. 0, or the library's error (a channel the server
// closed included); `progressed` tells whether anything moved.
int exchangeOnChannel(LIBSSH2_CHANNEL* channel, QByteArray& out, QByteArray& in,
                      std::vector<char>& buffer, bool& progressed)
{
    if (!out.isEmpty()) {
        const ssize_t written =
            libssh2_channel_write(channel, out.constData(), static_cast<size_t>(out.size()));
        if (written > 0) {
            out.remove(0, written);
            progressed = true;
        } else if (written < 0 && written != LIBSSH2_ERROR_EAGAIN) {
            return static_cast<int>(written);
        }
    }
    const ssize_t got = libssh2_channel_read(channel, buffer.data(), buffer.size());
    if (got > 0) {
        in.append(buffer.data(), got);
        progressed = true;
    } else if (got < 0 && got != LIBSSH2_ERROR_EAGAIN) {
        return static_cast<int>(got);
    } else if (got == 0 && libssh2_channel_eof(channel)) {
        return LIBSSH2_ERROR_CHANNEL_CLOSED;
    }
    return 0;
}

quint32 readU32(const char* bytes)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
}

constexpr char kFxpClose = 4;
constexpr char kFxpOpendir = 11;
constexpr char kFxpReaddir = 12;
constexpr char kFxpHandle = 102;
constexpr char kFxpName = 104;
// Folders listed at once over the client's own channel.
constexpr int kMostFoldersInFlight = 32;
// The longest answer a listing takes: a packet of names, as large as SFTP allows.
constexpr quint32 kMostListingAnswerBytes = 2 * kMostNameBytes;

// A request with one string: OPENDIR with a path, READDIR and CLOSE with a handle.
QByteArray requestPacket(char type, quint32 id, const QByteArray& text)
{
    QByteArray packet;
    appendU32(packet, static_cast<quint32>(1 + 4 + 4 + text.size()));
    packet.append(type);
    appendU32(packet, id);
    appendU32(packet, static_cast<quint32>(text.size()));
    packet.append(text);
    return packet;
}

// Reads the fields of one answer; every read past its end fails the reader.
struct AnswerReader {
    const char* data;
    qsizetype size;
    qsizetype at = 0;
    bool ok = true;

    quint32 u32()
    {
        if (!ok || size - at < 4)
            return ok = false, 0;
        const quint32 value = readU32(data + at);
        at += 4;
        return value;
    }
    quint64 u64()
    {
        const quint64 high = u32();
        return (high << 32) | u32();
    }
    QByteArray string()
    {
        const quint32 length = u32();
        if (!ok || quint64(size - at) < length)
            return ok = false, QByteArray();
        const QByteArray value(data + at, length);
        at += length;
        return value;
    }
    // SFTP version 3 attributes, as libssh2 would give them.
    LIBSSH2_SFTP_ATTRIBUTES attributes()
    {
        LIBSSH2_SFTP_ATTRIBUTES attrs{};
        attrs.flags = u32();
        if (attrs.flags & LIBSSH2_SFTP_ATTR_SIZE)
            attrs.filesize = u64();
        if (attrs.flags & LIBSSH2_SFTP_ATTR_UIDGID) {
            attrs.uid = u32();
            attrs.gid = u32();
        }
        if (attrs.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS)
            attrs.permissions = u32();
        if (attrs.flags & LIBSSH2_SFTP_ATTR_ACMODTIME) {
            attrs.atime = u32();
            attrs.mtime = u32();
        }
        if (attrs.flags & LIBSSH2_SFTP_ATTR_EXTENDED) {
            const quint32 count = u32();
            for (quint32 i = 0; i < count && ok; ++i) {
                string();
                string();
            }
        }
        return attrs;
    }
};

QByteArray removalPacket(quint32 id, const QByteArray& path)
{
    QByteArray packet;
    appendU32(packet, static_cast<quint32>(1 + 4 + 4 + path.size()));
    packet.append(kFxpRemove);
    appendU32(packet, id);
    appendU32(packet, static_cast<quint32>(path.size()));
    packet.append(path);
    return packet;
}

bool stopSet(const SftpSettings& settings)
{
    return settings.stop && settings.stop->load(std::memory_order_relaxed);
}

int millisecondsLeft(Clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<qint64>(left, 0, std::numeric_limits<int>::max()));
}

struct Libssh2Library {
    Libssh2Library() { libssh2_init(0); }
    ~Libssh2Library() { libssh2_exit(); }
};

void ensureLibrary()
{
    static Libssh2Library library;
}

// Held while a client reads, checks and rewrites the known hosts file: two first
// connections at once (the connections of one panel, or two panels on one server) would
// otherwise each write the file with only their own new entry.
std::mutex& knownHostsMutex()
{
    static std::mutex mutex;
    return mutex;
}

// A folder with at least this many changed entries is listed again as a whole (one
// listing answers for all of them); fewer are asked about one by one.
constexpr qsizetype kRelistThreshold = 3;

int knownHostKeyType(int hostKeyType)
{
    switch (hostKeyType) {
    case LIBSSH2_HOSTKEY_TYPE_RSA:
        return LIBSSH2_KNOWNHOST_KEY_SSHRSA;
    case LIBSSH2_HOSTKEY_TYPE_DSS:
        return LIBSSH2_KNOWNHOST_KEY_SSHDSS;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_256:
        return LIBSSH2_KNOWNHOST_KEY_ECDSA_256;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_384:
        return LIBSSH2_KNOWNHOST_KEY_ECDSA_384;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_521:
        return LIBSSH2_KNOWNHOST_KEY_ECDSA_521;
    case LIBSSH2_HOSTKEY_TYPE_ED25519:
        return LIBSSH2_KNOWNHOST_KEY_ED25519;
    default:
        return LIBSSH2_KNOWNHOST_KEY_UNKNOWN;
    }
}

// A TCP connection to host:port within the connect time-out; -1 and the reason on
// failure (`stopped` set when the stop ended the wait).
int connectSocket(const QString& host, quint32 port, const SftpSettings& settings, QString& error,
                  bool& stopped)
{
    const int timeoutMs = settings.connectTimeoutMs;
    stopped = false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const QByteArray hostBytes = host.toUtf8();
    const QByteArray portBytes = QByteArray::number(port);
    const int gai = ::getaddrinfo(hostBytes.constData(), portBytes.constData(), &hints, &found);
    if (gai != 0) {
        error = QStringLiteral("adresu serveru nelze zjistit: %1")
                    .arg(QString::fromLocal8Bit(::gai_strerror(gai)));
        return -1;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int result = -1;
    error = QStringLiteral("server neodpovídá");
    for (addrinfo* ai = found; ai && result < 0 && !stopped; ai = ai->ai_next) {
        const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0)
            continue;
        const int flags = ::fcntl(fd, F_GETFL, 0);
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        int rc = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS) {
            // In slices, so that a stop is seen while a silent address is waited for.
            pollfd pfd{fd, POLLOUT, 0};
            rc = 0;
            while (rc == 0 && !(stopped = stopSet(settings))) {
                const int left = millisecondsLeft(deadline);
                if (left == 0)
                    break;
                rc = ::poll(&pfd, 1, std::min(left, kWaitSliceMs));
                if (rc < 0 && errno == EINTR)
                    rc = 0;
            }
            if (stopped) {
                rc = -1;
                error = kStoppedReason;
            } else if (rc == 1) {
                int soError = 0;
                socklen_t len = sizeof soError;
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
                rc = soError == 0 ? 0 : -1;
                if (soError != 0)
                    error = systemReason(soError);
            } else {
                rc = -1;
                error = QStringLiteral("časový limit spojení vypršel");
            }
        } else if (rc != 0) {
            error = systemReason(errno);
        }
        if (rc == 0) {
            ::fcntl(fd, F_SETFL, flags);
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            const unsigned int silentMs = kSilentLinkMs;
            ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &silentMs, sizeof silentMs);
            const int idle = kKeepaliveSeconds;
            const int interval = (kSilentLinkMs / 1000 - kKeepaliveSeconds) / 3;
            const int probes = 3;
            ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
            ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
            ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
            ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
            result = fd;
        } else {
            ::close(fd);
        }
    }
    ::freeaddrinfo(found);
    return result;
}

// The server's identification line ("SSH-2.0-dropbear_2022.83"), as far as it arrived
// within kBannerWaitMs, read without taking it from the socket (the key exchange reads
// it); empty when none came (or the stop was set).
QByteArray peekServerBanner(int fd, const SftpSettings& settings)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(kBannerWaitMs);
    char bytes[256];
    while (!stopSet(settings)) {
        const ssize_t got = ::recv(fd, bytes, sizeof bytes, MSG_PEEK | MSG_DONTWAIT);
        if (got > 0) {
            const QByteArray text(bytes, static_cast<qsizetype>(got));
            // Lines before the identification are allowed; it is the one that begins so.
            for (const QByteArray& line : text.split('\n')) {
                if (!line.startsWith("SSH-"))
                    continue;
                // It goes into the log: printable ASCII only.
                QByteArray shown = line.trimmed();
                for (char& c : shown) {
                    if (c < 0x20 || c > 0x7E)
                        c = '?';
                }
                return shown;
            }
            if (got == sizeof bytes)
                return {};
        } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            return {};
        }
        const int left = millisecondsLeft(deadline);
        if (left == 0)
            return {};
        pollfd pfd{fd, POLLIN, 0};
        ::poll(&pfd, 1, std::min(left, kWaitSliceMs));
    }
    return {};
}

// Writes the known hosts as OpenSSH lines, replacing the file atomically: a full disk
// must not leave a short file behind, whose forgotten keys would be trusted anew.
bool writeKnownHosts(LIBSSH2_KNOWNHOSTS* known, const QString& path)
{
    QByteArray text;
    std::vector<char> line(4096);
    libssh2_knownhost* previous = nullptr;
    while (true) {
        libssh2_knownhost* entry = nullptr;
        const int got = libssh2_knownhost_get(known, &entry, previous);
        if (got == 1)
            break;
        if (got != 0)
            return false;
        size_t length = 0;
        int rc = 0;
        while ((rc = libssh2_knownhost_writeline(known, entry, line.data(), line.size(), &length,
                                                 LIBSSH2_KNOWNHOST_FILE_OPENSSH)) ==
                   LIBSSH2_ERROR_BUFFER_TOO_SMALL &&
               line.size() < (1u << 20))
            line.resize(line.size() * 2);
        if (rc != 0)
            return false;
        text.append(line.data(), static_cast<qsizetype>(length));
        previous = entry;
    }
    return saveFileAtomically(path, text).ok();
}

} // namespace

struct Libssh2SftpClient::Impl {
    SftpSettings settings;
    int socket = -1;
    LIBSSH2_SESSION* session = nullptr;
    LIBSSH2_SFTP* sftp = nullptr;
    QString host;
    quint32 port = 0;
    // The last failure that concerned the connection: why it is down when it is.
    QString linkReason;
    SftpFailure linkFailure = SftpFailure::Other;
    // The failure of the operation under way, whether or not it concerned the connection.
    QString callReason;
    SftpFailure callFailure = SftpFailure::Other;
    // Bytes of the last upload the server confirmed.
    qint64 uploaded = 0;
    QStringList log;
    // Why the server was refused for the rest of this connection; empty while it is not.
    QString refusedServer;
    // Attributes read since the session started, by path (a missing file is a null
    // entry). The first question about a path lists its whole folder once: one listing
    // answers for every file of the folder, instead of a round trip per file. A "dirty"
    // path is asked about on its own: one this client changed, and one whose listing
    // entry lacked its size or times (some servers leave them out), which is not missing.
    QHash<QString, std::optional<LIBSSH2_SFTP_ATTRIBUTES>> attributes;
    QSet<QString> listedFolders;
    QSet<QString> dirty;

    void forget(const QString& path)
    {
        attributes.remove(path);
        dirty.insert(path);
    }

    void clearAttributes()
    {
        attributes.clear();
        listedFolders.clear();
        dirty.clear();
    }

    void note(const QString& line)
    {
        log.append(
            QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) +
            QStringLiteral("  ") + line);
    }

    bool succeeded(const QString& what)
    {
        note(what + QStringLiteral(": ok"));
        return true;
    }

    // Records a failure that this client found itself (no library error behind it): as the
    // operation's, and with `setError` also as the connection's (what sftpLink reports
    // once the connection is down). A question whose "no" is an answer leaves the
    // connection's failure as it was.
    bool failed(const QString& what, const QString& reason, bool setError = true,
                SftpFailure kind = SftpFailure::Other)
    {
        note(what + QStringLiteral(": CHYBA: ") + reason);
        callReason = what + QStringLiteral(": ") + reason;
        callFailure = kind;
        if (setError) {
            linkReason = what + QStringLiteral(": ") + reason;
            linkFailure = kind;
        }
        return false;
    }

    bool stopRequested() const { return stopSet(settings); }

    // The result of an operation that returned `ok`: a failure recorded itself before.
    SftpResult result(bool ok) const
    {
        return ok ? SftpResult() : SftpResult::failed(callFailure, callReason);
    }
    template <class T> SftpValue<T> failedValue() const
    {
        return SftpValue<T>::failed(callFailure, callReason);
    }

    // Records that the stop ended `what`.
    bool stoppedAt(const QString& what)
    {
        return failed(what, kStoppedReason, true, SftpFailure::Stopped);
    }

    // Records a failure reported by libssh2. A failure that is not an SFTP status from
    // the server leaves the transport in an unknown state (time-out, broken link), so
    // the session is thrown away and later operations fail at once; that is always
    // recorded as the connection's failure (also for a question whose "no" would not
    // be), so that what the lost connection is blamed on names what happened. The stop
    // (kStoppedCall) ends the operation and the session.
    bool failedCall(const QString& what, int rc, bool setError = true)
    {
        if (rc == kStoppedCall) {
            stoppedAt(what);
            throwAway();
            return false;
        }
        QString reason;
        SftpFailure kind = SftpFailure::Connection;
        if (rc == LIBSSH2_ERROR_SFTP_PROTOCOL && sftp) {
            const unsigned long status = libssh2_sftp_last_error(sftp);
            reason = QStringLiteral("%1 (SFTP %2)").arg(sftpStatusReason(status)).arg(status);
            kind = status == LIBSSH2_FX_NO_SUCH_FILE || status == LIBSSH2_FX_NO_SUCH_PATH
                       ? SftpFailure::NoSuchPath
                       : SftpFailure::Other;
        } else {
            char* message = nullptr;
            if (session)
                libssh2_session_last_error(session, &message, nullptr, 0);
            reason = QStringLiteral("%1 (libssh2 %2)").arg(libraryReason(rc, message)).arg(rc);
            if (rc == LIBSSH2_ERROR_TIMEOUT)
                reason = QStringLiteral("server neodpověděl včas - ") + reason;
        }
        failed(what, reason, setError || rc != LIBSSH2_ERROR_SFTP_PROTOCOL, kind);
        if (rc != LIBSSH2_ERROR_SFTP_PROTOCOL)
            throwAway();
        return false;
    }

    // Waits until the socket can serve what the session waits for, `ms` at most.
    void waitForSocket(int ms) const
    {
        const int directions = libssh2_session_block_directions(session);
        short events = 0;
        if (directions & LIBSSH2_SESSION_BLOCK_INBOUND)
            events |= POLLIN;
        if (directions & LIBSSH2_SESSION_BLOCK_OUTBOUND)
            events |= POLLOUT;
        pollfd pfd{socket, events, 0};
        ::poll(&pfd, 1, events == 0 ? 0 : ms);
    }

    // The session answers EAGAIN instead of waiting while this lives: the client waits
    // itself, in slices, so that it sees the stop flag and keeps its own time-outs.
    struct NonBlocking {
        LIBSSH2_SESSION* session;
        explicit NonBlocking(LIBSSH2_SESSION* s) : session(s)
        {
            libssh2_session_set_blocking(s, 0);
        }
        ~NonBlocking()
        {
            if (session)
                libssh2_session_set_blocking(session, 1);
        }
        NonBlocking(const NonBlocking&) = delete;
        NonBlocking& operator=(const NonBlocking&) = delete;
    };

    Clock::time_point idleDeadline() const
    {
        return settings.idleTimeoutMs > 0
                   ? Clock::now() + std::chrono::milliseconds(settings.idleTimeoutMs)
                   : Clock::time_point::max();
    }

    // Calls `call` (a libssh2 call on the non-blocking session) until it answers anything
    // but EAGAIN: LIBSSH2_ERROR_TIMEOUT once `deadline` has passed, kStoppedCall when
    // `stoppable` and the stop flag is set — at once, or when the call has not been
    // answered within `stopGraceMs` after the stop was seen.
    template <typename Call>
    int drive(Call call, bool stoppable, Clock::time_point deadline, int stopGraceMs = 0)
    {
        bool stopping = false;
        while (true) {
            const int rc = call();
            if (rc != LIBSSH2_ERROR_EAGAIN)
                return rc;
            if (stoppable && !stopping && stopRequested()) {
                if (stopGraceMs <= 0)
                    return kStoppedCall;
                stopping = true;
                deadline =
                    std::min(deadline, Clock::now() + std::chrono::milliseconds(stopGraceMs));
            }
            const int left =
                deadline == Clock::time_point::max() ? kWaitSliceMs : millisecondsLeft(deadline);
            if (left == 0)
                return stopping ? kStoppedCall : LIBSSH2_ERROR_TIMEOUT;
            waitForSocket(std::min(left, kWaitSliceMs));
        }
    }

    // One operation of an established session (a request and its answer, or a few):
    // bounded by the idle time-out and by `deadline`, and given kStopDrainMs after a stop.
    template <typename Call>
    int operation(Call call, Clock::time_point deadline = Clock::time_point::max())
    {
        const NonBlocking nonBlocking(session);
        return drive(call, true, std::min(idleDeadline(), deadline), kStopDrainMs);
    }

    // Opens a remote file or folder as an operation; null and the code in `rc` when it
    // cannot be opened.
    LIBSSH2_SFTP_HANDLE* open(const QByteArray& path, unsigned long flags, long mode, int type,
                              int& rc, Clock::time_point deadline = Clock::time_point::max())
    {
        LIBSSH2_SFTP_HANDLE* handle = nullptr;
        rc = operation(
            [&] {
                handle =
                    libssh2_sftp_open_ex(sftp, path.constData(),
                                         static_cast<unsigned int>(path.size()), flags, mode, type);
                return handle ? 0 : libssh2_session_last_errno(session);
            },
            deadline);
        if (handle)
            rc = 0;
        else if (rc == 0)
            rc = libssh2_session_last_errno(session);
        return handle;
    }

    // Closes a handle as an operation (a file's or a folder's: both are closed alike).
    int closeHandle(LIBSSH2_SFTP_HANDLE* handle)
    {
        return operation([handle] { return libssh2_sftp_close_handle(handle); });
    }

    // Refuses the server for the rest of this client's life: the session goes, later
    // operations and connections to it fail with `reason`.
    bool refuseServer(const QString& what, const QString& reason)
    {
        refusedServer = reason;
        failed(what, reason, true, SftpFailure::ServerRefused);
        throwAway();
        return false;
    }

    // A step of the connection (handshake, login, start of SFTP), given up at a stop.
    template <typename Call>
    int connectionStep(Call call, Clock::time_point deadline = Clock::time_point::max())
    {
        const NonBlocking nonBlocking(session);
        return drive(call, true, std::min(deadline, idleDeadline()));
    }

    bool ready(const QString& what, bool setError = true)
    {
        if (sftp)
            return true;
        // A server that answered beyond every bound is not asked again: each later
        // operation fails with that reason.
        return failed(what,
                      refusedServer.isEmpty() ? QStringLiteral("není spojení se serverem")
                                              : refusedServer,
                      setError, SftpFailure::Connection);
    }

    void throwAway()
    {
        if (socket >= 0)
            ::shutdown(socket, SHUT_RDWR);
        if (sftp)
            libssh2_sftp_shutdown(sftp);
        sftp = nullptr;
        if (session)
            libssh2_session_free(session);
        session = nullptr;
        if (socket >= 0)
            ::close(socket);
        socket = -1;
        clearAttributes();
    }

    void close()
    {
        if (sftp)
            libssh2_sftp_shutdown(sftp);
        sftp = nullptr;
        if (session) {
            libssh2_session_disconnect(session, "Clipvane: hotovo");
            libssh2_session_free(session);
        }
        session = nullptr;
        if (socket >= 0)
            ::close(socket);
        socket = -1;
        clearAttributes();
    }

    bool checkHostKey()
    {
        const QString what = QStringLiteral("host key %1:%2").arg(host).arg(port);
        size_t keyLength = 0;
        int keyType = 0;
        const char* key = libssh2_session_hostkey(session, &keyLength, &keyType);
        if (!key)
            return failed(what, QStringLiteral("server neposlal svůj klíč"));
        const std::lock_guard lock(knownHostsMutex());
        LIBSSH2_KNOWNHOSTS* known = libssh2_knownhost_init(session);
        if (!known)
            return failed(what, QStringLiteral("seznam známých serverů nelze založit"));
        const QByteArray path = QFile::encodeName(settings.knownHostsPath);
        // A file that cannot be read completely would hide recorded keys, and rewriting
        // it would lose them: refuse instead of trusting the server as new.
        if (QFileInfo::exists(settings.knownHostsPath) &&
            libssh2_knownhost_readfile(known, path.constData(), LIBSSH2_KNOWNHOST_FILE_OPENSSH) <
                0) {
            libssh2_knownhost_free(known);
            return failed(what, QStringLiteral("seznam známých serverů %1 nelze přečíst - "
                                               "spojení odmítnuto")
                                    .arg(settings.knownHostsPath));
        }
        const int typeMask =
            LIBSSH2_KNOWNHOST_TYPE_PLAIN | LIBSSH2_KNOWNHOST_KEYENC_RAW | knownHostKeyType(keyType);
        const QByteArray hostBytes = host.toUtf8();
        libssh2_knownhost* entry = nullptr;
        int check = libssh2_knownhost_checkp(known, hostBytes.constData(), static_cast<int>(port),
                                             key, keyLength, typeMask, &entry);
        if (check == LIBSSH2_KNOWNHOST_CHECK_NOTFOUND) {
            // Recorded under another key type: the server now shows a different key.
            // Without key-type bits every recorded key of the host is compared.
            const int anyType = LIBSSH2_KNOWNHOST_TYPE_PLAIN | LIBSSH2_KNOWNHOST_KEYENC_RAW;
            if (libssh2_knownhost_checkp(known, hostBytes.constData(), static_cast<int>(port), key,
                                         keyLength, anyType,
                                         &entry) == LIBSSH2_KNOWNHOST_CHECK_MISMATCH)
                check = LIBSSH2_KNOWNHOST_CHECK_MISMATCH;
        }
        bool accepted = false;
        if (check == LIBSSH2_KNOWNHOST_CHECK_MATCH) {
            accepted = succeeded(what + QStringLiteral(" (známý)"));
        } else if (check == LIBSSH2_KNOWNHOST_CHECK_MISMATCH) {
            failed(what,
                   QStringLiteral("klíč serveru se změnil - spojení odmítnuto "
                                  "(neshoduje se se záznamem v %1)")
                       .arg(settings.knownHostsPath),
                   true, SftpFailure::HostKeyChanged);
        } else if (check == LIBSSH2_KNOWNHOST_CHECK_NOTFOUND && !settings.recordNewHostKeys) {
            failed(what, QStringLiteral("server zatím není mezi známými servery (%1) - "
                                        "připojte se k němu nejprve jednou běžným odesláním")
                             .arg(settings.knownHostsPath));
        } else if (check == LIBSSH2_KNOWNHOST_CHECK_NOTFOUND) {
            // Trust on first use: remember the key; later connections must show it.
            const QByteArray name =
                port == 22 ? hostBytes : QStringLiteral("[%1]:%2").arg(host).arg(port).toUtf8();
            const int added = libssh2_knownhost_addc(known, name.constData(), nullptr, key,
                                                     keyLength, nullptr, 0, typeMask, nullptr);
            QDir().mkpath(QFileInfo(settings.knownHostsPath).path());
            if (added == 0 && writeKnownHosts(known, settings.knownHostsPath))
                accepted = succeeded(what + QStringLiteral(" (nový, uložen)"));
            else
                failed(
                    what,
                    QStringLiteral("klíč serveru nelze uložit do %1").arg(settings.knownHostsPath));
        } else {
            failed(what, QStringLiteral("klíč serveru nelze ověřit"));
        }
        libssh2_knownhost_free(known);
        return accepted;
    }

    // Lists `folder` into the attribute cache (the server gives the attributes of each
    // entry itself, links not followed). False when it cannot be listed. A listing beyond
    // a bound (too many entries or bytes, too long, an entry the library cannot read)
    // refuses the server; a stop breaks the listing off (the session goes with it).
    // With `listed`, each entry is also given there.
    bool listFolder(const QString& folder, QList<RemoteListedEntry>* listed = nullptr)
    {
        const QString what = QStringLiteral("readdir %1").arg(folder);
        const Clock::time_point listingDeadline =
            settings.mostListingMs > 0
                ? Clock::now() + std::chrono::milliseconds(settings.mostListingMs)
                : Clock::time_point::max();
        const auto notAPanel = [&](const QString& why) {
            return refuseServer(what, QStringLiteral("výpis složky %1 %2 - server neodpovídá jako "
                                                     "panel, spojení bylo ukončeno")
                                          .arg(folder, why));
        };
        const auto tooLong = [&] {
            return notAPanel(QStringLiteral("trval déle než %1 s (server posílá položky příliš "
                                            "pomalu)")
                                 .arg(settings.mostListingMs / 1000.0));
        };
        // A failure of the listing itself: past its time bound, an answer the library
        // cannot take (it would be the same on every attempt), or any other.
        const auto listingFailed = [&](int rc) {
            // (The wait ends on the last whole millisecond before its deadline.)
            if (rc == LIBSSH2_ERROR_TIMEOUT &&
                Clock::now() + std::chrono::milliseconds(1) >= listingDeadline)
                return tooLong();
            if (rc == LIBSSH2_ERROR_CHANNEL_PACKET_EXCEEDED ||
                rc == LIBSSH2_ERROR_BUFFER_TOO_SMALL) {
                char* message = nullptr;
                libssh2_session_last_error(session, &message, nullptr, 0);
                return notAPanel(QStringLiteral("nelze přečíst: %1 (libssh2 %2)")
                                     .arg(libraryReason(rc, message))
                                     .arg(rc));
            }
            return failedCall(what, rc, false);
        };
        const QByteArray path = folder.toUtf8();
        int rc = 0;
        LIBSSH2_SFTP_HANDLE* handle = open(path, 0, 0, LIBSSH2_SFTP_OPENDIR, rc, listingDeadline);
        if (!handle)
            return listingFailed(rc);
        int entries = 0;
        qint64 nameBytes = 0;
        // A name may be as long as an SFTP packet: a smaller buffer would take a long
        // name for a broken connection.
        std::vector<char> name(kMostNameBytes);
        while (true) {
            if (entries >= settings.mostListedEntries || nameBytes > kMostListedBytes) {
                // An endless or absurd listing: the server is not trusted any further.
                closeHandle(handle);
                return notAPanel(QStringLiteral("má více než %1 položek nebo %2 MB")
                                     .arg(settings.mostListedEntries)
                                     .arg(kMostListedBytes / (1024 * 1024)));
            }
            LIBSSH2_SFTP_ATTRIBUTES attrs{};
            rc = operation(
                [&] {
                    return libssh2_sftp_readdir_ex(handle, name.data(), name.size(), nullptr, 0,
                                                   &attrs);
                },
                listingDeadline);
            if (rc == 0)
                break;
            if (rc < 0) {
                if (rc == LIBSSH2_ERROR_SFTP_PROTOCOL)
                    closeHandle(handle);
                return listingFailed(rc);
            }
            nameBytes += rc;
            const QString entry = QString::fromUtf8(name.data(), rc);
            if (entry == QLatin1String(".") || entry == QLatin1String(".."))
                continue;
            const QString entryPath =
                folder == QLatin1String("/") ? u'/' + entry : folder + u'/' + entry;
            const unsigned long complete = LIBSSH2_SFTP_ATTR_SIZE | LIBSSH2_SFTP_ATTR_ACMODTIME;
            if ((attrs.flags & complete) != complete)
                dirty.insert(entryPath);
            else if (!dirty.contains(entryPath))
                attributes.insert(entryPath, attrs);
            if (listed)
                listed->append({entry, remoteEntryOf(attrs)});
            ++entries;
        }
        closeHandle(handle);
        note(QStringLiteral("%1: ok, %2 položek").arg(what).arg(entries));
        return true;
    }

    // lstat through the attribute cache.
    std::optional<LIBSSH2_SFTP_ATTRIBUTES> lstat(const QString& remotePath)
    {
        const auto cached = attributes.constFind(remotePath);
        if (cached != attributes.constEnd())
            return *cached;
        const qsizetype slash = remotePath.lastIndexOf(u'/');
        if (slash >= 0 && sftp && !dirty.contains(remotePath)) {
            const QString folder = slash == 0 ? QStringLiteral("/") : remotePath.left(slash);
            if (!listedFolders.contains(folder) && listFolder(folder))
                listedFolders.insert(folder);
            // Listed: there, or not there, unless the entry has to be asked about.
            if (listedFolders.contains(folder) && !dirty.contains(remotePath))
                return attributes.value(remotePath);
        }
        const QString what = QStringLiteral("lstat %1").arg(remotePath);
        if (!ready(what, false))
            return std::nullopt;
        const QByteArray path = remotePath.toUtf8();
        LIBSSH2_SFTP_ATTRIBUTES attrs{};
        const int rc = operation([&] {
            return libssh2_sftp_stat_ex(sftp, path.constData(),
                                        static_cast<unsigned int>(path.size()), LIBSSH2_SFTP_LSTAT,
                                        &attrs);
        });
        if (rc != 0) {
            failedCall(what, rc, false);
            if (rc != LIBSSH2_ERROR_SFTP_PROTOCOL)
                return std::nullopt; // the session is gone; nothing to remember
            attributes.insert(remotePath, std::nullopt);
            return std::nullopt;
        }
        note(QStringLiteral("%1: ok, %2 B, mtime %3")
                 .arg(what)
                 .arg(attrs.flags & LIBSSH2_SFTP_ATTR_SIZE ? qint64(attrs.filesize) : -1)
                 .arg(attrs.flags & LIBSSH2_SFTP_ATTR_ACMODTIME ? qint64(attrs.mtime) : -1));
        attributes.insert(remotePath, attrs);
        return attrs;
    }

    // Opens an SFTP channel of the client's own beside the library's, on the non-blocking
    // session: its requests and answers are the client's to speak, so that many can be in
    // flight at once. Null with the code in `rc` when it cannot be opened;
    // channelRefused(rc) when the server refuses another channel (a limit of channels per
    // connection).
    LIBSSH2_CHANNEL* openOwnChannel(int& rc)
    {
        LIBSSH2_CHANNEL* channel = nullptr;
        rc = drive(
            [&] {
                channel = libssh2_channel_open_session(session);
                return channel ? 0 : libssh2_session_last_errno(session);
            },
            true, idleDeadline(), kStopDrainMs);
        if (!channel && rc == 0)
            rc = libssh2_session_last_errno(session);
        if (channel) {
            rc = drive(
                [&] { return libssh2_channel_process_startup(channel, "subsystem", 9, "sftp", 4); },
                true, idleDeadline(), kStopDrainMs);
            if (rc != 0) {
                // Any other failure leaves the session to be thrown away, the channel
                // with it.
                if (channelRefused(rc))
                    closeOwnChannel(channel);
                channel = nullptr;
            }
        }
        return channel;
    }

    static bool channelRefused(int rc)
    {
        return rc == LIBSSH2_ERROR_CHANNEL_FAILURE || rc == LIBSSH2_ERROR_CHANNEL_REQUEST_DENIED;
    }

    void closeOwnChannel(LIBSSH2_CHANNEL* channel)
    {
        drive([&] { return libssh2_channel_close(channel); }, false, idleDeadline());
        drive([&] { return libssh2_channel_free(channel); }, false, idleDeadline());
    }

    // Lists folders over a channel of the client's own, many at once: a level of a walk
    // costs a few round trips instead of a few per folder. Each listing is bounded as
    // listFolder bounds one (entries, bytes of names, and the time of the whole call); a
    // server beyond a bound is refused. Nothing when the server refuses such a channel.
    std::optional<QList<SftpValue<QList<RemoteListedEntry>>>>
    listPipelined(const QStringList& folders)
    {
        using Listing = SftpValue<QList<RemoteListedEntry>>;
        const QString what = QStringLiteral("readdir %1 složek").arg(folders.size());
        const NonBlocking nonBlocking(session);
        int rc = 0;
        LIBSSH2_CHANNEL* channel = openOwnChannel(rc);
        if (!channel && channelRefused(rc)) {
            note(what + QStringLiteral(": server nepovolil další kanál, po jedné"));
            return std::nullopt;
        }
        QList<Listing> results(folders.size(), Listing::failed(SftpFailure::Other, QString()));
        const auto failRest = [&](const QList<bool>& finished) {
            for (qsizetype i = 0; i < results.size(); ++i) {
                if (!finished[i])
                    results[i] = Listing::failed(callFailure, callReason);
            }
        };
        QList<bool> finished(folders.size(), false);
        if (!channel) {
            failedCall(what, rc);
            failRest(finished);
            return results;
        }
        enum class Step { Open, Read, Close };
        struct Asked {
            qsizetype folder;
            Step step;
        };
        QHash<quint32, Asked> asked;
        QList<QByteArray> handles(folders.size());
        QList<QList<RemoteListedEntry>> entries(folders.size());
        QList<qint64> nameBytes(folders.size(), 0);
        quint32 nextId = 0;
        QByteArray out;
        appendU32(out, 5);
        out.append(kFxpInit);
        appendU32(out, 3);
        const auto ask = [&](char type, qsizetype folder, Step step, const QByteArray& text) {
            asked.insert(nextId, {folder, step});
            out.append(requestPacket(type, nextId++, text));
        };
        QByteArray in;
        std::vector<char> buffer(64 * 1024);
        bool versionSeen = false;
        qsizetype next = 0;
        qsizetype done = 0;
        int open = 0;
        const Clock::time_point listingDeadline =
            settings.mostListingMs > 0
                ? Clock::now() + std::chrono::milliseconds(settings.mostListingMs)
                : Clock::time_point::max();
        Clock::time_point deadline = std::min(idleDeadline(), listingDeadline);
        QString refusal; // why the server is refused
        rc = 0;
        while (done < folders.size() || !asked.isEmpty()) {
            if (stopRequested()) {
                rc = kStoppedCall;
                break;
            }
            while (versionSeen && next < folders.size() && open < kMostFoldersInFlight) {
                ask(kFxpOpendir, next, Step::Open, folders[next].toUtf8());
                ++next;
                ++open;
            }
            bool progressed = false;
            rc = exchangeOnChannel(channel, out, in, buffer, progressed);
            if (rc != 0)
                break;
            while (rc == 0 && refusal.isEmpty() && in.size() >= 4) {
                const quint32 length = readU32(in.constData());
                if (length < 5 || length > kMostListingAnswerBytes) {
                    rc = LIBSSH2_ERROR_PROTO;
                    break;
                }
                if (in.size() < 4 + qsizetype(length))
                    break;
                AnswerReader answer{in.constData() + 5, qsizetype(length) - 1};
                const char type = in[4];
                if (!versionSeen) {
                    if (type != kFxpVersion)
                        rc = LIBSSH2_ERROR_PROTO;
                    versionSeen = true;
                    in.remove(0, 4 + qsizetype(length));
                    continue;
                }
                const quint32 id = answer.u32();
                const auto found = asked.constFind(id);
                if (!answer.ok || found == asked.constEnd()) {
                    rc = LIBSSH2_ERROR_PROTO;
                    break;
                }
                const Asked request = *found;
                asked.erase(found);
                const qsizetype i = request.folder;
                // A folder is done: its listing, or why it cannot be listed.
                const auto finish = [&](std::optional<quint32> status) {
                    if (status) {
                        const QString reason = QStringLiteral("readdir %1: %2 (SFTP %3)")
                                                   .arg(folders[i], sftpStatusReason(*status))
                                                   .arg(*status);
                        note(QStringLiteral("readdir %1: CHYBA: %2 (SFTP %3)")
                                 .arg(folders[i], sftpStatusReason(*status))
                                 .arg(*status));
                        results[i] = Listing::failed(*status == LIBSSH2_FX_NO_SUCH_FILE ||
                                                             *status == LIBSSH2_FX_NO_SUCH_PATH
                                                         ? SftpFailure::NoSuchPath
                                                         : SftpFailure::Other,
                                                     reason);
                    } else {
                        note(QStringLiteral("readdir %1: ok, %2 položek")
                                 .arg(folders[i])
                                 .arg(entries[i].size()));
                        results[i] = Listing(std::move(entries[i]));
                    }
                    finished[i] = true;
                    ++done;
                    --open;
                    if (!handles[i].isEmpty())
                        ask(kFxpClose, i, Step::Close, handles[i]);
                };
                if (request.step == Step::Close) {
                    // Its answer says nothing the listing needs.
                } else if (type == kFxpStatus) {
                    const quint32 status = answer.u32();
                    finish(request.step == Step::Read && status == LIBSSH2_FX_EOF
                               ? std::nullopt
                               : std::optional<quint32>(status));
                } else if (request.step == Step::Open && type == kFxpHandle) {
                    handles[i] = answer.string();
                    ask(kFxpReaddir, i, Step::Read, handles[i]);
                } else if (request.step == Step::Read && type == kFxpName) {
                    const quint32 count = answer.u32();
                    for (quint32 k = 0; k < count && answer.ok; ++k) {
                        const QByteArray name = answer.string();
                        answer.string(); // the long name, for people
                        const LIBSSH2_SFTP_ATTRIBUTES attrs = answer.attributes();
                        nameBytes[i] += name.size();
                        if (name == "." || name == "..")
                            continue;
                        entries[i].append({QString::fromUtf8(name), remoteEntryOf(attrs)});
                    }
                    if (entries[i].size() > settings.mostListedEntries ||
                        nameBytes[i] > kMostListedBytes) {
                        refusal =
                            QStringLiteral("výpis složky %1 má více než %2 položek nebo %3 MB "
                                           "- server neodpovídá jako panel, spojení bylo "
                                           "ukončeno")
                                .arg(folders[i])
                                .arg(settings.mostListedEntries)
                                .arg(kMostListedBytes / (1024 * 1024));
                        break;
                    }
                    ask(kFxpReaddir, i, Step::Read, handles[i]);
                } else {
                    answer.ok = false;
                }
                if (!answer.ok) {
                    rc = LIBSSH2_ERROR_PROTO;
                    break;
                }
                in.remove(0, 4 + qsizetype(length));
            }
            if (rc != 0 || !refusal.isEmpty())
                break;
            if (progressed) {
                deadline = std::min(idleDeadline(), listingDeadline);
                continue;
            }
            if (millisecondsLeft(deadline) == 0) {
                if (Clock::now() + std::chrono::milliseconds(1) >= listingDeadline)
                    refusal = QStringLiteral("výpis složek trval déle než %1 s (server posílá "
                                             "položky příliš pomalu) - server neodpovídá jako "
                                             "panel, spojení bylo ukončeno")
                                  .arg(settings.mostListingMs / 1000.0);
                else
                    rc = LIBSSH2_ERROR_TIMEOUT;
                break;
            }
            waitForSocket(std::min(millisecondsLeft(deadline), kWaitSliceMs));
        }
        if (!refusal.isEmpty()) {
            refuseServer(what, refusal);
            failRest(finished);
            return results;
        }
        if (rc == 0) {
            closeOwnChannel(channel);
            return results;
        }
        if (rc == kStoppedCall) {
            stoppedAt(what);
            throwAway();
            failRest(finished);
            return results;
        }
        failedCall(what, rc);
        failRest(finished);
        throwAway();
        return results;
    }

    // Removes files over a channel of their own, many requests in flight. Nothing when
    // the server refuses such a channel (a limit of channels per connection): the caller
    // then removes them one after the other.
    std::optional<QList<SftpResult>> removePipelined(const QStringList& paths)
    {
        const QString what = QStringLiteral("remove %1 souborů").arg(paths.size());
        const NonBlocking nonBlocking(session);
        int rc = 0;
        LIBSSH2_CHANNEL* channel = openOwnChannel(rc);
        const auto dropChannel = [&] { closeOwnChannel(channel); };
        if (!channel && channelRefused(rc)) {
            note(what + QStringLiteral(": server nepovolil další kanál, po jednom"));
            return std::nullopt;
        }
        QList<SftpResult> results(paths.size());
        const auto failAll = [&](qsizetype from, const QString& reason, SftpFailure kind) {
            for (qsizetype i = from; i < results.size(); ++i)
                results[i] = SftpResult::failed(kind, reason);
        };
        if (rc != 0) {
            failedCall(what, rc);
            failAll(0, callReason, callFailure);
            return results;
        }

        QList<bool> answered(paths.size(), false);
        QByteArray out;
        appendU32(out, 5);
        out.append(kFxpInit);
        appendU32(out, 3);
        QByteArray in;
        std::vector<char> buffer(32 * 1024);
        bool versionSeen = false;
        qsizetype next = 0;
        qsizetype done = 0;
        int inFlight = 0;
        bool stopping = false;
        Clock::time_point deadline = idleDeadline();
        rc = 0;
        while (done < paths.size()) {
            if (!stopping && stopRequested()) {
                stopping = true;
                deadline =
                    std::min(deadline, Clock::now() + std::chrono::milliseconds(kStopDrainMs));
            }
            while (versionSeen && !stopping && next < paths.size() &&
                   inFlight < kMostRemovalsInFlight) {
                out.append(removalPacket(static_cast<quint32>(next), paths[next].toUtf8()));
                ++next;
                ++inFlight;
            }
            if (stopping && inFlight == 0)
                break;
            bool progressed = false;
            rc = exchangeOnChannel(channel, out, in, buffer, progressed);
            if (rc != 0)
                break;
            // Whole answers: the server's version first, then one status per removal.
            while (rc == 0 && in.size() >= 4) {
                const quint32 length = readU32(in.constData());
                if (length < 5 || length > kMostRemovalAnswerBytes) {
                    rc = LIBSSH2_ERROR_PROTO;
                    break;
                }
                if (in.size() < 4 + qsizetype(length))
                    break;
                const char type = in[4];
                if (!versionSeen) {
                    if (type != kFxpVersion)
                        rc = LIBSSH2_ERROR_PROTO;
                    versionSeen = true;
                } else if (type == kFxpStatus && length >= 13) {
                    const quint32 id = readU32(in.constData() + 5);
                    const quint32 status = readU32(in.constData() + 9);
                    if (id >= quint32(next) || answered[id]) {
                        rc = LIBSSH2_ERROR_PROTO;
                        break;
                    }
                    answered[id] = true;
                    ++done;
                    --inFlight;
                    if (status != LIBSSH2_FX_OK) {
                        const QString reason = QStringLiteral("remove %1: %2 (SFTP %3)")
                                                   .arg(paths[id], sftpStatusReason(status))
                                                   .arg(status);
                        note(QStringLiteral("remove %1: CHYBA: %2 (SFTP %3)")
                                 .arg(paths[id], sftpStatusReason(status))
                                 .arg(status));
                        results[id] = SftpResult::failed(status == LIBSSH2_FX_NO_SUCH_FILE ||
                                                                 status == LIBSSH2_FX_NO_SUCH_PATH
                                                             ? SftpFailure::NoSuchPath
                                                             : SftpFailure::Other,
                                                         reason);
                    }
                } else {
                    rc = LIBSSH2_ERROR_PROTO;
                }
                in.remove(0, 4 + qsizetype(length));
            }
            if (rc != 0)
                break;
            if (progressed) {
                if (!stopping)
                    deadline = idleDeadline();
                continue;
            }
            const int left =
                deadline == Clock::time_point::max() ? kWaitSliceMs : millisecondsLeft(deadline);
            if (left == 0) {
                rc = stopping ? kStoppedCall : LIBSSH2_ERROR_TIMEOUT;
                break;
            }
            waitForSocket(std::min(left, kWaitSliceMs));
        }
        const auto failUnanswered = [&](const QString& reason, SftpFailure kind) {
            for (qsizetype i = 0; i < paths.size(); ++i) {
                if (!answered[i])
                    results[i] = SftpResult::failed(kind, reason);
            }
        };
        if (rc == 0 && !stopping) {
            dropChannel();
            note(QStringLiteral("%1: ok").arg(what));
            return results;
        }
        if (rc == 0 || rc == kStoppedCall) {
            // What was not sent (or not answered) before the stop is not removed.
            stoppedAt(what);
            failUnanswered(callReason, SftpFailure::Stopped);
            throwAway();
            return results;
        }
        failedCall(what, rc == LIBSSH2_ERROR_SFTP_PROTOCOL ? LIBSSH2_ERROR_PROTO : rc);
        failUnanswered(callReason, callFailure);
        throwAway();
        return results;
    }

    // The whole file into a created or truncated remote file (`length` -1), or `length`
    // bytes from `offset` on into the same place of an existing one.
    bool upload(const QString& remotePath, const QString& localPath, qint64 offset = 0,
                qint64 length = -1, bool create = true)
    {
        const bool whole = length < 0;
        const QString what = whole ? QStringLiteral("upload %1 -> %2").arg(localPath, remotePath)
                                   : QStringLiteral("upload %1 [%2, +%3] -> %4")
                                         .arg(localPath)
                                         .arg(offset)
                                         .arg(length)
                                         .arg(remotePath);
        forget(remotePath);
        uploaded = 0;
        if (!ready(what))
            return false;
        QFile local(localPath);
        errno = 0;
        if (!local.open(QIODevice::ReadOnly) || (offset > 0 && !local.seek(offset)))
            return failed(
                what,
                QStringLiteral("místní soubor nelze otevřít: %1").arg(fileReason(local, errno)));
        const QByteArray path = remotePath.toUtf8();
        const unsigned long flags =
            create ? LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT | LIBSSH2_FXF_TRUNC : LIBSSH2_FXF_WRITE;
        int opened = 0;
        LIBSSH2_SFTP_HANDLE* handle = open(path, flags,
                                           LIBSSH2_SFTP_S_IRUSR | LIBSSH2_SFTP_S_IWUSR |
                                               LIBSSH2_SFTP_S_IRGRP | LIBSSH2_SFTP_S_IROTH,
                                           LIBSSH2_SFTP_OPENFILE, opened);
        if (!handle)
            return failedCall(what, opened);
        if (offset > 0)
            libssh2_sftp_seek64(handle, static_cast<libssh2_uint64_t>(offset));
        qint64 left = whole ? std::numeric_limits<qint64>::max() : length;

        // `buffer` holds the bytes not yet acknowledged, from `start` on. libssh2 wants
        // them passed again, unchanged, on the next call; new file data goes after them.
        // libssh2 takes every byte it is passed into packets at once: `queued` of them,
        // from `start` on, are in its hands.
        std::vector<char> buffer(static_cast<size_t>(kUploadWindow));
        qsizetype start = 0;
        qsizetype end = 0;
        qsizetype queued = 0;
        // With a rate limit, libssh2 is passed only the bytes up to `allowed`: those it
        // holds already and those the limit has let through since.
        RateLimit* const limit = settings.rateLimit.get();
        qsizetype allowed = 0;
        qsizetype inFlight = kFirstInFlight;
        Clock::time_point sampledAt = Clock::now();
        qint64 sampledSent = 0;
        bool atEnd = false;
        qint64 sent = 0;
        // The server may keep silent for the idle time-out between two acknowledgements;
        // after a stop it has kStopDrainMs for those in flight.
        Clock::time_point deadline = idleDeadline();
        bool stopping = false;
        int rc = 0;
        int readError = 0;
        unsigned long writeStatus = LIBSSH2_FX_OK; // the server's answer to a refused write
        {
            const NonBlocking nonBlocking(session);
            while (true) {
                if (!stopping && stopRequested()) {
                    // No more of the file: what libssh2 holds is let through (passing it
                    // again adds nothing), so that the handle closes cleanly.
                    stopping = true;
                    atEnd = true;
                    end = start + queued;
                    deadline =
                        std::min(deadline, Clock::now() + std::chrono::milliseconds(kStopDrainMs));
                }
                if (!atEnd && kUploadWindow - (end - start) >= kUploadRefill) {
                    if (start > 0) {
                        std::memmove(buffer.data(), buffer.data() + start,
                                     static_cast<size_t>(end - start));
                        end -= start;
                        allowed = std::max<qsizetype>(0, allowed - start);
                        start = 0;
                    }
                    errno = 0;
                    const qint64 got = local.read(buffer.data() + end,
                                                  std::min<qint64>(kUploadWindow - end, left));
                    if (got < 0) {
                        readError = errno;
                        rc = kReadFailed;
                        break;
                    }
                    end += got;
                    left -= got;
                    atEnd = got == 0 || local.atEnd() || left == 0;
                }
                if (start == end)
                    break;
                // What libssh2 may hold: what it holds already, and more up to the bound
                // of what is in flight and what the rate limit lets through.
                const qsizetype cap = std::max(start + queued, std::min(end, start + inFlight));
                qsizetype passed = cap;
                if (limit) {
                    allowed = std::max(allowed, start + queued);
                    if (allowed < cap && !stopping)
                        allowed += limit->take(cap - allowed);
                    passed = std::min(allowed, cap);
                    if (passed == start) {
                        // Nothing in flight and the limit holds the rest back: the server
                        // owes nothing, so its silence does not count.
                        std::this_thread::sleep_for(std::chrono::milliseconds(
                            std::min(limit->waitMs(cap - start), kWaitSliceMs)));
                        deadline = idleDeadline();
                        continue;
                    }
                }
                const ssize_t written = libssh2_sftp_write(handle, buffer.data() + start,
                                                           static_cast<size_t>(passed - start));
                if (written == LIBSSH2_ERROR_EAGAIN) {
                    queued = passed - start;
                    const int wait = deadline == Clock::time_point::max()
                                         ? kWaitSliceMs
                                         : millisecondsLeft(deadline);
                    if (wait == 0) {
                        rc = stopping ? kStoppedCall : LIBSSH2_ERROR_TIMEOUT;
                        break;
                    }
                    // With a limit, not past the time it lets more through.
                    const int slice = limit && passed < cap
                                          ? std::min(kWaitSliceMs, limit->waitMs(cap - passed))
                                          : kWaitSliceMs;
                    waitForSocket(std::min(wait, slice));
                    continue;
                }
                if (written < 0) {
                    rc = static_cast<int>(written);
                    if (rc == LIBSSH2_ERROR_SFTP_PROTOCOL)
                        writeStatus = libssh2_sftp_last_error(sftp);
                    break;
                }
                start += written;
                sent += written;
                uploaded = sent;
                queued = passed - start;
                if (const auto now = Clock::now();
                    now - sampledAt >= std::chrono::milliseconds(kInFlightSampleMs)) {
                    const qint64 ms =
                        std::chrono::duration_cast<std::chrono::milliseconds>(now - sampledAt)
                            .count();
                    const qint64 perSecond = (sent - sampledSent) * 1000 / std::max<qint64>(1, ms);
                    inFlight = static_cast<qsizetype>(std::clamp<qint64>(
                        perSecond * kInFlightMs / 1000, kLeastInFlight, kUploadWindow));
                    sampledAt = now;
                    sampledSent = sent;
                }
                if (!stopping)
                    deadline = idleDeadline();
                if (settings.uploadProgress)
                    settings.uploadProgress(sent);
            }
            if (rc == 0)
                rc = drive([handle] { return libssh2_sftp_close_handle(handle); }, false, deadline);
            else if (rc == LIBSSH2_ERROR_SFTP_PROTOCOL || rc == kReadFailed)
                drive([handle] { return libssh2_sftp_close_handle(handle); }, false,
                      idleDeadline());
        }
        if (rc == kReadFailed)
            return failed(
                what,
                QStringLiteral("místní soubor nelze číst: %1").arg(fileReason(local, readError)));
        if (rc == LIBSSH2_ERROR_TIMEOUT && stopping)
            rc = kStoppedCall;
        if (rc == kStoppedCall) {
            // The server did not take what was in flight in time: the connection is of
            // no more use, and its remote file is closed as far as it got.
            stoppedAt(what);
            throwAway();
            return false;
        }
        if (rc == LIBSSH2_ERROR_SFTP_PROTOCOL && writeStatus == LIBSSH2_FX_FAILURE && !whole) {
            // A write at a chosen place refused with a plain failure: told apart, so that
            // the transfer can go on writing the file in order.
            return failed(
                what,
                QStringLiteral("%1 (SFTP %2)").arg(sftpStatusReason(writeStatus)).arg(writeStatus),
                true, SftpFailure::WriteRefused);
        }
        if (rc != 0)
            return failedCall(what, rc);
        if (stopping)
            return stoppedAt(what + QStringLiteral(" (%1 B)").arg(sent));
        return succeeded(what + QStringLiteral(" (%1 B)").arg(sent));
    }
};

Libssh2SftpClient::Libssh2SftpClient() : d(std::make_unique<Impl>())
{
    ensureLibrary();
}

Libssh2SftpClient::~Libssh2SftpClient()
{
    d->close();
}

void Libssh2SftpClient::configure(const SftpSettings& settings)
{
    d->settings = settings;
}

SftpResult Libssh2SftpClient::sftpConnect(const QString& host, quint32 port)
{
    // A new connection starts a new log; what failed before is in the previous one.
    d->close();
    d->log.clear();
    d->linkReason.clear();
    d->linkFailure = SftpFailure::Other;
    const QString what = QStringLiteral("connect %1:%2").arg(host).arg(port);
    // A server this client refused is not connected to again: it would answer the same.
    if (!d->refusedServer.isEmpty() && host == d->host && port == d->port)
        return d->result(d->failed(what, d->refusedServer, true, SftpFailure::ServerRefused));
    d->refusedServer.clear();
    d->host = host;
    d->port = port;
    // A port outside TCP's range would be connected modulo 65536 while the host key is
    // looked up under the number as written: refused instead.
    if (port < 1 || port > 65535)
        return d->result(d->failed(
            what, QStringLiteral("neplatné číslo portu %1 (platné je 1 až 65535)").arg(port)));
    QString reason;
    bool stopped = false;
    d->socket = connectSocket(host, port, d->settings, reason, stopped);
    if (d->socket < 0)
        return d->result(stopped ? d->stoppedAt(what)
                                 : d->failed(what, reason, true, SftpFailure::Connection));
    d->session = libssh2_session_init();
    if (!d->session) {
        d->close();
        return d->result(d->failed(what, QStringLiteral("relaci SSH nelze založit")));
    }
    // The wait for the server's first words counts towards its idle time-out.
    const Clock::time_point silentUntil = d->idleDeadline();
    const QByteArray banner = peekServerBanner(d->socket, d->settings);
    const char* macs = banner.contains("dropbear") ? kDropbearMacs : kMacs;
    const std::pair<int, const char*> methods[] = {{LIBSSH2_METHOD_CRYPT_CS, kCiphers},
                                                   {LIBSSH2_METHOD_CRYPT_SC, kCiphers},
                                                   {LIBSSH2_METHOD_MAC_CS, macs},
                                                   {LIBSSH2_METHOD_MAC_SC, macs}};
    for (const auto& [method, names] : methods) {
        if (libssh2_session_method_pref(d->session, method, names) != 0) {
            d->close();
            return d->result(d->failed(what, QStringLiteral("šifry SSH nelze nastavit")));
        }
    }
    libssh2_session_set_blocking(d->session, 1);
    libssh2_session_set_timeout(d->session, d->settings.idleTimeoutMs);
    // A server that takes the connection and then says nothing is given up after the idle
    // time-out, measured by the client (the handshake runs on a non-blocking session).
    const int rc = d->connectionStep(
        [this] { return libssh2_session_handshake(d->session, d->socket); }, silentUntil);
    if (rc == kStoppedCall) {
        d->stoppedAt(what);
        d->throwAway();
        return d->result(false);
    }
    if (rc != 0)
        return d->result(d->failedCall(
            what, rc == LIBSSH2_ERROR_SFTP_PROTOCOL ? LIBSSH2_ERROR_KEX_FAILURE : rc));
    if (!d->checkHostKey()) {
        d->throwAway();
        return d->result(false);
    }
    // What was agreed on, for the log: what the server is and what its link costs.
    const char* cipher = libssh2_session_methods(d->session, LIBSSH2_METHOD_CRYPT_CS);
    const char* mac = libssh2_session_methods(d->session, LIBSSH2_METHOD_MAC_CS);
    return d->result(d->succeeded(QStringLiteral("%1 (%2, %3, %4)")
                                      .arg(what, QString::fromLatin1(banner),
                                           QString::fromLatin1(cipher ? cipher : "?"),
                                           QString::fromLatin1(mac ? mac : "?"))));
}

SftpResult Libssh2SftpClient::sftpLogin(const QString& user, const QString& password)
{
    // The password never reaches the log or the error text.
    const QString what = QStringLiteral("login %1").arg(user);
    if (!d->session)
        return d->result(d->failed(what, QStringLiteral("není spojení se serverem"), true,
                                   SftpFailure::Connection));
    const QByteArray userBytes = user.toUtf8();
    const QByteArray passwordBytes = password.toUtf8();
    const int rc = d->connectionStep([&] {
        return libssh2_userauth_password_ex(
            d->session, userBytes.constData(), static_cast<unsigned int>(userBytes.size()),
            passwordBytes.constData(), static_cast<unsigned int>(passwordBytes.size()), nullptr);
    });
    if (rc == kStoppedCall) {
        d->stoppedAt(what);
        d->throwAway();
        return d->result(false);
    }
    if (rc == LIBSSH2_ERROR_AUTHENTICATION_FAILED || rc == LIBSSH2_ERROR_PASSWORD_EXPIRED)
        return d->result(d->failed(what, QStringLiteral("server odmítl jméno nebo heslo"), true,
                                   SftpFailure::LoginRefused));
    if (rc != 0)
        return d->result(d->failedCall(
            what, rc == LIBSSH2_ERROR_SFTP_PROTOCOL ? LIBSSH2_ERROR_SOCKET_RECV : rc));
    return d->result(d->succeeded(what));
}

SftpResult Libssh2SftpClient::sftpStart()
{
    const QString what = QStringLiteral("start sftp");
    if (!d->session)
        return d->result(d->failed(what, QStringLiteral("není spojení se serverem"), true,
                                   SftpFailure::Connection));
    const int rc = d->connectionStep([this] {
        d->sftp = libssh2_sftp_init(d->session);
        return d->sftp ? 0 : libssh2_session_last_errno(d->session);
    });
    if (rc == kStoppedCall) {
        d->stoppedAt(what);
        d->throwAway();
        return d->result(false);
    }
    if (!d->sftp) {
        const int error = rc == 0 ? libssh2_session_last_errno(d->session) : rc;
        return d->result(d->failedCall(
            what, error == LIBSSH2_ERROR_SFTP_PROTOCOL ? LIBSSH2_ERROR_CHANNEL_FAILURE : error));
    }
    d->clearAttributes();
    return d->result(d->succeeded(what));
}

SftpResult Libssh2SftpClient::sftpMkdir(const QString& remotePath)
{
    const QString what = QStringLiteral("mkdir %1").arg(remotePath);
    d->forget(remotePath);
    if (!d->ready(what))
        return d->result(false);
    const QByteArray path = remotePath.toUtf8();
    const int rc = d->operation([&] {
        return libssh2_sftp_mkdir_ex(
            d->sftp, path.constData(), static_cast<unsigned int>(path.size()),
            LIBSSH2_SFTP_S_IRWXU | LIBSSH2_SFTP_S_IRGRP | LIBSSH2_SFTP_S_IXGRP |
                LIBSSH2_SFTP_S_IROTH | LIBSSH2_SFTP_S_IXOTH);
    });
    return d->result(rc == 0 ? d->succeeded(what) : d->failedCall(what, rc));
}

SftpResult Libssh2SftpClient::sftpRemove(const QString& remotePath)
{
    const QString what = QStringLiteral("remove %1").arg(remotePath);
    d->forget(remotePath);
    if (!d->ready(what))
        return d->result(false);
    const QByteArray path = remotePath.toUtf8();
    const int rc = d->operation([&] {
        return libssh2_sftp_unlink_ex(d->sftp, path.constData(),
                                      static_cast<unsigned int>(path.size()));
    });
    return d->result(rc == 0 ? d->succeeded(what) : d->failedCall(what, rc));
}

SftpResult Libssh2SftpClient::sftpRename(const QString& fromPath, const QString& toPath)
{
    const QString what = QStringLiteral("rename %1 -> %2").arg(fromPath, toPath);
    d->forget(fromPath);
    d->forget(toPath);
    if (!d->ready(what))
        return d->result(false);
    const QByteArray from = fromPath.toUtf8();
    const QByteArray to = toPath.toUtf8();
    const int rc = d->operation([&] {
        return libssh2_sftp_rename_ex(d->sftp, from.constData(),
                                      static_cast<unsigned int>(from.size()), to.constData(),
                                      static_cast<unsigned int>(to.size()),
                                      LIBSSH2_SFTP_RENAME_OVERWRITE | LIBSSH2_SFTP_RENAME_ATOMIC |
                                          LIBSSH2_SFTP_RENAME_NATIVE);
    });
    return d->result(rc == 0 ? d->succeeded(what) : d->failedCall(what, rc));
}

SftpResult Libssh2SftpClient::sftpUpload(const QString& remotePath, const QString& localPath)
{
    return d->result(d->upload(remotePath, localPath));
}

SftpResult Libssh2SftpClient::sftpUploadRange(const QString& remotePath, const QString& localPath,
                                              qint64 offset, qint64 length, bool create)
{
    return d->result(d->upload(remotePath, localPath, std::max<qint64>(offset, 0),
                               std::max<qint64>(length, 0), create));
}

qint64 Libssh2SftpClient::sftpSize(const QString& remotePath)
{
    const auto attrs = d->lstat(remotePath);
    if (!attrs || !(attrs->flags & LIBSSH2_SFTP_ATTR_SIZE))
        return -1;
    return static_cast<qint64>(attrs->filesize);
}

QDateTime Libssh2SftpClient::sftpModified(const QString& remotePath)
{
    const auto attrs = d->lstat(remotePath);
    if (!attrs || !(attrs->flags & LIBSSH2_SFTP_ATTR_ACMODTIME))
        return QDateTime();
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(attrs->mtime), Qt::UTC);
}

QList<qint64> Libssh2SftpClient::sftpFreshSizes(const QStringList& remotePaths)
{
    const auto folderOf = [](const QString& path) {
        const qsizetype slash = path.lastIndexOf(u'/');
        return slash < 0 ? QString() : slash == 0 ? QStringLiteral("/") : path.left(slash);
    };
    QHash<QString, qsizetype> changedIn;
    for (const QString& path : remotePaths)
        ++changedIn[folderOf(path)];
    for (auto it = changedIn.cbegin(); it != changedIn.cend(); ++it) {
        if (!it.key().isEmpty() && it.value() >= kRelistThreshold)
            d->listedFolders.remove(it.key());
    }
    for (const QString& path : remotePaths) {
        d->attributes.remove(path);
        const QString folder = folderOf(path);
        if (!folder.isEmpty() && changedIn.value(folder) >= kRelistThreshold)
            d->dirty.remove(path); // answered by the folder's new listing
        else
            d->dirty.insert(path); // one stat of its own
    }
    QList<qint64> sizes;
    sizes.reserve(remotePaths.size());
    for (const QString& path : remotePaths)
        sizes.append(sftpSize(path));
    return sizes;
}

SftpResult Libssh2SftpClient::sftpCreateExclusive(const QString& remotePath,
                                                  const QByteArray& content)
{
    const QString what = QStringLiteral("create %1").arg(remotePath);
    d->forget(remotePath);
    if (!d->ready(what))
        return d->result(false);
    const QByteArray path = remotePath.toUtf8();
    int rc = 0;
    LIBSSH2_SFTP_HANDLE* handle = d->open(
        path, LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT | LIBSSH2_FXF_EXCL,
        LIBSSH2_SFTP_S_IRUSR | LIBSSH2_SFTP_S_IWUSR | LIBSSH2_SFTP_S_IRGRP | LIBSSH2_SFTP_S_IROTH,
        LIBSSH2_SFTP_OPENFILE, rc);
    if (!handle)
        return d->result(d->failedCall(what, rc));
    qsizetype written = 0;
    while (written < content.size()) {
        ssize_t took = 0;
        rc = d->operation([&] {
            took = libssh2_sftp_write(handle, content.constData() + written,
                                      static_cast<size_t>(content.size() - written));
            return took < 0 ? static_cast<int>(took) : 0;
        });
        if (rc == 0 && took == 0)
            rc = LIBSSH2_ERROR_SOCKET_SEND; // nothing taken: the write cannot go on
        if (rc != 0) {
            if (rc == LIBSSH2_ERROR_SFTP_PROTOCOL)
                d->closeHandle(handle);
            return d->result(d->failedCall(what, rc));
        }
        written += took;
    }
    rc = d->closeHandle(handle);
    if (rc != 0)
        return d->result(d->failedCall(what, rc));
    return d->result(d->succeeded(what));
}

SftpValue<QByteArray> Libssh2SftpClient::sftpReadSmall(const QString& remotePath,
                                                       qsizetype maxBytes)
{
    return sftpReadAt(remotePath, 0, maxBytes);
}

SftpValue<QByteArray> Libssh2SftpClient::sftpReadAt(const QString& remotePath, qint64 offset,
                                                    qsizetype bytes)
{
    const QString what = QStringLiteral("read %1 [%2, +%3]").arg(remotePath).arg(offset).arg(bytes);
    if (!d->ready(what, false))
        return d->failedValue<QByteArray>();
    const QByteArray path = remotePath.toUtf8();
    int rc = 0;
    LIBSSH2_SFTP_HANDLE* handle = d->open(path, LIBSSH2_FXF_READ, 0, LIBSSH2_SFTP_OPENFILE, rc);
    if (!handle) {
        d->failedCall(what, rc, false);
        return d->failedValue<QByteArray>();
    }
    libssh2_sftp_seek64(handle, static_cast<libssh2_uint64_t>(std::max<qint64>(0, offset)));
    QByteArray data(bytes, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes) {
        ssize_t took = 0;
        rc = d->operation([&] {
            took = libssh2_sftp_read(handle, data.data() + got, static_cast<size_t>(bytes - got));
            return took < 0 ? static_cast<int>(took) : 0;
        });
        if (rc != 0 || took == 0)
            break;
        got += took;
    }
    if (rc != 0) {
        // A lost link throws the session away; a refusal of the server keeps it.
        if (rc == LIBSSH2_ERROR_SFTP_PROTOCOL)
            d->closeHandle(handle);
        d->failedCall(what, rc, false);
        return d->failedValue<QByteArray>();
    }
    d->closeHandle(handle);
    data.truncate(got);
    d->note(QStringLiteral("%1: ok, %2 B").arg(what).arg(got));
    return data;
}

SftpValue<RemoteEntry> Libssh2SftpClient::sftpEntry(const QString& remotePath)
{
    const QString what = QStringLiteral("lstat %1").arg(remotePath);
    d->forget(remotePath);
    if (!d->ready(what))
        return d->failedValue<RemoteEntry>();
    const QByteArray path = remotePath.toUtf8();
    LIBSSH2_SFTP_ATTRIBUTES attrs{};
    const int rc =
        libssh2_sftp_stat_ex(d->sftp, path.constData(), static_cast<unsigned int>(path.size()),
                             LIBSSH2_SFTP_LSTAT, &attrs);
    if (rc != 0) {
        if (rc == LIBSSH2_ERROR_SFTP_PROTOCOL && d->sftp) {
            const unsigned long status = libssh2_sftp_last_error(d->sftp);
            if (status == LIBSSH2_FX_NO_SUCH_FILE || status == LIBSSH2_FX_NO_SUCH_PATH) {
                d->note(what + QStringLiteral(": nic tam není"));
                return RemoteEntry{};
            }
        }
        d->failedCall(what, rc);
        return d->failedValue<RemoteEntry>();
    }
    if (!(attrs.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS)) {
        d->failed(what, QStringLiteral("server neuvedl, o jakou položku jde"));
        return d->failedValue<RemoteEntry>();
    }
    RemoteEntry entry;
    entry.kind = LIBSSH2_SFTP_S_ISREG(attrs.permissions)   ? RemoteKind::File
                 : LIBSSH2_SFTP_S_ISDIR(attrs.permissions) ? RemoteKind::Folder
                 : LIBSSH2_SFTP_S_ISLNK(attrs.permissions) ? RemoteKind::Link
                                                           : RemoteKind::Other;
    if (attrs.flags & LIBSSH2_SFTP_ATTR_SIZE)
        entry.size = static_cast<qint64>(attrs.filesize);
    if (attrs.flags & LIBSSH2_SFTP_ATTR_ACMODTIME)
        entry.modified = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(attrs.mtime), Qt::UTC);
    d->note(QStringLiteral("%1: ok, druh %2, %3 B, mtime %4")
                .arg(what)
                .arg(attrs.permissions & LIBSSH2_SFTP_S_IFMT, 0, 8)
                .arg(entry.size)
                .arg(attrs.flags & LIBSSH2_SFTP_ATTR_ACMODTIME ? qint64(attrs.mtime) : -1));
    return entry;
}

SftpResult Libssh2SftpClient::sftpRmdir(const QString& remotePath)
{
    const QString what = QStringLiteral("rmdir %1").arg(remotePath);
    d->forget(remotePath);
    if (!d->ready(what))
        return d->result(false);
    const QByteArray path = remotePath.toUtf8();
    const int rc =
        libssh2_sftp_rmdir_ex(d->sftp, path.constData(), static_cast<unsigned int>(path.size()));
    return d->result(rc == 0 ? d->succeeded(what) : d->failedCall(what, rc));
}

SftpValue<QList<RemoteListedEntry>> Libssh2SftpClient::sftpList(const QString& folder)
{
    using Listing = SftpValue<QList<RemoteListedEntry>>;
    if (!d->ready(QStringLiteral("readdir %1").arg(folder), false))
        return d->failedValue<QList<RemoteListedEntry>>();
    QList<RemoteListedEntry> entries;
    if (!d->listFolder(folder, &entries))
        return d->failedValue<QList<RemoteListedEntry>>();
    d->listedFolders.insert(folder);
    return Listing(std::move(entries));
}

SftpValue<std::optional<RemoteSpace>> Libssh2SftpClient::sftpSpace(const QString& remotePath)
{
    using Space = SftpValue<std::optional<RemoteSpace>>;
    const QString what = QStringLiteral("statvfs %1").arg(remotePath);
    if (!d->ready(what, false))
        return d->failedValue<std::optional<RemoteSpace>>();
    const QByteArray path = remotePath.toUtf8();
    LIBSSH2_SFTP_STATVFS st{};
    const int rc = d->operation([&] {
        return libssh2_sftp_statvfs(d->sftp, path.constData(), static_cast<size_t>(path.size()),
                                    &st);
    });
    if (rc == LIBSSH2_ERROR_SFTP_PROTOCOL && d->sftp &&
        libssh2_sftp_last_error(d->sftp) == LIBSSH2_FX_OP_UNSUPPORTED) {
        d->note(what + QStringLiteral(": server volné místo neuvádí"));
        return Space(std::nullopt);
    }
    if (rc != 0) {
        d->failedCall(what, rc, false);
        return d->failedValue<std::optional<RemoteSpace>>();
    }
    const auto unit = static_cast<qint64>(st.f_frsize != 0 ? st.f_frsize : st.f_bsize);
    RemoteSpace space;
    space.free = static_cast<qint64>(st.f_bavail) * unit;
    space.total = static_cast<qint64>(st.f_blocks) * unit;
    d->note(QStringLiteral("%1: ok, volno %2 B z %3 B").arg(what).arg(space.free).arg(space.total));
    return Space(space);
}

QList<SftpValue<QList<RemoteListedEntry>>>
Libssh2SftpClient::sftpListMany(const QStringList& folders)
{
    if (folders.size() > 1 && d->ready(QStringLiteral("readdir"), false)) {
        if (auto listed = d->listPipelined(folders))
            return *listed;
    }
    return SftpClient::sftpListMany(folders);
}

QList<SftpResult> Libssh2SftpClient::sftpRemoveMany(const QStringList& remotePaths)
{
    for (const QString& path : remotePaths)
        d->forget(path);
    if (remotePaths.isEmpty())
        return {};
    if (remotePaths.size() > 1 && d->ready(QStringLiteral("remove"))) {
        if (std::optional<QList<SftpResult>> removed = d->removePipelined(remotePaths))
            return *removed;
    }
    return SftpClient::sftpRemoveMany(remotePaths);
}

qint64 Libssh2SftpClient::sftpUploaded() const
{
    return d->uploaded;
}

SftpResult Libssh2SftpClient::sftpLink() const
{
    return d->sftp ? SftpResult() : SftpResult::failed(d->linkFailure, d->linkReason);
}

SftpResult Libssh2SftpClient::sftpCopyAttributes(const QString& localPath,
                                                 const QString& remotePath)
{
    const QString what = QStringLiteral("setstat %1 (čas z %2)").arg(remotePath, localPath);
    d->forget(remotePath);
    if (!d->ready(what))
        return d->result(false);
    struct stat st {};
    if (::stat(QFile::encodeName(localPath).constData(), &st) != 0)
        return d->result(d->failed(what, QStringLiteral("místní soubor nelze najít")));
    LIBSSH2_SFTP_ATTRIBUTES attrs{};
    attrs.flags = LIBSSH2_SFTP_ATTR_ACMODTIME;
    attrs.atime = static_cast<unsigned long>(st.st_atim.tv_sec);
    attrs.mtime = static_cast<unsigned long>(st.st_mtim.tv_sec);
    const QByteArray path = remotePath.toUtf8();
    const int rc = d->operation([&] {
        return libssh2_sftp_stat_ex(d->sftp, path.constData(),
                                    static_cast<unsigned int>(path.size()), LIBSSH2_SFTP_SETSTAT,
                                    &attrs);
    });
    return d->result(rc == 0 ? d->succeeded(what) : d->failedCall(what, rc));
}

SftpClientFactory Libssh2SftpClient::factory()
{
    return [] { return std::make_unique<Libssh2SftpClient>(); };
}

void Libssh2SftpClient::sftpDisconnect()
{
    if (d->session)
        d->note(QStringLiteral("disconnect"));
    d->close();
}

QString Libssh2SftpClient::sftpProtocolLog() const
{
    QString text;
    for (const QString& line : d->log)
        text += line + QStringLiteral("\r\n");
    return text;
}

namespace {

// True when `pattern` (one name of a known hosts line: plain, or hashed as "|1|salt|hash")
// stands for one of `names`.
bool patternNames(const QByteArray& pattern, const QList<QByteArray>& names)
{
    if (pattern.startsWith("|1|")) {
        const QList<QByteArray> parts = pattern.mid(3).split('|');
        if (parts.size() != 2)
            return false;
        const QByteArray salt = QByteArray::fromBase64(parts[0]);
        const QByteArray hash = QByteArray::fromBase64(parts[1]);
        return std::any_of(names.begin(), names.end(), [&](const QByteArray& name) {
            return QMessageAuthenticationCode::hash(name, salt, QCryptographicHash::Sha1) == hash;
        });
    }
    const QByteArray lower = pattern.toLower();
    return std::any_of(names.begin(), names.end(),
                       [&](const QByteArray& name) { return name.toLower() == lower; });
}

// `line` without the names of `names` in its host field; nothing when no name is left
// (the line goes). `changed` tells whether a name went.
std::optional<QByteArray> withoutNames(const QByteArray& line, const QList<QByteArray>& names,
                                       bool& changed)
{
    changed = false;
    const auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
    qsizetype begin = 0;
    while (begin < line.size() && isSpace(line[begin]))
        ++begin;
    if (begin == line.size() || line[begin] == '#' || line[begin] == '\r')
        return line;
    qsizetype end = begin;
    while (end < line.size() && !isSpace(line[end]))
        ++end;
    // A marker (@cert-authority, @revoked) comes before the host field.
    if (line[begin] == '@') {
        begin = end;
        while (begin < line.size() && isSpace(line[begin]))
            ++begin;
        end = begin;
        while (end < line.size() && !isSpace(line[end]))
            ++end;
    }
    QList<QByteArray> kept;
    for (const QByteArray& pattern : line.mid(begin, end - begin).split(',')) {
        if (patternNames(pattern, names))
            changed = true;
        else
            kept.append(pattern);
    }
    if (!changed)
        return line;
    if (kept.isEmpty())
        return std::nullopt;
    return line.left(begin) + kept.join(',') + line.mid(end);
}

} // namespace

Result<void> forgetHostKey(const QString& knownHostsPath, const QString& host, quint32 port)
{
    // Not while a connection reads or records keys.
    const std::lock_guard lock(knownHostsMutex());
    QFile file(knownHostsPath);
    if (!file.exists())
        return {};
    errno = 0;
    if (!file.open(QIODevice::ReadOnly)) {
        return Result<void>::failed(QStringLiteral("seznam známých serverů %1 nelze přečíst: %2")
                                        .arg(knownHostsPath, fileReason(file, errno)));
    }
    const QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return Result<void>::failed(QStringLiteral("seznam známých serverů %1 nelze přečíst: %2")
                                        .arg(knownHostsPath, fileReason(file)));
    }
    file.close();

    // The names a connection records and looks the server up under.
    const QByteArray name = host.toUtf8();
    QList<QByteArray> names{"[" + name + "]:" + QByteArray::number(port)};
    if (port == 22)
        names.append(name);
    QByteArray kept;
    bool removed = false;
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        bool changed = false;
        const std::optional<QByteArray> line = withoutNames(lines[i], names, changed);
        removed = removed || changed;
        if (!line)
            continue;
        kept += *line;
        if (i + 1 < lines.size())
            kept += '\n';
    }
    if (!removed)
        return {};
    if (const Result<void> saved = saveFileAtomically(knownHostsPath, kept); !saved) {
        return Result<void>::failed(QStringLiteral("seznam známých serverů %1 nelze zapsat: %2")
                                        .arg(knownHostsPath, saved.reason()));
    }
    return {};
}

} // namespace clipvane
