// The checks that a file arrived whole and right: the bytes of a ".part" read back at the
// places where a server may have lost them, and the sizes on the panel after the upload.

#include "store/PanelTransferParts.h"

#include <algorithm>

namespace clipvane {

QString sizeMismatchReason(qint64 remote, qint64 local)
{
    if (remote < 0)
        return QStringLiteral("velikost souboru na serveru nelze po přenosu zjistit - soubor "
                              "nemusí být přenesen celý");
    return QStringLiteral("soubor na serveru má po přenosu %1 B, místní soubor %2 B - soubor "
                          "nebyl přenesen celý")
        .arg(remote)
        .arg(local);
}

std::optional<bool> sameBytes(SftpClient& client, QFile& local, const QString& remotePath,
                              qint64 from, qint64 length)
{
    if (!local.seek(from))
        return std::nullopt;
    const QByteArray mine = local.read(length);
    if (mine.size() != length)
        return std::nullopt;
    const SftpValue<QByteArray> theirs =
        client.sftpReadAt(remotePath, from, static_cast<qsizetype>(length));
    if (!theirs)
        return std::nullopt;
    return theirs.value() == mine;
}

std::optional<bool> PanelTransfer::partMatches(SftpClient& client, const QString& localPath,
                                               const QString& partPath,
                                               const QList<qint64>& resumedAt)
{
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 size = file.size();
    QList<qint64> places = resumedAt;
    places.append(0);
    places.append(std::max<qint64>(0, size - kTailCheckBytes));
    std::sort(places.begin(), places.end());
    places.erase(std::unique(places.begin(), places.end()), places.end());
    for (const qint64 from : std::as_const(places)) {
        if (from >= size && size > 0)
            continue;
        const std::optional<bool> same =
            sameBytes(client, file, partPath, from, std::min(kTailCheckBytes, size - from));
        if (same != true)
            return same;
    }
    return true;
}

void PanelTransfer::verifySizes(std::vector<FileReplacement>& replacements)
{
    QStringList paths;
    std::vector<FileReplacement*> replaced;
    for (FileReplacement& replacement : replacements) {
        if (replacement.replaced) {
            paths.append(replacement.file.remotePath);
            replaced.push_back(&replacement);
        }
    }
    if (paths.isEmpty())
        return;
    ensureConnected(0, *m_primary);
    // Asked on the first connection, which did not write most of them: the sizes are
    // read anew, a folder with many of them listed once.
    const QList<qint64> sizes = m_primary->sftpFreshSizes(paths);
    for (size_t i = 0; i < replaced.size(); ++i) {
        FileReplacement& replacement = *replaced[i];
        const qint64 size = sizes.value(static_cast<qsizetype>(i), -1);
        if (size != replacement.file.bytes) {
            replacement.replaced = false;
            replacement.results[0] =
                ItemResult{ItemState::Failed, sizeMismatchReason(size, replacement.file.bytes),
                           FailureKind::Other};
        }
    }
}

} // namespace clipvane
