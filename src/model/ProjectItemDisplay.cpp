/*
 * Supplies the item list's column layout, and each cell's text and icon from a project item and
 * its library file properties. The widget asks cell by cell with an ItemListColumn index; an
 * unknown index gets an empty text.
 */
#include "model/ProjectItemDisplay.h"

#include "model/LoopBuilder.h"
#include "platform/CFormat.h"

namespace clipvane {

const std::array<ItemColumn, kItemColumnCount>& itemColumns()
{
    // Built once on the first call and shared after that; the rows must stay in ItemListColumn
    // order, because cells are asked for by that index.
    static const std::array<ItemColumn, kItemColumnCount> columns = {{
        {QStringLiteral("Soubor"), 200, Qt::AlignLeft},
        {QStringLiteral("Čas [s]"), 65, Qt::AlignRight},
        {QStringLiteral("Opak."), 50, Qt::AlignRight, QStringLiteral("99  (999)")},
        {QStringLiteral("Prio."), 40, Qt::AlignRight},
        {QStringLiteral("Exkl."), 40, Qt::AlignRight},
        {QStringLiteral("Popis"), 200, Qt::AlignLeft},
        {QStringLiteral("Kategorie"), 85, Qt::AlignLeft},
    }};
    return columns;
}

QString itemCellText(const PrjInfoTAG& item, int column)
{
    switch (column) {
    case ItemFile:
        return item.PATH;
    case ItemTime: {
        // A measured video shows the duration of its file, anything else its own time.
        const FilePropsTAG& props = item.fileInfo;
        const bool measuredVideo =
            props.TYPE == kTypeVideo && props.VALID != 0 && props.TIME != 0.0;
        return formatFixed(measuredVideo ? props.TIME : item.TIME, 0, 2);
    }
    case ItemRepeat:
        // The item's own repeat count, then extRepeat in parentheses: REPEAT 3 with extRepeat 12
        // shows "3  (12)".
        return QString::asprintf("%u  (%u)", item.REPEAT, static_cast<quint32>(item.extRepeat));
    case ItemPriority:
        return QString::number(item.PRIORITY);
    case ItemGroup:
        // The group the loop builder uses: one it does not know is shown as none.
        return builderGroup(item) == 0 ? QString() : QString::number(builderGroup(item));
    case ItemDescription:
        return item.fileInfo.DESCRIPTION;
    case ItemCategory:
        return item.fileInfo.KATEGORY;
    default:
        return QString();
    }
}

int itemCellIcon(const PrjInfoTAG& item, int column)
{
    static_assert(ItemFile == 0 && ItemTime == 1,
                  "the item list shows the media images as the library list does");
    // The column index is passed on unchanged, so the file and time columns must keep the indices
    // the library list uses; the static_assert holds them there.
    return mediaListIcon(item.fileInfo, column);
}

} // namespace clipvane
