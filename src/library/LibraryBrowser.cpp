/*
 * Builds the folder tree below the data folder, lists the recorded media files of one subfolder,
 * and turns each file's record into the text, icon and highlight of a list row. LibraryBrowser
 * keeps the tree, the selected subfolder, the listed files and the selected row. Choosing a tree
 * entry lists that folder again, which selects row 0 or clears the selection. Files are listed
 * without their records; fileAt reads a record from the cache the first time its row is needed,
 * and m_recordRead tracks this per row and is reset on every listing. takeFileRecord puts a new
 * record into the list without reading the disk.
 */
#include "library/LibraryBrowser.h"

#include "library/FilePropsCache.h"
#include "library/FileSystem.h"
#include "library/SortedSubfolders.h"
#include "platform/CFormat.h"
#include "platform/Clock.h"
#include "platform/CzechCollator.h"
#include "platform/NumberFormat.h"
#include "platform/Shell.h"

#include <QFileInfo>
#include <QStringList>

#include <algorithm>

namespace clipvane {
namespace {

// Turns a file's age in seconds into whole days.
constexpr qint64 kSecondsPerDay = 86400;

QString childPath(const QString& relDir, const QString& name)
{
    // "" and "a" give "a"; "Reklamy" and "zima" give "Reklamy\zima".
    return relDir.isEmpty() ? name : relDir + QLatin1Char('\\') + name;
}

// Appends the subfolders of entry `parentIndex`, each followed by its own subfolders.
// Folders reached through a symbolic link are listed like any folder; the walker leaves
// out a folder that is already on the path from DATA down, so the recursion ends.
void addSubfolders(const QString& dataFolder, qint32 parentIndex, QList<treeItemTAG>& tree,
                   WalkBudget& budget)
{
    // This is a copy, because tree.append below may reallocate the list and leave a reference into
    // tree dangling.
    const QString parentPath = tree[parentIndex].path;
    for (const QString& name : sortedSubfolders(dataFolder, parentPath, &budget)) {
        const QString path = childPath(parentPath, name);
        // A path longer than the entry can hold is skipped, together with everything below it.
        if (path.size() > FixedText<260>::maxLength)
            continue;
        treeItemTAG entry;
        entry.path = path;
        entry.parent = parentIndex;
        tree.append(entry);
        // Each child's subtree is added right after the child, so entries come in preorder and
        // every parent has a lower index than its children.
        addSubfolders(dataFolder, static_cast<qint32>(tree.size() - 1), tree, budget);
    }
}

} // namespace

QList<treeItemTAG> buildLibraryTree(const QString& dataFolder, WalkBudget* budget)
{
    QList<treeItemTAG> tree;
    tree.reserve(50);
    // Entry 0 stands for the data folder itself; its subfolders name 0 as their parent.
    tree.append(treeItemTAG());
    // One budget for every level: the tree as a whole reads at most the walk's bound.
    WalkBudget ownBudget;
    addSubfolders(dataFolder, 0, tree, budget ? *budget : ownBudget);
    return tree;
}

QString libraryTreeNodeText(const treeItemTAG& entry)
{
    // The root shows as "DATA"; every other entry shows its whole path.
    return entry.parent < 0 ? QStringLiteral("DATA") : entry.path.str();
}

QList<FileInfoTAG> listLibraryFiles(const QString& dataFolder, const QString& subfolder,
                                    RecordLoading loading, const QSet<QString>& unrecorded)
{
    QList<FileInfoTAG> files;
    walkDirectory(
        dataFolder, subfolder,
        [&](const QString& name, const QString&, const QString&) {
            const QString key = childPath(subfolder, name);
            // A file that was never measured has no record and is not shown, unless its
            // record could not be made.
            if (!isSafeKey(key) || (!pathExists(cacheRecordPath(key)) && !unrecorded.contains(key)))
                return;
            FileInfoTAG file;
            file.name = name;
            file.modified = QFileInfo(joinLocal(dataFolder, subfolder, name)).lastModified();
            // With Deferred, props stay cleared until fileAt reads them.
            if (loading == RecordLoading::Now)
                // A record that cannot be read shows the file as never measured.
                static_cast<void>(loadFileProps(key, file.props));
            files.append(file);
        },
        WalkMode::Files);
    const QCollator& collator = czechCollator();
    // stable_sort keeps names that collate equal in the order the walk found them.
    std::stable_sort(files.begin(), files.end(),
                     [&collator](const FileInfoTAG& a, const FileInfoTAG& b) {
                         return collator.compare(a.name.str(), b.name.str()) < 0;
                     });
    return files;
}

const std::array<ItemColumn, kLibraryColumnCount>& libraryColumns()
{
    static const std::array<ItemColumn, kLibraryColumnCount> columns = {{
        {QStringLiteral("Soubor"), 350, Qt::AlignLeft},
        {QStringLiteral("Rozlišení"), 90, Qt::AlignRight},
        {QStringLiteral("Čas [s]"), 50, Qt::AlignRight},
        {QStringLiteral("Fps"), 50, Qt::AlignRight},
        {QStringLiteral("Délka [B]"), 80, Qt::AlignRight},
        {QStringLiteral("Popis"), 200, Qt::AlignLeft},
        {QStringLiteral("Kategorie"), 50, Qt::AlignLeft},
    }};
    return columns;
}

QString libraryCellText(const FileInfoTAG& file, int column)
{
    const FilePropsTAG& props = file.props;
    const bool valid = props.VALID != 0;
    switch (column) {
    case LibraryFile:
        return file.name;
    case LibraryResolution:
        return valid ? QString::asprintf("%u x %u", props.WIDTH, props.HEIGHT) : QString();
    case LibraryTime:
        // A time of zero, as for pictures, leaves the cell empty.
        return valid && props.TIME != 0.0 ? formatFixed(props.TIME, 0, 2) : QString();
    case LibraryFps:
        return valid && props.FPS != 0.0 ? formatFixed(props.FPS, 0, 2) : QString();
    case LibraryBytes:
        // FSIZE holds only the low 32 bits of the size.
        return valid ? formatGrouped0(props.FSIZE) : QString();
    case LibraryDescription:
        // Description and category are shown even for files that could not be measured.
        return props.DESCRIPTION;
    case LibraryCategory:
        return props.KATEGORY;
    default:
        return QString();
    }
}

int libraryCellIcon(const FileInfoTAG& file, int column)
{
    // mediaListIcon indexes columns the same way, so the file and resolution columns must come
    // first.
    static_assert(LibraryFile == 0 && LibraryResolution == 1,
                  "the library list shows the media images as the item list does");
    return mediaListIcon(file.props, column);
}

bool isRecentLibraryFile(const FileInfoTAG& file, quint32 highlightDays, const Clock& clock)
{
    // A value of 0 days turns highlighting off; a file with no valid time is never highlighted.
    if (highlightDays == 0 || !file.modified.isValid())
        return false;
    // For a file modified 36 hours ago, 129600 / 86400 = 1 day: it is highlighted when
    // highlightDays is 2 and not when it is 1.
    const qint64 ageSeconds = clock.nowUtc().toSecsSinceEpoch() - file.modified.toSecsSinceEpoch();
    // Division truncates toward zero: a file dated up to a day ahead is 0 days old.
    return ageSeconds / kSecondsPerDay < static_cast<qint64>(highlightDays);
}

int findLibraryFile(const QList<FileInfoTAG>& files, const QString& text)
{
    for (qsizetype i = 0; i < files.size(); ++i) {
        // Returns the first match in sorted order. Empty text matches row 0 whenever the list is
        // not empty.
        if (files[i].name.str().contains(text, Qt::CaseInsensitive))
            return static_cast<int>(i);
    }
    return -1;
}

LibraryBrowser::LibraryBrowser(const Clock& clock) : m_clock(clock) {}

void LibraryBrowser::setDataFolder(const QString& dataFolder)
{
    // A new data folder goes back to the top level; the tree is not rebuilt until buildLibraryTree
    // is called.
    m_dataFolder = dataFolder;
    m_subfolder.clear();
    m_currentFolder = dataFolder;
}

void LibraryBrowser::buildLibraryTree()
{
    m_tree = clipvane::buildLibraryTree(m_dataFolder);
    // Selecting the root lists the top-level files again.
    onLibraryTreeSelChanged(0);
}

bool LibraryBrowser::refreshLibraryTree()
{
    QList<treeItemTAG> tree = clipvane::buildLibraryTree(m_dataFolder);
    const bool changed =
        tree.size() != m_tree.size() ||
        !std::equal(tree.cbegin(), tree.cend(), m_tree.cbegin(),
                    [](const treeItemTAG& a, const treeItemTAG& b) {
                        return a.parent == b.parent && a.path.str() == b.path.str();
                    });
    if (!changed) {
        // The tree is unchanged, so only the file list is read again.
        refreshLibraryList();
        return false;
    }
    const QString selected = m_subfolder;
    m_tree = std::move(tree);
    m_subfolder = selected;
    // currentTreeIndex finds the same subfolder in the new tree, or falls back to the root if it
    // is gone.
    onLibraryTreeSelChanged(currentTreeIndex());
    return true;
}

int LibraryBrowser::currentTreeIndex() const
{
    for (qsizetype i = 0; i < m_tree.size(); ++i) {
        if (m_tree[i].path.str() == m_subfolder)
            return static_cast<int>(i);
    }
    return 0;
}

bool LibraryBrowser::onLibraryTreeSelChanged(int index)
{
    // An index out of range leaves the state as it was.
    if (index < 0 || index >= m_tree.size())
        return false;
    m_subfolder = m_tree[index].path;
    m_currentFolder = joinLocal(m_dataFolder, m_subfolder);
    clearSelection();
    refreshLibraryList();
    return true;
}

void LibraryBrowser::refreshLibraryList()
{
    // While folders are missing, the list keeps its last contents.
    if (m_foldersMissing)
        return;
    m_files = listLibraryFiles(m_dataFolder, m_subfolder, RecordLoading::Deferred, m_unrecorded);
    // Every row starts unread, so fileAt loads records again after a relist.
    m_recordRead.fill(false, m_files.size());
    if (m_files.isEmpty())
        clearSelection();
    else
        onLibraryItemChanged(0);
}

void LibraryBrowser::clearSelection()
{
    // The name beside the list keeps its text, as its edit does.
    const QString shown = m_selection.shownName;
    m_selection = LibrarySelection();
    m_selection.shownName = shown;
}

void LibraryBrowser::onLibraryItemChanged(int row)
{
    // The row that had the selection loses it first, so a file that could not be
    // measured never inherits the name, path or preview of the one before.
    clearSelection();
    if (row < 0 || row >= m_files.size())
        return;
    // fileAt reads the record if this row has not been read yet.
    const FileInfoTAG& file = fileAt(row);
    m_selection.row = row;
    m_selection.record = file;
    m_selection.shownName = file.name;
    // Name, path and preview stay empty for a file with no valid record, so openSelectedFile does
    // nothing for it.
    if (file.props.VALID == 0)
        return;
    const QString fileName = file.name;
    m_selection.name = childPath(m_subfolder, fileName);
    m_selection.path = joinLocal(m_dataFolder, m_subfolder, fileName);
    // A picture is its own preview and a video uses its cached thumbnail; any other TYPE has no
    // preview.
    if (file.props.TYPE == kTypePicture)
        m_selection.previewPath = m_selection.path;
    else if (file.props.TYPE == kTypeVideo)
        m_selection.previewPath = thumbnailPath(m_selection.name);
}

int LibraryBrowser::search(const QString& text)
{
    const int row = findLibraryFile(m_files, text);
    if (row >= 0)
        onLibraryItemChanged(row);
    return row;
}

void LibraryBrowser::openSelectedFile(Shell& shell, UserPrompt& prompt) const
{
    if (!m_selection.path.isEmpty())
        openOrTell(shell, prompt, m_selection.path);
}

QString LibraryBrowser::keyOf(const FileInfoTAG& file) const
{
    return childPath(m_subfolder, file.name);
}

const FileInfoTAG& LibraryBrowser::fileAt(int row) const
{
    // row must lie within m_files, and this function does not check it. A failed read leaves the
    // cleared record and still marks the row as read, so it is not tried again until the next
    // listing.
    if (!m_recordRead[row]) {
        static_cast<void>(loadFileProps(keyOf(m_files[row]), m_files[row].props));
        m_recordRead[row] = true;
    }
    return m_files[row];
}

const QList<FileInfoTAG>& LibraryBrowser::files() const
{
    // Reads every unread record so that the list returned is complete.
    for (int row = 0; row < rowCount(); ++row)
        fileAt(row);
    return m_files;
}

QString LibraryBrowser::selectedRecordKey() const
{
    // Empty when no row is selected.
    if (m_selection.row < 0 || m_selection.record.name.isEmpty())
        return QString();
    return keyOf(m_selection.record);
}

int LibraryBrowser::takeFileRecord(const FileInfoTAG& record)
{
    if (m_selection.row >= 0)
        m_selection.record = record;
    for (qsizetype i = 0; i < m_files.size(); ++i) {
        // The first file with the same name is replaced. Marking it as read keeps fileAt from
        // overwriting it with the disk copy. Returns -1 when the file is not listed.
        if (m_files[i].name.str() == record.name.str()) {
            m_files[i] = record;
            m_recordRead[i] = true;
            return static_cast<int>(i);
        }
    }
    return -1;
}

LibraryBrowser::Cell LibraryBrowser::libraryDisplayHook(int row, int column) const
{
    // A row out of range gives an empty cell.
    if (row < 0 || row >= m_files.size())
        return Cell();
    const FileInfoTAG& file = fileAt(row);
    return Cell{libraryCellText(file, column), libraryCellIcon(file, column)};
}

std::optional<QRgb> LibraryBrowser::libraryColourHook(int row) const
{
    // Reads m_files directly rather than through fileAt: only the modification time is needed, and
    // it is set when the file is listed, so colouring a row reads no record.
    if (row < 0 || row >= m_files.size() ||
        !isRecentLibraryFile(m_files[row], m_highlightDays, m_clock))
        return std::nullopt;
    return kLibraryHighlightColour;
}

} // namespace clipvane
