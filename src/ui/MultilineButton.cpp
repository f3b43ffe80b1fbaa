/*
 * Paints a push button in two passes so its text can wrap. The style draws the bevel and focus
 * frame from an option emptied of text and icon. Then the icon goes at the left of the contents
 * area, centred vertically, and the text is word-wrapped and centred to its right in the enabled
 * or disabled button-text colour.
 */
#include "ui/MultilineButton.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace clipvane {

MultilineButton::MultilineButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
}

void MultilineButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The bevel and focus frame of a plain button; icon and text are drawn below.
    option.text.clear();
    option.icon = QIcon();
    painter.drawControl(QStyle::CE_PushButton, option);

    const QRect area = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    int textLeft = area.left() + 2;
    if (!icon().isNull()) {
        const QSize size = iconSize();
        const QRect iconRect(area.left() + 2, area.top() + (area.height() - size.height()) / 2,
                             size.width(), size.height());
        icon().paint(&painter, iconRect, Qt::AlignCenter,
                     isEnabled() ? QIcon::Normal : QIcon::Disabled);
        // Text starts 4 pixels after the icon: contents left 10 and a 16-pixel icon give an icon
        // from 12 to 27 and text from 31.
        textLeft = iconRect.right() + 4;
    }
    const QRect textRect(textLeft, area.top(), area.right() - textLeft, area.height());
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(textRect, Qt::AlignCenter | Qt::TextWordWrap, text());
}

} // namespace clipvane
