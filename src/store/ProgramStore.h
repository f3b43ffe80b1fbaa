#pragma once
// The program store: programs are folders below the programs root that hold a
// "program.prg"; every other folder is an organising folder. This file owns the folder
// table of the programs tree (`programDirs`), the program list (`programList`) that the
// open dialog shows, how one folder is listed and searched, how a program's description
// is read, how the list is sorted, and the deletion of a program into the trash.
//
// A program's name is its folder's path relative to the root with "\" between levels
// ("2024\jaro"). Fixed file names are found without regard to letter case.

#include "library/XmlRecord.h"
#include "model/ProgramScript.h"
#include "platform/FixedText.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <array>

namespace clipvane {

class Shell;

// One panel window of a program's "program.xml".
struct ProgramWinTAG {
    quint8 ENABLE = 0;
    quint32 X = 0;
    quint32 Y = 0;
    quint32 XS = 0;
    quint32 YS = 0;
};

// The content of "program.xml" (one top-level record LUMATILE6_PROGRAM) that the store
// uses: the description and which of the four windows are enabled.
struct ProgramXmlTAG {
    FixedText<400> DESC;
    std::array<ProgramWinTAG, 4> WIN;
};

extern const FieldDesc kProgramWinTable[];
extern const FieldDesc kProgramXmlTable[];
inline constexpr char kProgramXmlRootTag[] = "LUMATILE6_PROGRAM";

// The fixed names inside a program folder (the script's, kProgramScriptName, with the
// script writer).
inline const QString kProgramProjectName = QStringLiteral("clipvane.prj");
inline const QString kProgramXmlName = QStringLiteral("program.xml");
inline const QString kProgramTextName = QStringLiteral("program.txt");
// The first bytes of a "program.txt" written in UTF-8 (a description the code page lacks
// characters for); without them the file is Windows-1250.
inline const QByteArray kUtf8ByteOrderMark = QByteArrayLiteral("\xEF\xBB\xBF");
// The folder the panel runs by itself; never listed.
inline const QString kAutorunFolder = QStringLiteral("_autorun");

// One organising folder of the programs tree.
struct ProgramDirTAG {
    FixedText<260> path; // relative to the programs root; empty for the root itself
    qint32 parent = -1;  // index of the parent folder's entry; -1 for the root
    QString text;        // the node's text: "programs" for the root, else the folder name
};

// The folder table: the root first, every folder before its subfolders.
struct ProgramDirs {
    static constexpr int kCapacity = 10000;
    QList<ProgramDirTAG> entries;
    int count() const { return static_cast<int>(entries.size()); }
};

// One listed program.
struct ProgramInfoTAG {
    FixedText<260> name;  // the folder name; in a search result the path below the root
    QDateTime prgWritten; // last-write time of "program.prg", in UTC
    FixedText<100> description;
    quint8 multiWindow = 0; // 1 when window 2, 3 or 4 is enabled in "program.xml"
    quint8 hasProject = 0;  // 1 when the folder holds the project file
};

// The programs of the folder (or search) last listed.
struct ProgramList {
    static constexpr int kCapacity = 1000;
    QList<ProgramInfoTAG> items;
    int count() const { return static_cast<int>(items.size()); }
    void clear() { items.clear(); }
};

// The process-wide table and list that the open and save dialogs share.
ProgramDirs& programDirs();
ProgramList& programList();

// Fills `dirs` with the organising folders below `root`: folders whose names begin with
// "." and folders that hold a "program.prg" are neither added nor entered. Siblings come
// in Czech collation order. When the table is full, further folders are
// left out. Symbolic links to folders and folders whose path would not fit `path` are
// left out too.
void buildProgramTree(ProgramDirs& dirs, const QString& root);

// How selectProgramDir compares.
enum class DirMatch {
    Prefix, // the path begins with the text less its last character (type-ahead)
    Exact,  // the whole path equals the text
};

// The first entry of `dirs`, in table order, that matches `text` (letters a-z compared
// without regard to case); -1 when none does.
int selectProgramDir(const ProgramDirs& dirs, const QString& text, DirMatch match);

// Whether a listing starts a new list or adds to the one there is.
enum class ListMode { Replace, Append };

// Lists the programs lying directly in `folder` into `list`, in the order the file
// system lists them, at most ProgramList::kCapacity in all. With a search text only
// folders whose names contain it (letters a-z without regard to case) are listed, each
// named `prefix` + "\" + folder name (the folder name alone with an empty prefix).
void scanPrograms(ProgramList& list, const QString& folder, const QString& prefix,
                  const QString& search, ListMode mode);

// Lists, from every folder of `dirs`, the programs whose folder names contain `search`
// (as the open dialog's search does); the names are paths below `root`. An empty text
// finds nothing.
void searchPrograms(ProgramList& list, const ProgramDirs& dirs, const QString& root,
                    const QString& search);

// Reads the description of program `name` in `folder` into `out` (cleared first): from
// "program.xml" when it exists, else from "program.txt" (Windows-1250 text, its first 399
// bytes; or, after a UTF-8 byte order mark, UTF-8 text, its first 399 characters).
// Returns 1 only when "program.xml" exists but cannot be opened, else 0.
int readProgramDescription(const QString& folder, const QString& name, ProgramXmlTAG& out);

// Sort keys of the program list.
enum class ProgramSort : int { Name = 0, Date = 1 };

// The ordering of the program list: negative when a comes first, 0 when they are equal.
// Name: the part after the last "\" in the Czech collation. Date: newest first, to the
// minute. Any other key: everything is equal.
int compareProgramInfo(int key, const ProgramInfoTAG& a, const ProgramInfoTAG& b);
void sortProgramList(ProgramList& list, int key);

// The date of the list's date column, "dd.mm.yyyy hh:mm" (UTC, as stored).
QString programDateText(const ProgramInfoTAG& program);

// The type-ahead row: the first whose name is not less than `text` when the first
// text-length characters are compared in the Czech collation; the last row when none
// is; -1 for an empty list.
int typeAheadRow(const ProgramList& list, const QString& text);

// Moves the folder of program `name` below `root` to the trash. False when it is still
// there, and always for an empty name or one that would leave the root.
bool deleteProgram(const QString& root, const QString& name, Shell& shell);

} // namespace clipvane
