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

// Results of the loaders.
inline constexpr int kProjectLoaded = 0;
inline constexpr int kProjectNotOpened = 1; // there is no such file (a dangling link too)
// The file is there but cannot be read (the system's reason, e.g. no permission), or
// could be read only in part: it is not a regular file, is larger than
// kMostProjectFileBytes, holds or announces more than kMostProjectItems items, or holds
// more ITEM records than its header announces. Nothing
// of it is kept (the project is cleared), so that no part of it can be saved as the
// whole; `errorText` says why.
inline constexpr int kProjectRefused = 2;

inline constexpr qint64 kMostProjectFileBytes = 64 * 1024 * 1024;
inline constexpr quint32 kMostProjectItems = 65536;

// Both loaders clear the header and the items first, then read "clipvane.prj" of the
// folder and each item's cache record.
int loadProjectXml(ProjectData& project, const QString& folder, QString* errorText = nullptr);
int loadProjectLegacy(ProjectData& project, const QString& folder, QString* errorText = nullptr);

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
// scratch file) is used exactly as given. 0 on success, 1 when the file cannot be
// written: the old file then stays as it was and `errorText`, when given, says why.
int writeProjectFile(const ProjectData& project, const QString& folder,
                     const QString& fileName = QString(), QString* errorText = nullptr);

// Writes the project file; a missing folder (one level) is created first together with
// an empty "program.prg". 0 on success, 1 on failure (with the reason in `errorText`).
int saveProject(const ProjectData& project, const QString& folder,
                const QString& fileName = QString(), QString* errorText = nullptr);

// The path writeProjectFile writes for `fileName` in `folder`.
QString projectFilePath(const QString& folder, const QString& fileName = QString());

// What the user is told when the project could not be saved to `path`.
QString projectSaveFailedText(const QString& path, const QString& reason);

// The first line of a file, at most 399 characters; nothing when it cannot be opened.
std::optional<QByteArray> readFirstLine(const QString& path);

// A file is in the XML form when its first line begins with "<?xml".
bool isXmlProjectLine(QByteArrayView firstLine);

// Opens the project of a folder in whichever form it has: kProjectLoaded, or
// kProjectNotOpened (the header is then all zero), or kProjectRefused.
int loadProjectAnyForm(ProjectData& project, const QString& folder, QString* errorText = nullptr);

} // namespace clipvane
