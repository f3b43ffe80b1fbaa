#include "ui/DialogLook.h"

#include "ui/DialogUnits.h"

#include <QFont>
#include <QPlainTextEdit>
#include <QTextOption>

namespace clipvane {

QFont emphasisFont(const QFont& font)
{
    QFont emphasis = font;
    if (emphasis.pixelSize() > 0)
        emphasis.setPixelSize(int(emphasis.pixelSize() * 1.2));
    else
        emphasis.setPointSizeF(double(int(emphasis.pointSizeF() * 1.2)));
    emphasis.setWeight(QFont::DemiBold);
    return emphasis;
}

void setUpStatisticsEdit(QPlainTextEdit* edit, const DialogUnits& units)
{
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    QTextOption option = edit->document()->defaultTextOption();
    option.setTabs({QTextOption::Tab(units.toPixelsX(80), QTextOption::LeftTab),
                    QTextOption::Tab(units.toPixelsX(138), QTextOption::LeftTab)});
    edit->document()->setDefaultTextOption(option);
}

} // namespace clipvane
