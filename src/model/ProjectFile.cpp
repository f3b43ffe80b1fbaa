#include "model/ProjectFile.h"

#include "library/FilePropsCache.h"
#include "library/XmlRecord.h"
#include "platform/CScan.h"
#include "platform/Cp1250.h"
#include "platform/FileNames.h"
#include "platform/RegularFile.h"
#include "platform/SystemReason.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>

namespace clipvane {

// The HEAD and ITEM records of the XML form.
constinit const FieldDesc kProjectHeadTable[] = {
    field<FIELD_UINT, &ProjectData::ITEMS>("ITEMS"),
    field<FIELD_UINT, &ProjectData::TOTAL>("TOTAL"),
    field<FIELD_UINT, &ProjectData::FILLMODE>("FILLMODE"),
    field<FIELD_UINT, &ProjectData::REPEAT>("REPEAT"),
    field<FIELD_UINT, &ProjectData::BTIME>("BTIME"),
    endOfTable(),
};

constinit const FieldDesc kProjectItemTable[] = {
    field<FIELD_STRING, &PrjInfoTAG::PATH>("PATH"),
    field<FIELD_REAL2, &PrjInfoTAG::TIME>("TIME"),
    field<FIELD_UINT, &PrjInfoTAG::REPEAT>("REPEAT"),
    field<FIELD_UINT, &PrjInfoTAG::PRIORITY>("PRIORITY"),
    field<FIELD_UINT, &PrjInfoTAG::EXCLUSIVE>("EXCLUSIVE"),
    endOfTable(),
};

namespace {

// HEAD states how many items follow; missing ITEM records are added as empty items.
// A count above kMostProjectItems, and a file holding more ITEM records than HEAD
// announces, are refused rather than cut.

// The older form is read line by line with a 399-character limit: a longer physical
// line is taken as several lines.
constexpr qsizetype kLegacyLineLimit = 399;

// The line scanned with the "%u", "%lf", "," and "%[^\r\n]" of the older form's formats.
class Scanner {
public:
    explicit Scanner(QByteArrayView text) : m_text(text) {}

    // An ordinary character of a format matches itself exactly.
    bool literal(char c)
    {
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }

    // "%u" into a 32-bit field: the low 32 bits of what the C library reads.
    bool scanUnsigned(quint32& out)
    {
        const std::optional<quint64> value = cscan::scanUnsigned(m_text, m_pos);
        if (value)
            out = static_cast<quint32>(*value);
        return value.has_value();
    }

    bool scanDouble(double& out)
    {
        const std::optional<double> value = cscan::scanReal(m_text, m_pos);
        if (value)
            out = *value;
        return value.has_value();
    }

    // "%[^\r\n]": one or more characters up to the line end.
    bool scanToLineEnd(QByteArray& out)
    {
        qsizetype p = m_pos;
        while (p < m_text.size() && m_text[p] != '\r' && m_text[p] != '\n')
            ++p;
        if (p == m_pos)
            return false;
        out = m_text.sliced(m_pos, p - m_pos).toByteArray();
        m_pos = p;
        return true;
    }

private:
    QByteArrayView m_text;
    qsizetype m_pos = 0;
};

void parseHeaderLine(ProjectData& project, QByteArrayView line)
{
    Scanner scan(line);
    quint32* targets[] = {&project.TOTAL,          &project.FILLMODE,       &project.REPEAT,
                          &project.BTIME,          &project.sendToPanel[0], &project.sendToPanel[1],
                          &project.sendToPanel[2], &project.sendToPanel[3]};
    bool first = true;
    for (quint32* target : targets) {
        if (!first && !scan.literal(','))
            return;
        first = false;
        if (!scan.scanUnsigned(*target))
            return;
    }
}

PrjInfoTAG parseItemLine(QByteArrayView line)
{
    PrjInfoTAG item;
    Scanner scan(line);
    if (!scan.scanDouble(item.TIME) || !scan.literal(','))
        return item;
    if (!scan.scanUnsigned(item.REPEAT) || !scan.literal(','))
        return item;
    if (!scan.scanUnsigned(item.PRIORITY) || !scan.literal(','))
        return item;
    QByteArray path;
    if (scan.scanToLineEnd(path))
        item.PATH = fromCp1250(path);
    return item;
}

bool isBlankLine(QByteArrayView line)
{
    return std::all_of(line.begin(), line.end(),
                       [](char c) { return c == '\r' || c == '\n' || c == ' ' || c == '\t'; });
}

// A TIME from a hand-edited file that no loop can play (negative, not a number, longer
// than the longest loop) is brought to the nearest time that can be played.
void clampItemTime(PrjInfoTAG& item)
{
    if (!(item.TIME >= 0.0))
        item.TIME = 0.0;
    else if (item.TIME > double(kMostPictureTime))
        item.TIME = double(kMostPictureTime);
}

void clearForLoad(ProjectData& project)
{
    project.ITEMS = 0;
    project.TOTAL = 0;
    project.FILLMODE = 0;
    project.REPEAT = 0;
    project.BTIME = 0;
    project.items.clear();
}

QString tooManyItemsText(quint32 count)
{
    return QStringLiteral("hlavička udává %1 položek, projekt jich může mít nejvýše %2")
        .arg(count)
        .arg(kMostProjectItems);
}

QString moreItemsThanAnnouncedText(quint32 announced, quint64 held)
{
    return QStringLiteral("hlavička udává %1 položek, soubor jich obsahuje %2")
        .arg(announced)
        .arg(held);
}

// The bytes of the project file at `path`. A missing file (a dangling link too) is not
// opened; a file that is there but cannot be read whole — a device, a pipe or a folder in
// its place (also through a link, which could be read without end or block), a file
// beyond any project's size, one the login may not read — fails with the system's reason:
// reading it as empty would let the next save replace it.
std::optional<Result<QByteArray>> readProjectBytes(const QString& path)
{
    if (isMissingFile(path))
        return std::nullopt;
    return readRegularFile(path, kMostProjectFileBytes);
}

// Clears what was read, so that no part of the file is kept.
ProjectLoad refuse(ProjectData& project, const QString& path, const QString& reason)
{
    clearForLoad(project);
    return ProjectLoad::failed(ProjectLoadFailure::Refused, projectRefusedText(path, reason));
}

ProjectLoad notOpened(const QString& path)
{
    return ProjectLoad::failed(
        ProjectLoadFailure::NotOpened,
        QStringLiteral("soubor %1 neexistuje").arg(QDir::toNativeSeparators(path)));
}

int loadStatus(const ProjectLoad& loaded)
{
    return loaded ? kProjectLoaded : int(loaded.kind());
}

} // namespace

bool parseProjectLegacy(ProjectData& project, QByteArrayView content)
{
    qsizetype pos = 0;
    while (pos < content.size()) {
        qsizetype end = pos;
        while (end < content.size() && end - pos < kLegacyLineLimit && content[end] != '\n')
            ++end;
        if (end < content.size() && content[end] == '\n' && end - pos < kLegacyLineLimit)
            ++end; // the line feed belongs to the line
        QByteArrayView line = content.sliced(pos, end - pos);
        pos = end;

        // The text of a line ends at its first NUL byte, as for any C string.
        const qsizetype nul = line.indexOf('\0');
        if (nul >= 0)
            line = line.first(nul);
        // Only a line without any text is empty. A line that merely begins with a line-end
        // character (files written with LF CR line ends put the CR at the start of the
        // next line) still holds an item: "%lf" skips the leading white space.
        if (isBlankLine(line))
            continue;
        if (line[0] == '#')
            parseHeaderLine(project, line.sliced(1));
        else {
            if (project.items.size() >= qsizetype(kMostProjectItems)) {
                project.ITEMS = static_cast<qint32>(project.items.size());
                return false;
            }
            PrjInfoTAG item = parseItemLine(line);
            clampItemTime(item);
            project.items.append(item);
        }
    }
    project.ITEMS = static_cast<qint32>(project.items.size());
    return true;
}

QString projectRefusedText(const QString& path, const QString& reason)
{
    return QStringLiteral("Projekt nelze otevřít ze souboru\r\n%1\r\n(%2)")
        .arg(QDir::toNativeSeparators(path), reason);
}

namespace {

ProjectLoad loadXmlContent(ProjectData& project, const QString& path, const QByteArray& content)
{
    clearForLoad(project);
    QBuffer buffer;
    buffer.setData(content);
    buffer.open(QIODevice::ReadOnly);
    XmlRecordFile in;
    if (!in.openRead(buffer))
        return notOpened(path);
    in.readRecord("HEAD", kProjectHeadTable, project);
    // ITEMS is a 32-bit count: 4294967295 reads as -1. Either end beyond what a project
    // may hold is refused, never cut.
    const quint32 count = static_cast<quint32>(project.ITEMS);
    if (count > kMostProjectItems)
        return refuse(project, path, tooManyItemsText(count));
    project.items.reserve(count);
    for (quint32 i = 0; i < count; ++i) {
        PrjInfoTAG item;
        in.readRecord("ITEM", kProjectItemTable, item);
        clampItemTime(item);
        project.items.append(item);
    }
    // Records beyond the announced count would be lost by the next save: such a file is
    // refused as a whole.
    const qsizetype more = in.countRecordsLeft("ITEM");
    if (more > 0)
        return refuse(project, path, moreItemsThanAnnouncedText(count, count + quint64(more)));
    project.ITEMS = static_cast<qint32>(project.items.size());
    loadItemsFileInfo(project);
    return {};
}

ProjectLoad loadLegacyContent(ProjectData& project, const QString& path, const QByteArray& content)
{
    clearForLoad(project);
    if (!parseProjectLegacy(project, content)) {
        return refuse(project, path,
                      QStringLiteral("soubor má více než %1 položek").arg(kMostProjectItems));
    }
    loadItemsFileInfo(project);
    return {};
}

// Reads the project file of `folder` with `load`, or says why it cannot be read.
template <class Loader>
ProjectLoad loadProjectWith(ProjectData& project, const QString& folder, Loader load)
{
    clearForLoad(project);
    const QString path = findFileNoCase(folder, kProjectFileName);
    const std::optional<Result<QByteArray>> bytes = readProjectBytes(path);
    if (!bytes)
        return notOpened(path);
    if (!*bytes)
        return refuse(project, path, bytes->reason());
    return load(project, path, bytes->value());
}

} // namespace

ProjectLoad readProjectXml(ProjectData& project, const QString& folder)
{
    return loadProjectWith(project, folder, &loadXmlContent);
}

int loadProjectXml(ProjectData& project, const QString& folder)
{
    return loadStatus(readProjectXml(project, folder));
}

void loadItemsFileInfo(ProjectData& project)
{
    for (PrjInfoTAG& item : project.items) {
        // An item whose record is missing or unreadable, or whose key leaves the data
        // folder, gets the cleared record, as a file never measured has.
        static_cast<void>(loadFileProps(item.PATH, item.fileInfo));
    }
}

QString projectFilePath(const QString& folder, const QString& fileName)
{
    // Only the project file may carry another letter case (folders copied from other
    // systems); the scratch file is always the exact name, so that the check for unsaved
    // changes compares and removes the very file it wrote.
    if (fileName.isEmpty() || fileName == kProjectFileName)
        return findFileNoCase(folder, kProjectFileName);
    return QDir(folder).filePath(fileName);
}

QString projectSaveFailedText(const QString& path, const QString& reason)
{
    return QStringLiteral("Projekt se nepodařilo uložit do souboru\r\n%1\r\n(%2)")
        .arg(QDir::toNativeSeparators(path), reason);
}

Result<void> writeProjectXml(const ProjectData& project, const QString& folder,
                             const QString& fileName)
{
    XmlRecordFile out;
    if (Result<void> opened = out.openWrite(projectFilePath(folder, fileName)); !opened)
        return opened;
    out.writeRecord("HEAD", kProjectHeadTable, project);
    for (const PrjInfoTAG& item : project.items)
        out.writeRecord("ITEM", kProjectItemTable, item);
    return out.close();
}

int writeProjectFile(const ProjectData& project, const QString& folder, const QString& fileName)
{
    return writeProjectXml(project, folder, fileName) ? 0 : 1;
}

ProjectLoad readProjectLegacy(ProjectData& project, const QString& folder)
{
    return loadProjectWith(project, folder, &loadLegacyContent);
}

int loadProjectLegacy(ProjectData& project, const QString& folder)
{
    return loadStatus(readProjectLegacy(project, folder));
}

std::optional<QByteArray> readFirstLine(const QString& path)
{
    const Result<QByteArray> content = readRegularFile(path, kMostProjectFileBytes);
    if (!content)
        return std::nullopt;
    const qsizetype end = content.value().indexOf('\n');
    return content.value().first(
        std::min(end < 0 ? content.value().size() : end + 1, kLegacyLineLimit + 1));
}

bool isXmlProjectLine(QByteArrayView firstLine)
{
    return firstLine.startsWith("<?xml");
}

ProjectLoad readProjectAnyForm(ProjectData& project, const QString& folder)
{
    // The file is read once; its first line tells the form.
    return loadProjectWith(
        project, folder, [](ProjectData& loaded, const QString& path, const QByteArray& content) {
            const QByteArrayView first = QByteArrayView(content).first(
                std::min<qsizetype>(content.size(), kLegacyLineLimit));
            return isXmlProjectLine(first) ? loadXmlContent(loaded, path, content)
                                           : loadLegacyContent(loaded, path, content);
        });
}

int loadProjectAnyForm(ProjectData& project, const QString& folder)
{
    return loadStatus(readProjectAnyForm(project, folder));
}

Result<void> saveProjectInto(const ProjectData& project, const QString& folder,
                             const QString& fileName)
{
    const auto failed = [](const QString& reason) { return Result<void>::failed(reason); };
    const QFileInfo info(folder);
    if (!info.isDir()) {
        // One level: the parent must exist already.
        errno = 0;
        if (!QDir().mkdir(folder))
            return failed(errno != 0 ? systemReason(errno)
                                     : QStringLiteral("složku nelze vytvořit"));
        QFile script(QDir(folder).filePath(kScriptFileName));
        errno = 0;
        if (!script.open(QIODevice::WriteOnly))
            return failed(fileReason(script, errno));
        script.close();
    }
    return writeProjectXml(project, folder, fileName);
}

int saveProject(const ProjectData& project, const QString& folder, const QString& fileName)
{
    return saveProjectInto(project, folder, fileName) ? 0 : 1;
}

} // namespace clipvane
