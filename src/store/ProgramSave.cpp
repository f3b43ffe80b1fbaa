#include "store/ProgramSave.h"

#include "library/FileProps.h"
#include "platform/AtomicFile.h"
#include "platform/Cp1250.h"
#include "platform/FileNames.h"
#include "store/ProgramStore.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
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

FolderCreation createProgramFolder(const QString& root, const QString& relPath, QString* errorText)
{
    const QString local = QDir(root).filePath(keyToLocal(relPath));
    if (::mkdir(QFile::encodeName(local).constData(), 0777) == 0)
        return FolderCreation::Created;
    const int error = errno;
    if (error == EEXIST && QFileInfo(local).isDir())
        return FolderCreation::Exists;
    if (errorText)
        *errorText = QString::fromLocal8Bit(std::strerror(error));
    return FolderCreation::Failed;
}

bool writeProgramText(const QString& programFolder, const QString& description, QString* errorText)
{
    // The text is kept with CR LF line ends, as the other text files of a program.
    QString text = description;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return saveFileAtomically(findFileNoCase(programFolder, kProgramTextName), toCp1250(text),
                              errorText);
}

} // namespace clipvane
