#include "store/ProgramSave.h"

#include "library/FileProps.h"
#include "library/FileSystem.h"
#include "platform/AtomicFile.h"
#include "platform/Cp1250.h"
#include "platform/FileNames.h"
#include "platform/SystemReason.h"
#include "store/ProgramStore.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <sys/stat.h>

namespace clipvane {

QString programChildPath(const QString& parentDir, const QString& name)
{
    return parentDir.isEmpty() ? name : parentDir + QLatin1Char('\\') + name;
}

QString programNameProblem(const QString& parentDir, const QString& name, NameUse use)
{
    static const QString forbidden = QStringLiteral("*?\\/");
    for (const QChar c : name) {
        if (forbidden.contains(c))
            return QStringLiteral("V názvu je zakázané používat znaky * ? \\ /");
    }
    if (name.trimmed().isEmpty())
        return QStringLiteral("Název nesmí být prázdný.");
    if (name != name.trimmed())
        return QStringLiteral("Název nesmí začínat ani končit mezerou.");
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("Název nesmí být \".\" ani \"..\".");
    // The tree leaves out folders whose names begin with a point: such a folder could
    // be created but never selected.
    if (use == NameUse::Folder && name.startsWith(QLatin1Char('.')))
        return QStringLiteral("Název adresáře nesmí začínat tečkou.");
    const QString path = programChildPath(parentDir, name);
    if (path.size() > kProgramNameMaxLength) {
        return QStringLiteral("Název je i s cestou příliš dlouhý (nejvýše %1 znaků):\n%2")
            .arg(kProgramNameMaxLength)
            .arg(path);
    }
    return QString();
}

namespace {

bool isProgramFolder(const QString& local)
{
    return pathExists(findFileNoCase(local, kProgramScriptName)) ||
           pathExists(findFileNoCase(local, kProgramProjectName));
}

// Whether any folder below `local` is a program. Folders are visited breadth first, each
// listed once; links are not followed, so the search ends.
bool holdsPrograms(const QString& local)
{
    QStringList pending{local};
    while (!pending.isEmpty()) {
        const QString folder = pending.takeFirst();
        const QFileInfoList children =
            QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
        for (const QFileInfo& child : children) {
            if (child.isSymLink())
                continue;
            if (isProgramFolder(child.filePath()))
                return true;
            pending.append(child.filePath());
        }
    }
    return false;
}

} // namespace

SaveTarget saveTargetOf(const QString& root, const QString& relPath)
{
    const QString local = QDir(root).filePath(keyToLocal(relPath));
    if (!QFileInfo(local).isDir())
        return SaveTarget::Free;
    if (isProgramFolder(local))
        return SaveTarget::ExistingProgram;
    return holdsPrograms(local) ? SaveTarget::FolderWithPrograms : SaveTarget::Free;
}

QString overwriteProgramQuestion(const QString& programName)
{
    return QStringLiteral("Program \"%1\" již existuje.\r\n\r\nPřepsat?").arg(programName);
}

QString folderHoldsProgramsText(const QString& programName)
{
    return QStringLiteral("\"%1\" je adresář s programy, program do něj nelze uložit.\r\n"
                          "Programy v něm by se pak v seznamu programů nezobrazovaly.\r\n\r\n"
                          "Zvolte jiný název.")
        .arg(programName);
}

FolderCreation createProgramFolder(const QString& root, const QString& relPath, QString* errorText)
{
    const QString local = QDir(root).filePath(keyToLocal(relPath));
    if (::mkdir(QFile::encodeName(local).constData(), 0777) == 0)
        return FolderCreation::Created;
    const int error = errno;
    if (error == EEXIST && QFileInfo(local).isDir())
        return FolderCreation::Exists;
    if (errorText)
        *errorText = systemReason(error);
    return FolderCreation::Failed;
}

bool writeProgramText(const QString& programFolder, const QString& description, QString* errorText)
{
    // The text is kept with CR LF line ends, as the other text files of a program.
    QString text = description;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    // Windows-1250 where it holds the whole text, as every reader of the file expects;
    // a text with characters the code page lacks is kept whole in UTF-8 instead, marked
    // by a byte order mark, rather than losing them to "?".
    QByteArray bytes = toCp1250(text);
    if (fromCp1250(bytes) != text)
        bytes = kUtf8ByteOrderMark + text.toUtf8();
    const Result<void> saved =
        saveFileAtomically(findFileNoCase(programFolder, kProgramTextName), bytes);
    if (!saved && errorText)
        *errorText = saved.reason();
    return saved.ok();
}

} // namespace clipvane
