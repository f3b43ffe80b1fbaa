/*
 * Keeps ITEMS equal to the size of the item list, and converts the requested minutes to seconds
 * with the product taken in 32 bits.
 */
#include "model/ProjectData.h"

namespace clipvane {

void ProjectData::appendItem(const PrjInfoTAG& item)
{
    items.append(item);
    ITEMS = static_cast<qint32>(items.size());
}

void ProjectData::removeItemAt(qsizetype index)
{
    items.removeAt(index);
    ITEMS = static_cast<qint32>(items.size());
}

void ProjectData::clearItems()
{
    items.clear();
    ITEMS = 0;
}

double ProjectData::requestedSeconds() const
{
    return static_cast<double>(static_cast<quint32>(TOTAL * 60u));
}

} // namespace clipvane
