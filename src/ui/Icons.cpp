#include "ui/Icons.h"

#include <QFile>
#include <QString>

#include <initializer_list>

// The resource lives in a static library, so its registration function is not pulled in
// by the linker on its own; it has to be called once. Q_INIT_RESOURCE names a global
// function and so cannot be used inside a namespace.
static void initIconResource()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(icons);
        return true;
    }();
    Q_UNUSED(registered);
}

namespace clipvane {

namespace {

QList<QIcon> iconsOf(std::initializer_list<int> numbers)
{
    QList<QIcon> icons;
    icons.reserve(qsizetype(numbers.size()));
    for (int number : numbers)
        icons.append(resourceIcon(number));
    return icons;
}

} // namespace

QIcon resourceIcon(int number)
{
    initIconResource();
    // The resource itself says which numbers have an icon; QIcon would accept any name
    // and only fail when painting.
    const QString path = QStringLiteral(":/icons/%1.svg").arg(number);
    if (!QFile::exists(path))
        return QIcon();
    return QIcon(path);
}

QList<QIcon> smallImageList()
{
    return iconsOf({136, 131, 135, 138});
}

QList<QIcon> programImageList()
{
    return iconsOf({142, 141, 261, 262});
}

} // namespace clipvane
