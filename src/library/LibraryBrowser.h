#pragma once
// The library browser without its widgets: the folder tree of the data folder, the file
// list of one folder (only files that have a cache record), the cells and the highlight
// of the list, the library search, and the selected file with the picture to preview.
// The main window owns the tree and list controls; it asks this class for what to show
// and tells it what the user selected.
//
// Folder paths relative to the data folder (`treeItemTAG::path`, the current subfolder,
// the selected file name) use "\" between levels, like media keys.

#include "library/FileProps.h"
#include "library/ListColumns.h"
#include "platform/FixedText.h"

#include <QList>
#include <QRgb>
#include <QSet>
#include <QString>

#include <array>
#include <optional>

namespace clipvane {

class Clock;
class WalkBudget;
class Shell;
class UserPrompt;

// One folder of the library tree.
struct treeItemTAG {
    FixedText<260> path; // relative to the data folder, e.g. "Reklamy\Zima"; empty for
                         // the data folder itself
    qint32 parent = -1;  // index of the parent folder's entry; -1 for the root
};

// The tree of `dataFolder` in pre-order (every folder before its subfolders, siblings in
// Czech collation order): entry 0 is the data folder itself. Folders
// whose names begin with "." are never listed; neither are symbolic links to folders
// (the library update does not enter them, so nothing below them is ever measured), nor
// folders whose relative path would not fit `path`. A folder that cannot be listed is a
// leaf. Folders on pseudo file systems are never listed, and the levels together read at
// most the entries `budget` allows (kMostWalkEntries when none is given): beyond, the tree
// ends where the bound was reached.
QList<treeItemTAG> buildLibraryTree(const QString& dataFolder, WalkBudget* budget = nullptr);

// The text of an entry's node: "DATA" for the root, else the whole relative path.
QString libraryTreeNodeText(const treeItemTAG& entry);

// Whether listing reads the cache records of the files at once or leaves them to be
// read when a row is first needed (a list shows only a screenful of a large folder).
enum class RecordLoading { Now, Deferred };

// The files lying directly in `subfolder` of `dataFolder` that have a cache record, and
// those whose keys are in `unrecorded` (files the last update could not record: listed
// with an all-zero record, as not valid), each with its local modification time and the
// record (all zero when Deferred), sorted by name with the Czech collation.
QList<FileInfoTAG> listLibraryFiles(const QString& dataFolder, const QString& subfolder,
                                    RecordLoading loading = RecordLoading::Now,
                                    const QSet<QString>& unrecorded = {});

// Columns of the library list, left to right.
enum LibraryListColumn : int {
    LibraryFile,
    LibraryResolution,
    LibraryTime,
    LibraryFps,
    LibraryBytes,
    LibraryDescription,
    LibraryCategory,
};
inline constexpr int kLibraryColumnCount = LibraryCategory + 1;
const std::array<ItemColumn, kLibraryColumnCount>& libraryColumns();

// The text and the icon (an ItemIcon, NoIcon to leave the cell's own) of one cell.
QString libraryCellText(const FileInfoTAG& file, int column);
int libraryCellIcon(const FileInfoTAG& file, int column);

// Background of every cell of a recently changed file.
inline constexpr QRgb kLibraryHighlightColour = qRgb(255, 255, 192);

// True when `file` was modified fewer than `highlightDays` whole days before now (files
// dated in the future count as new). Never with `highlightDays` 0.
bool isRecentLibraryFile(const FileInfoTAG& file, quint32 highlightDays, const Clock& clock);

// The first file, in list order, whose name contains `text` without regard to letter
// case; -1 when none does.
int findLibraryFile(const QList<FileInfoTAG>& files, const QString& text);

// What is selected in the library list: the input of the project editor and of the file
// properties dialog.
struct LibrarySelection {
    int row = -1;        // the selected row; -1 for none
    QString name;        // key of the selected file ("Reklamy\a.avi"); empty for none or
                         // for a file that could not be measured
    QString path;        // full local path of that file; empty with `name`
    FileInfoTAG record;  // copy of the selected row; all zero without a selection
    QString previewPath; // file to preview: the picture itself, or a video's thumbnail
                         // in the cache; empty for no preview
    QString shownName;   // the name shown beside the list (the file name alone); kept when
                         // the selection goes, like the text of its edit
};

// The browser's state: data folder, tree, current folder, file list and selection.
class LibraryBrowser {
public:
    explicit LibraryBrowser(const Clock& clock);

    // The configured folders. While `foldersMissing` is set, refreshing does nothing.
    void setDataFolder(const QString& dataFolder);
    void setHighlightDays(quint32 days) { m_highlightDays = days; }
    void setFoldersMissing(bool missing) { m_foldersMissing = missing; }
    // Keys of media files the last update could not record; they are listed all the same.
    void setUnrecordedFiles(QSet<QString> keys) { m_unrecorded = std::move(keys); }

    // Rebuilds the tree and selects its root (which lists the data folder's own files).
    void buildLibraryTree();
    // Builds the tree anew after an update pass (folders may have come or gone): the folder
    // that was selected stays selected while it exists, else the root is. The selected
    // folder is listed again either way. True when the folders changed, so that a tree
    // shown from tree() must be filled again.
    bool refreshLibraryTree();
    // The tree entry of the current subfolder; 0 (the root) when it is not in the tree.
    int currentTreeIndex() const;
    const QList<treeItemTAG>& tree() const { return m_tree; }

    // The tree's selection moved to entry `index`: the list shows that folder with its
    // first row selected. False for an index outside the tree.
    bool onLibraryTreeSelChanged(int index);

    // Lists the current subfolder again and selects its first row (no selection when the
    // folder has no listed file).
    void refreshLibraryList();

    // The list's selection moved to `row`; a row outside the list means no selection.
    void onLibraryItemChanged(int row);
    void clearSelection();

    // Opens the selected file with its associated program, telling the user when the
    // desktop cannot; nothing without a selected file.
    void openSelectedFile(Shell& shell, UserPrompt& prompt) const;

    // The key of the selected row's file, also for a file that could not be measured
    // (whose cache record exists all the same); empty without a selection.
    QString selectedRecordKey() const;
    // New properties of the selected file: the selection's record and the first listed
    // file with exactly the same name take `record`. Returns that file's row, -1 when
    // none is listed.
    int takeFileRecord(const FileInfoTAG& record);

    // Selects the first file whose name contains `text`; returns its row, or -1 when no
    // file matches (the selection then stays).
    int search(const QString& text);

    // Every listed file with its record (reads the records not read yet).
    const QList<FileInfoTAG>& files() const;
    int rowCount() const { return static_cast<int>(m_files.size()); }
    const QString& currentSubfolder() const { return m_subfolder; }
    const QString& currentFolder() const { return m_currentFolder; }
    const LibrarySelection& selection() const { return m_selection; }

    // What the list shows in a cell: its text and its icon (NoIcon to leave the cell's
    // own). Rows outside the list give an empty cell.
    struct Cell {
        QString text;
        int icon = NoIcon;
    };
    Cell libraryDisplayHook(int row, int column) const;
    // The background of every cell of a row: kLibraryHighlightColour for a recently
    // changed file, nothing (the list's own colours) otherwise.
    std::optional<QRgb> libraryColourHook(int row) const;

private:
    // Row `row` of the list with its cache record read.
    const FileInfoTAG& fileAt(int row) const;
    QString keyOf(const FileInfoTAG& file) const;

    const Clock& m_clock;
    QString m_dataFolder;
    quint32 m_highlightDays = 0;
    bool m_foldersMissing = false;
    QSet<QString> m_unrecorded;
    QList<treeItemTAG> m_tree;
    QString m_subfolder;
    QString m_currentFolder;
    // The listed files; a file's record is read when its row is first needed, so that
    // a folder of thousands of files lists as fast as its names can be sorted.
    mutable QList<FileInfoTAG> m_files;
    mutable QList<bool> m_recordRead;
    LibrarySelection m_selection;
};

} // namespace clipvane
