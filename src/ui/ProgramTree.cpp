/*
 * Builds a tree widget from the flat folder table and finds nodes again by their table index. Each
 * node keeps that index in its user-role data. Lookup is a depth-first search from every top-level
 * item.
 */
#include "ui/ProgramTree.h"

#include <QTreeWidget>

namespace clipvane {
namespace {

constexpr int kEntryRole = Qt::UserRole;

// Depth-first search: a node is checked before its children, and the first match wins.
QTreeWidgetItem* findNode(QTreeWidgetItem* node, int index)
{
    if (programDirIndex(node) == index)
        return node;
    for (int i = 0; i < node->childCount(); ++i) {
        if (QTreeWidgetItem* found = findNode(node->child(i), index))
            return found;
    }
    return nullptr;
}

} // namespace

void fillProgramTree(QTreeWidget* tree, const ProgramDirs& dirs)
{
    tree->clear();
    // Parents come before their children in the table.
    QList<QTreeWidgetItem*> nodes;
    nodes.reserve(dirs.count());
    for (int i = 0; i < dirs.count(); ++i) {
        const ProgramDirTAG& entry = dirs.entries[i];
        // Because nodes.size() equals i here, a parent index that is negative or not yet created
        // puts the entry at the top level; for example, entry 2 naming parent 3 becomes a
        // top-level node.
        QTreeWidgetItem* node = entry.parent >= 0 && entry.parent < nodes.size()
                                    ? new QTreeWidgetItem(nodes[entry.parent])
                                    : new QTreeWidgetItem(tree);
        node->setText(0, entry.text);
        node->setData(0, kEntryRole, i);
        nodes.append(node);
    }
    tree->expandAll();
    // For an empty table no node has index 0, so nothing is selected.
    selectProgramDirNode(tree, 0);
}

int programDirIndex(const QTreeWidgetItem* node)
{
    if (!node)
        return -1;
    bool ok = false;
    const int index = node->data(0, kEntryRole).toInt(&ok);
    // A node without a stored index makes toInt fail, and it counts as -1.
    return ok ? index : -1;
}

QTreeWidgetItem* programDirNode(QTreeWidget* tree, int index)
{
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        if (QTreeWidgetItem* found = findNode(tree->topLevelItem(i), index))
            return found;
    }
    return nullptr;
}

bool selectProgramDirNode(QTreeWidget* tree, int index)
{
    QTreeWidgetItem* node = programDirNode(tree, index);
    if (!node)
        return false;
    tree->setCurrentItem(node);
    tree->scrollToItem(node);
    return true;
}

} // namespace clipvane
