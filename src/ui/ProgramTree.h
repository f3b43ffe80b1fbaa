#pragma once
// The programs tree of the open and save-as dialogs: a tree widget showing the folder
// table `programDirs`, each node carrying the index of its entry.

#include "store/ProgramStore.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace clipvane {

// Replaces the tree's nodes by the entries of `dirs`, every node expanded, and selects
// the root node.
void fillProgramTree(QTreeWidget* tree, const ProgramDirs& dirs);

// The entry index of a node; -1 for none.
int programDirIndex(const QTreeWidgetItem* node);
// The node of entry `index`; null for none.
QTreeWidgetItem* programDirNode(QTreeWidget* tree, int index);

// Selects the node of entry `index` and scrolls it into view; false for none.
bool selectProgramDirNode(QTreeWidget* tree, int index);

} // namespace clipvane
