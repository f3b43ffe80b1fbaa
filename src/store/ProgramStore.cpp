#include "store/ProgramStore.h"

#include "library/FileProps.h"
#include "library/FileSystem.h"
#include "library/SortedSubfolders.h"
#include "platform/Cp1250.h"
#include "platform/CzechCollator.h"
#include "platform/FileNames.h"
#include "platform/RegularFile.h"
#include "platform/Shell.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <limits>

namespace clipvane {

constinit const FieldDesc kProgramWinTable[] = {
    field<FIELD_UINT, &ProgramWinTAG::ENABLE>("ENABLE"),
    field<FIELD_UINT, &ProgramWinTAG::X>("X"),
    field<FIELD_UINT, &ProgramWinTAG::Y>("Y"),
    field<FIELD_UINT, &ProgramWinTAG::XS>("XS"),
    field<FIELD_UINT, &ProgramWinTAG::YS>("YS"),
    endOfTable(),
};

constinit const FieldDesc kProgramXmlTable[] = {
    field<FIELD_WSTRING, &ProgramXmlTAG::DESC>("DESC"),
    field<FIELD_RECORDS, &ProgramXmlTAG::WIN>("WIN", kProgramWinTable),
    endOfTable(),
};

namespace {

// The largest "program.xml" read: a description and four window records.
constexpr qint64 kMostProgramXmlBytes = 1024 * 1024;
// Bytes of "program.txt" that make the description; the rest of the file is not read.
constexpr qint64 kProgramTextBytes = 399;
// A "program.txt" that begins with a UTF-8 byte order mark holds a description the code
// page could not: its first 399 characters, up to four bytes each, are read.
constexpr qint64 kProgramTextUtf8Bytes = 3 + 4 * kProgramTextBytes;

QString childPath(const QString& relDir, const QString& name)
{
    return relDir.isEmpty() ? name : relDir + QLatin1Char('\\') + name;
}

// Raises the letters a-z only; every other character stays as it is.
QString upperAscii(const QString& text)
{
    QString out = text;
    for (QChar& c : out) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    }
    return out;
}

bool hasFile(const QString& folder, const QString& fixedName)
{
    return pathExists(findFileNoCase(folder, fixedName));
}

// The entries of one program folder, listed once, so that the four fixed names are
// looked up without listing the folder for each (a listing of 1000 programs would
// otherwise list every folder three or four times).
class ProgramFolder {
public:
    explicit ProgramFolder(const QString& path)
        : m_path(path),
          m_entries(QDir(path).entryList(
              QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort))
    {
    }

    // The path of the entry named `fixedName` regardless of letter case (the exact
    // spelling first); empty when there is none.
    QString find(const QString& fixedName) const
    {
        if (m_entries.contains(fixedName))
            return m_path + QLatin1Char('/') + fixedName;
        for (const QString& entry : m_entries) {
            if (entry.compare(fixedName, Qt::CaseInsensitive) == 0)
                return m_path + QLatin1Char('/') + entry;
        }
        return QString();
    }

private:
    QString m_path;
    QStringList m_entries;
};

int readDescription(const ProgramFolder& folder, ProgramXmlTAG& out)
{
    out = ProgramXmlTAG();
    // Only regular files are read: a pipe would block the listing, and a link to a device
    // would never end. A "program.xml" larger than any description is damaged: it is not
    // read through either.
    const QString xmlPath = folder.find(kProgramXmlName);
    if (!xmlPath.isEmpty()) {
        const Result<QByteArray> content = readRegularFile(xmlPath, kMostProgramXmlBytes);
        if (!content)
            return 1;
        QBuffer buffer;
        buffer.setData(content.value());
        buffer.open(QIODevice::ReadOnly);
        XmlRecordFile file;
        if (!file.openRead(buffer))
            return 1;
        const RootEntry roots[] = {rootEntry(kProgramXmlRootTag, kProgramXmlTable, out)};
        file.readDocument(roots);
        return 0;
    }
    const QString textPath = folder.find(kProgramTextName);
    // Only its first bytes make the description, whatever the size of the file.
    const Result<QByteArray> head = textPath.isEmpty()
                                        ? Result<QByteArray>::failed(QString())
                                        : readRegularFileHead(textPath, kProgramTextUtf8Bytes);
    if (head) {
        QByteArray bytes = head.value();
        const bool utf8 = bytes.startsWith(kUtf8ByteOrderMark);
        if (utf8)
            bytes.remove(0, kUtf8ByteOrderMark.size());
        else
            bytes.truncate(kProgramTextBytes);
        // The description was always a C string: it ends at the first NUL byte.
        const qsizetype nul = bytes.indexOf('\0');
        if (nul >= 0)
            bytes.truncate(nul);
        QString description = utf8 ? QString::fromUtf8(bytes) : fromCp1250(bytes);
        if (utf8) {
            // A character cut by the byte limit is dropped, not shown as a replacement.
            while (description.endsWith(QChar(QChar::ReplacementCharacter)))
                description.chop(1);
            description.truncate(int(kProgramTextBytes));
        }
        out.DESC = description;
    }
    return 0;
}

void addProgramDirs(ProgramDirs& dirs, const QString& root, qint32 parentIndex)
{
    const QString parentPath = dirs.entries[parentIndex].path;
    for (const QString& name : sortedSubfolders(root, parentPath)) {
        if (dirs.count() >= ProgramDirs::kCapacity)
            return;
        const QString path = childPath(parentPath, name);
        const QString local = joinLocal(root, path);
        if (hasFile(local, kProgramScriptName))
            continue; // a program, not an organising folder: never entered
        if (path.size() > FixedText<260>::maxLength || QFileInfo(local).isSymLink())
            continue;
        ProgramDirTAG entry;
        entry.path = path;
        entry.parent = parentIndex;
        entry.text = name;
        dirs.entries.append(entry);
        addProgramDirs(dirs, root, static_cast<qint32>(dirs.entries.size() - 1));
    }
}

QString lastLevel(const QString& name)
{
    return name.mid(name.lastIndexOf(QLatin1Char('\\')) + 1);
}

} // namespace

ProgramDirs& programDirs()
{
    static ProgramDirs dirs;
    return dirs;
}

ProgramList& programList()
{
    static ProgramList list = [] {
        ProgramList l;
        l.items.reserve(ProgramList::kCapacity);
        return l;
    }();
    return list;
}

void buildProgramTree(ProgramDirs& dirs, const QString& root)
{
    dirs.entries.clear();
    ProgramDirTAG rootEntry;
    rootEntry.text = QStringLiteral("programs");
    dirs.entries.append(rootEntry);
    addProgramDirs(dirs, root, 0);
}

int selectProgramDir(const ProgramDirs& dirs, const QString& text, DirMatch match)
{
    QString wanted = upperAscii(text);
    if (match == DirMatch::Prefix)
        wanted.chop(1);
    for (int i = 0; i < dirs.count(); ++i) {
        const QString path = upperAscii(dirs.entries[i].path);
        if (match == DirMatch::Prefix ? path.startsWith(wanted) : path == wanted)
            return i;
    }
    return -1;
}

void scanPrograms(ProgramList& list, const QString& folder, const QString& prefix,
                  const QString& search, ListMode mode)
{
    if (mode == ListMode::Replace)
        list.clear();
    if (list.count() >= ProgramList::kCapacity)
        return;
    const QString wanted = upperAscii(search);

    QDirIterator it(folder, QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QString name = it.fileName();
        // The panel's own start-up folder; only this exact spelling is reserved.
        if (name == kAutorunFolder || name.contains(QLatin1Char('\\')))
            continue;
        if (!search.isEmpty() && !upperAscii(name).contains(wanted))
            continue;
        const ProgramFolder programFolder(it.filePath());
        const QString script = programFolder.find(kProgramScriptName);
        if (script.isEmpty())
            continue;

        const QString listedName = search.isEmpty() ? name : childPath(prefix, name);
        if (listedName.size() > FixedText<260>::maxLength)
            continue; // a name that cannot be held would open some other folder

        ProgramInfoTAG info;
        info.name = listedName;
        info.prgWritten = QFileInfo(script).lastModified().toUTC();
        ProgramXmlTAG xml;
        if (readDescription(programFolder, xml) == 0) {
            info.description = xml.DESC.str();
            info.multiWindow =
                xml.WIN[1].ENABLE != 0 || xml.WIN[2].ENABLE != 0 || xml.WIN[3].ENABLE != 0;
        }
        info.hasProject = programFolder.find(kProgramProjectName).isEmpty() ? 0 : 1;
        list.items.append(info);
        if (list.count() >= ProgramList::kCapacity)
            return;
    }
}

void searchPrograms(ProgramList& list, const ProgramDirs& dirs, const QString& root,
                    const QString& search)
{
    list.clear();
    if (search.isEmpty())
        return;
    for (const ProgramDirTAG& entry : dirs.entries) {
        scanPrograms(list, joinLocal(root, entry.path), entry.path, search, ListMode::Append);
    }
}

int readProgramDescription(const QString& folder, const QString& name, ProgramXmlTAG& out)
{
    return readDescription(ProgramFolder(joinLocal(folder, name)), out);
}

int compareProgramInfo(int key, const ProgramInfoTAG& a, const ProgramInfoTAG& b)
{
    if (key == static_cast<int>(ProgramSort::Name))
        return czechCollator().compare(lastLevel(a.name), lastLevel(b.name));
    if (key == static_cast<int>(ProgramSort::Date)) {
        // Newest first; seconds and milliseconds do not count.
        const auto minutes = [](const QDateTime& t) -> qint64 {
            if (!t.isValid())
                return std::numeric_limits<qint64>::min();
            const qint64 seconds = t.toSecsSinceEpoch();
            return seconds >= 0 ? seconds / 60 : (seconds - 59) / 60;
        };
        const qint64 ma = minutes(a.prgWritten);
        const qint64 mb = minutes(b.prgWritten);
        return ma > mb ? -1 : (ma < mb ? 1 : 0);
    }
    return 0;
}

void sortProgramList(ProgramList& list, int key)
{
    std::stable_sort(list.items.begin(), list.items.end(),
                     [key](const ProgramInfoTAG& a, const ProgramInfoTAG& b) {
                         return compareProgramInfo(key, a, b) < 0;
                     });
}

QString programDateText(const ProgramInfoTAG& program)
{
    const QDateTime t = program.prgWritten.toUTC();
    if (!program.prgWritten.isValid())
        return QStringLiteral("00.00.0000 00:00");
    return QString::asprintf("%02d.%02d.%04d %02d:%02d", t.date().day(), t.date().month(),
                             t.date().year(), t.time().hour(), t.time().minute());
}

int typeAheadRow(const ProgramList& list, const QString& text)
{
    if (list.items.isEmpty())
        return -1;
    const qsizetype n = text.size();
    const QCollator& collator = czechCollator();
    for (int i = 0; i < list.count(); ++i) {
        if (collator.compare(list.items[i].name.str().left(n), text) >= 0)
            return i;
    }
    return list.count() - 1;
}

bool deleteProgram(const QString& root, const QString& name, Shell& shell)
{
    // An empty name would be the whole root, and ".." or an absolute name a folder
    // outside it.
    if (!isSafeKey(name))
        return false;
    const QString path = QDir::cleanPath(QFileInfo(joinLocal(root, name)).absoluteFilePath());
    return shell.moveToTrash(path).ok();
}

} // namespace clipvane
