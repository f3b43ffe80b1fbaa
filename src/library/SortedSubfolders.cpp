#include "library/SortedSubfolders.h"

#include "platform/CzechCollator.h"

#include <algorithm>

namespace clipvane {

QStringList sortedSubfolders(const QString& root, const QString& relDir, WalkBudget* budget)
{
    // Names first, sorted afterwards: no folder stays open while its children are listed.
    QStringList names;
    walkDirectory(
        root, relDir,
        [&names](const QString& name, const QString&, const QString&) { names.append(name); },
        WalkMode::Folders, budget);
    const QCollator& collator = czechCollator();
    std::stable_sort(names.begin(), names.end(), [&collator](const QString& a, const QString& b) {
        return collator.compare(a, b) < 0;
    });
    return names;
}

} // namespace clipvane
