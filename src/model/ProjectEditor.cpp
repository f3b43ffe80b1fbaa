/*
 * Applies the user's edits to a ProjectData: the selection of item rows, step and typed value
 * changes, insertion, moving, removal and sorting. Changes to repetitions, times, order or
 * membership end in refreshTimes. It recomputes the extension by priority, the statistics and the
 * times text, and informs the view when one is set. setSelection and selectOnly keep the selection
 * sorted, unique and inside the item list, and editSelected and removeMarked rely on that.
 * Questions and errors go through the UserPrompt given at construction.
 */
#include "model/ProjectEditor.h"

#include "model/LoopBuilder.h"
#include "platform/CzechCollator.h"
#include "platform/UserPrompt.h"

#include <algorithm>

namespace clipvane {
namespace {

// One click of the picture-time steppers; the floor and ceiling are the same limits a typed value
// gets.
constexpr double kPictureTimeStep = 5.0;
constexpr double kPictureTimeFloor = kLeastPictureTime;
constexpr double kPictureTimeCeiling = kMostPictureTime;
constexpr quint32 kLastExclusiveGroup = kExclusiveGroups - 1;

// Changes one item by one edit. Steps stop at their limits instead of wrapping, and picture-time
// codes leave non-picture items alone. `value` is used only by the Set codes.
void applyCode(PrjInfoTAG& item, EditCode code, quint32 value)
{
    switch (code) {
    case EditCode::RepeatUp:
        if (item.REPEAT < kMostRepeat)
            ++item.REPEAT;
        break;
    case EditCode::RepeatDown:
        // Stops at 1, so a stored REPEAT of 0 stays 0.
        if (item.REPEAT > 1)
            --item.REPEAT;
        break;
    case EditCode::PriorityUp:
        if (item.PRIORITY < kMostPriority)
            ++item.PRIORITY;
        break;
    case EditCode::PriorityDown:
        if (item.PRIORITY > 0)
            --item.PRIORITY;
        break;
    case EditCode::PictureTimeUp:
        if (item.isPicture())
            item.TIME = std::min(item.TIME + kPictureTimeStep, kPictureTimeCeiling);
        break;
    case EditCode::PictureTimeDown:
        if (item.isPicture()) {
            // A picture of 7 s goes up to 12 s, and down to 2 s, which is then raised to the floor
            // of 5 s.
            item.TIME -= kPictureTimeStep;
            if (item.TIME < kPictureTimeFloor)
                item.TIME = kPictureTimeFloor;
        }
        break;
    case EditCode::ExclusiveUp:
        // A group the builder does not know counts as no group, here as there.
        item.EXCLUSIVE = builderGroup(item);
        // A stored group the builder treats as none becomes 0 and steps to 1; group 9 stays 9.
        if (item.EXCLUSIVE < kLastExclusiveGroup)
            ++item.EXCLUSIVE;
        break;
    case EditCode::ExclusiveDown:
        item.EXCLUSIVE = builderGroup(item);
        if (item.EXCLUSIVE > 0)
            --item.EXCLUSIVE;
        break;
    case EditCode::SetRepeat:
        item.REPEAT = std::clamp(value, kLeastRepeat, kMostRepeat);
        break;
    case EditCode::SetPriority:
        item.PRIORITY = std::min(value, kMostPriority);
        break;
    case EditCode::SetPictureTime:
        if (item.isPicture())
            item.TIME = std::clamp(value, kLeastPictureTime, kMostPictureTime);
        break;
    }
}

// Maps a value kind to its Set code; PictureTime, and any value outside the enum, gives
// SetPictureTime.
EditCode codeOf(ValueKind kind)
{
    switch (kind) {
    case ValueKind::Repeat:
        return EditCode::SetRepeat;
    case ValueKind::Priority:
        return EditCode::SetPriority;
    case ValueKind::PictureTime:
        break;
    }
    return EditCode::SetPictureTime;
}

} // namespace

ProjectEditor::ProjectEditor(ProjectData& project, UserPrompt& prompt)
    : m_project(project), m_prompt(prompt)
{
}

void ProjectEditor::setSelection(QList<int> rows, int focusRow)
{
    const qsizetype count = m_project.items.size();
    // Drops rows outside the list, then sorts them and removes duplicates, so each edit touches a
    // row once; a focus row outside the list becomes -1. The view is not notified here.
    rows.erase(
        std::remove_if(rows.begin(), rows.end(), [count](int r) { return r < 0 || r >= count; }),
        rows.end());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    m_selected = rows;
    m_focus = focusRow >= 0 && focusRow < count ? focusRow : -1;
}

void ProjectEditor::clearSelection()
{
    // Passing -1 empties the selection and still notifies the view.
    selectOnly(-1);
}

void ProjectEditor::selectOnly(int row)
{
    m_selected.clear();
    m_focus = -1;
    if (row >= 0 && row < m_project.items.size()) {
        m_selected.append(row);
        m_focus = row;
    }
    if (m_view)
        m_view->selectionMoved();
}

void ProjectEditor::redrawRow(int row)
{
    if (m_view)
        m_view->redrawRow(row);
}

void ProjectEditor::insertSelectedFile(const QString& key, const FilePropsTAG& props)
{
    // Nothing is inserted while no project is open or when the key is empty.
    if (!projectOpen || key.isEmpty())
        return;
    // Keys that cannot go into the panel script are refused, with a message giving the reason.
    if (!isScriptSafeKey(key)) {
        m_prompt.tell(QStringLiteral("Soubor \"%1\" nelze vložit do projektu: %2.")
                          .arg(printableKey(key), kScriptUnsafeNameReason),
                      QStringLiteral("Chyba"), PromptIcon::Error);
        return;
    }
    PrjInfoTAG item;
    item.PATH = key;
    // A picture starts with the project's picture time BTIME, other media with their own play
    // time. Every new item takes the project's default REPEAT, with no priority and no group.
    item.TIME = props.isPicture() ? static_cast<double>(m_project.BTIME) : props.TIME;
    item.REPEAT = m_project.REPEAT;
    item.fileInfo = props;
    m_project.appendItem(item);
    refreshTimes();
    // The new item is the last one, so it alone is selected and scrolled into view.
    const int last = static_cast<int>(m_project.items.size()) - 1;
    selectOnly(last);
    if (m_view)
        m_view->ensureVisible(last);
}

void ProjectEditor::editSelected(EditCode code, quint32 value)
{
    // Each row is redrawn right after its change, and the times are refreshed once for the whole
    // batch.
    for (int row : std::as_const(m_selected)) {
        applyCode(m_project.items[row], code, value);
        redrawRow(row);
    }
    refreshTimes();
}

std::optional<ValueRequest> ProjectEditor::valueRequest(ValueKind kind) const
{
    if (m_selected.isEmpty())
        return std::nullopt;
    // The dialog starts from the value of the first selected row, even when several rows are
    // selected.
    const PrjInfoTAG& first = m_project.items.at(m_selected.first());
    switch (kind) {
    case ValueKind::Repeat:
        return ValueRequest{QStringLiteral("Nastavit počet opakování"), first.REPEAT, kLeastRepeat,
                            kMostRepeat};
    case ValueKind::Priority:
        return ValueRequest{QStringLiteral("Nastavit prioritu"), first.PRIORITY, 0, kMostPriority};
    case ValueKind::PictureTime:
        break;
    }
    quint32 start = 0;
    // A non-picture, or a time not above zero, starts at 0. Times at or beyond the largest 32-bit
    // value start at that value, so the conversion never goes out of range.
    if (first.isPicture() && first.TIME > 0.0)
        start = first.TIME >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<quint32>(first.TIME);
    return ValueRequest{QStringLiteral("Nastavit čas bitmap [s]"), start, kLeastPictureTime,
                        kMostPictureTime};
}

void ProjectEditor::applyValue(ValueKind kind, quint32 value)
{
    editSelected(codeOf(kind), value);
}

void ProjectEditor::askValue(ValueKind kind, const ValueDialog& dialog)
{
    const std::optional<ValueRequest> request = valueRequest(kind);
    if (!request)
        return;
    // When the dialog gives no value, the items stay unchanged.
    const std::optional<quint32> value = dialog(*request);
    if (value)
        applyValue(kind, *value);
}

void ProjectEditor::moveItem(Direction direction)
{
    // Only a single selected item is moved, one place, and the selection follows it.
    if (m_selected.size() != 1)
        return;
    const int row = m_selected.first();
    const int neighbour = direction == Direction::Up ? row - 1 : row + 1;
    if (neighbour < 0 || neighbour >= m_project.items.size())
        return;
    m_project.items.swapItemsAt(row, neighbour);
    refreshTimes();
    selectOnly(neighbour);
}

void ProjectEditor::removeMarked()
{
    if (m_selected.isEmpty())
        return;
    const QString question = QStringLiteral("Vymazat z projektu %1 označených souborů ?")
                                 .arg(static_cast<quint32>(m_selected.size()));
    if (m_prompt.ask(question, QStringLiteral("Vymazat soubory"), PromptIcon::Warning) !=
        Answer::Yes)
        return;
    // Rows are marked first and removed later, so the indices in m_selected stay valid while
    // marking. The loop below restarts its search from the front after each removal, until no
    // marked item is left.
    for (int row : std::as_const(m_selected)) {
        m_project.items[row].deleteMark = 1;
        redrawRow(row);
    }
    refreshTimes();
    auto marked = [](const PrjInfoTAG& item) { return item.deleteMark != 0; };
    for (auto it = std::find_if(m_project.items.cbegin(), m_project.items.cend(), marked);
         it != m_project.items.cend();
         it = std::find_if(m_project.items.cbegin(), m_project.items.cend(), marked)) {
        m_project.removeItemAt(it - m_project.items.cbegin());
    }
    refreshTimes();
    // Selects row 0, or nothing when no item is left.
    selectOnly(0);
}

void ProjectEditor::sortItems()
{
    if (m_prompt.ask(QStringLiteral("Seřadit spoty abecedně ?"), QStringLiteral("Seřadit"),
                     PromptIcon::Question) != Answer::Yes)
        return;
    const QCollator& collator = czechCollator();
    // The stable sort keeps items whose paths compare equal in their former order.
    std::stable_sort(m_project.items.begin(), m_project.items.end(),
                     [&collator](const PrjInfoTAG& a, const PrjInfoTAG& b) {
                         return collator.compare(a.PATH.str(), b.PATH.str()) < 0;
                     });
    refreshTimes();
    selectOnly(0);
}

void ProjectEditor::updateFileInfo(const QString& key, const FilePropsTAG& props)
{
    // Only the first item with this key gets the new properties, and the times are not recomputed.
    for (PrjInfoTAG& item : m_project.items) {
        if (item.PATH.str() == key) {
            item.fileInfo = props;
            if (m_view)
                m_view->redrawAll();
            return;
        }
    }
}

void ProjectEditor::refreshTimes()
{
    // The view learns the new count before the times are recomputed and everything is redrawn.
    if (m_view)
        m_view->setItemCount(m_project.ITEMS);
    // extendByPriority must run before computeStatistics, which sums extRepeat into extLength, and
    // both must run before timesText, which formats those sums.
    m_project.extendByPriority();
    m_project.computeStatistics();
    if (m_view)
        m_view->redrawAll();
    m_timesText = m_project.timesText();
    if (m_view)
        m_view->timesChanged();
}

} // namespace clipvane
