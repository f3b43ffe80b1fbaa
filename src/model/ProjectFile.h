#pragma once
// The project file "clipvane.prj" in a program folder: the XML form that is always
// written, the older line-oriented form that is still read, and how a file is told to
// be one or the other. Writes are atomic: a failed write leaves the old file as it was.

#include "library/XmlRecord.h"
#include "model/ProjectData.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace clipvane {

inline const QString kProjectFileName = QStringLiteral("clipvane.prj");
inline const QString kScratchFileName = QStringLiteral("clipvane.tmp");
inline const QString kScriptFileName = QStringLiteral("program.prg");

// The records of the XML form: one HEAD with the header, then ITEMS records ITEM.
extern const FieldDesc kProjectHeadTable[];
extern const FieldDesc kProjectItemTable[];

// Why a project file was not loaded.
enum class ProjectLoadFailure : int {
    NotOpened = 1, // there is no such file (a dangling link too)
    // The file is there but cannot be read (the system's reason, e.g. no permission), or
    // could be read only in part: it is not a regular file, is larger than
    // kMostProjectFileBytes, holds or announces more than kMostProjectItems items, or holds
    // more ITEM records than its header announces. Nothing of it is kept (the project is
    // cleared), so that no part of it can be saved as the whole; the reason is the whole
    // message the user is told (projectRefusedText).
    Refused = 2,
};
using ProjectLoad = Result<void, ProjectLoadFailure>;

// The numbers the loaders' adapters answer with: 0, or the failure's kind.
inline constexpr int kProjectLoaded = 0;
inline constexpr int kProjectNotOpened = int(ProjectLoadFailure::NotOpened);
inline constexpr int kProjectRefused = int(ProjectLoadFailure::Refused);

inline constexpr qint64 kMostProjectFileBytes = 64 * 1024 * 1024;
inline constexpr quint32 kMostProjectItems = 65536;

// Both loaders clear the header and the items first, then read "clipvane.prj" of the
// folder and each item's cache record.
[[nodiscard]] ProjectLoad readProjectXml(ProjectData& project, const QString& folder);
[[nodiscard]] ProjectLoad readProjectLegacy(ProjectData& project, const QString& folder);
// The same as numbers: kProjectLoaded, kProjectNotOpened or kProjectRefused.
int loadProjectXml(ProjectData& project, const QString& folder);
int loadProjectLegacy(ProjectData& project, const QString& folder);

// The older form from its bytes (Windows-1250, LF or CR LF): header line "#..." and
// one item per other non-empty line. Items are appended to `project`; no cache is read.
// False, with the items read so far, when the text holds more than kMostProjectItems.
bool parseProjectLegacy(ProjectData& project, QByteArrayView content);

// What the user is told when the project file `path` was refused for `reason`.
QString projectRefusedText(const QString& path, const QString& reason);

// Reads each item's cache record into its fileInfo; an item whose PATH leaves the data
// folder gets a zero record.
void loadItemsFileInfo(ProjectData& project);

// Writes the XML form as `fileName` ("clipvane.prj" when empty) into the folder; an
// existing project file is found without regard to letter case, any other name (the
// scratch file) is used exactly as given. When the file cannot be written the old file
// stays as it was, and the failure says why.
[[nodiscard]] Result<void> writeProjectXml(const ProjectData& project, const QString& folder,
                                           const QString& fileName = QString());
// The same as a number: 0 on success, 1 when the file cannot be written.
int writeProjectFile(const ProjectData& project, const QString& folder,
                     const QString& fileName = QString());

// Writes the project file; a missing folder (one level) is created first together with
// an empty "program.prg".
[[nodiscard]] Result<void> saveProjectInto(const ProjectData& project, const QString& folder,
                                           const QString& fileName = QString());
// The same as a number: 0 on success, 1 on failure.
int saveProject(const ProjectData& project, const QString& folder,
                const QString& fileName = QString());

// The path writeProjectFile writes for `fileName` in `folder`.
QString projectFilePath(const QString& folder, const QString& fileName = QString());

// What the user is told when the project could not be saved to `path`.
QString projectSaveFailedText(const QString& path, const QString& reason);

// The first line of a file, at most 399 characters; nothing when it cannot be opened.
std::optional<QByteArray> readFirstLine(const QString& path);

// A file is in the XML form when its first line begins with "<?xml".
bool isXmlProjectLine(QByteArrayView firstLine);

// Opens the project of a folder in whichever form it has. When it is not opened the
// header is all zero.
[[nodiscard]] ProjectLoad readProjectAnyForm(ProjectData& project, const QString& folder);
// The same as a number: kProjectLoaded, kProjectNotOpened or kProjectRefused.
int loadProjectAnyForm(ProjectData& project, const QString& folder);

} // namespace clipvane
