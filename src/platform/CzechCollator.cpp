/*
 * Builds the Czech collator once, in a function-local static that is initialised on the first
 * call, and returns a reference to it.
 */
#include "platform/CzechCollator.h"

#include <QLocale>

namespace clipvane {

const QCollator& czechCollator()
{
    static const QCollator collator = [] {
        QCollator c(QLocale(QLocale::Czech, QLocale::CzechRepublic));
        c.setCaseSensitivity(Qt::CaseInsensitive);
        c.setNumericMode(false);
        c.setIgnorePunctuation(false);
        return c;
    }();
    return collator;
}

} // namespace clipvane
