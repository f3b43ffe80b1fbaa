#include "model/FilePropsApply.h"

#include "library/FilePropsCache.h"
#include "library/LibraryBrowser.h"
#include "model/ProjectEditor.h"
#include "platform/SystemReason.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>

namespace clipvane {
namespace {

// The modification time at full precision: the library update compares it exactly.
std::optional<timespec> modificationTime(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return st.st_mtim;
}

// 0 when set, else the errno of the failure.
int setModificationTime(const QString& path, const timespec& time)
{
    const timespec times[2] = {{0, UTIME_OMIT}, time};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0 ? 0 : errno;
}

QString notWrittenText(const QString& recordPath, const QString& reason)
{
    return QStringLiteral("Vlastnosti souboru nelze uložit do souboru\r\n%1\r\n(%2)")
        .arg(QDir::toNativeSeparators(QFileInfo(recordPath).absoluteFilePath()), reason);
}

} // namespace

Result<int, FilePropsFailure> applyFileProperties(LibraryBrowser& browser, ProjectEditor& editor,
                                                  const FileInfoTAG& record)
{
    using Applied = Result<int, FilePropsFailure>;
    const QString key = browser.selectedRecordKey();
    if (key.isEmpty() || !isSafeKey(key))
        return Applied::failed(FilePropsFailure::NoFile, QString());

    const QString recordPath = cacheRecordPath(key);
    const std::optional<timespec> before = modificationTime(recordPath);
    if (const Result<void> saved = saveFileProps(key, record.props); !saved) {
        // The listing and the project keep what the cache still says.
        return Applied::failed(FilePropsFailure::NotWritten,
                               notWrittenText(recordPath, saved.reason()));
    }
    // A record that is gone again (the cache's clean-up took it meanwhile) holds nothing
    // of what the user typed: that is a record not written. A time that cannot be set on
    // a record that is there only makes the entry stale: the file is measured again at
    // the next update, which keeps the user's fields.
    if (before) {
        if (const int error = setModificationTime(recordPath, *before);
            error == ENOENT || error == ENOTDIR)
            return Applied::failed(FilePropsFailure::NotWritten,
                                   notWrittenText(recordPath, systemReason(error)));
    }

    const int libraryRow = browser.takeFileRecord(record);
    editor.updateFileInfo(key, record.props);
    return libraryRow;
}

} // namespace clipvane
