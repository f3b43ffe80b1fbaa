#pragma once
// Icons: the application's own small pictures, drawn as SVG and compiled into the
// ":/icons" resource. Each icon is known by its resource number (131 is the film strip
// that is also the window icon). The two image lists give the pictures of the list
// controls in the order their image indexes refer to.

#include <QIcon>
#include <QList>

namespace clipvane {

// The icon with the given resource number, or a null icon when the number has none.
QIcon resourceIcon(int number);

// Images of the item and library lists, by index: not valid, video, picture, sound.
QList<QIcon> smallImageList();

// Images of the program list, by index: sort arrow, plain document, program with a
// project file, program with several windows.
QList<QIcon> programImageList();

} // namespace clipvane
