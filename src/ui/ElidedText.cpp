#include "ui/ElidedText.h"

#include <QCheckBox>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>

namespace clipvane {
namespace {

const char* const kFullTextProperty = "clipvaneFullText";

// The width a check box's text has: the box less what its indicator, the spacing and the
// margins take (a text's bounding box may be a pixel wider than its advance).
int textRoom(const QCheckBox* box)
{
    QStyleOptionButton option;
    option.initFrom(box);
    // The spacing and the margins count only beside a text.
    option.text = QStringLiteral("x");
    const QSize bare = box->style()->sizeFromContents(QStyle::CT_CheckBox, &option,
                                                      QSize(0, box->fontMetrics().height()), box);
    return box->width() - bare.width() - 2;
}

int textRoom(const QLabel* label)
{
    return label->contentsRect().width() - 2 * label->margin() - std::max(label->indent(), 0);
}

template <class Control> void fit(Control* control)
{
    const QString text = control->property(kFullTextProperty).toString();
    const QString shown =
        control->fontMetrics().elidedText(text, Qt::ElideRight, std::max(textRoom(control), 0));
    control->setText(shown);
    control->setToolTip(shown == text ? QString() : text);
}

// Fits the text of the control it watches again after a change of size or font.
class Refitter final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::FontChange ||
            event->type() == QEvent::StyleChange) {
            if (auto* label = qobject_cast<QLabel*>(watched))
                fit(label);
            else if (auto* box = qobject_cast<QCheckBox*>(watched))
                fit(box);
        }
        return false;
    }
};

template <class Control> void show(Control* control, const QString& text)
{
    if (!control)
        return;
    // The first text given installs the watcher.
    if (!control->property(kFullTextProperty).isValid())
        control->installEventFilter(new Refitter(control));
    control->setProperty(kFullTextProperty, text);
    fit(control);
}

} // namespace

void showElided(QLabel* label, const QString& text)
{
    show(label, text);
}

void showElided(QCheckBox* box, const QString& text)
{
    show(box, text);
}

} // namespace clipvane
