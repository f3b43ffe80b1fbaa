/*
 * Builds a dialog's widgets from a DialogDesc. The DialogTemplate constructor gives the dialog its
 * font, sets a fixed size in dialog units, and creates one widget per ControlDesc through build.
 * It then forms radio groups, applies the style flags and chains the tab order in template order.
 * Widgets are kept as QPointers next to their numbers at the same index, so lookups by number, by
 * order or by range see a null, or skip the widget, once it has been deleted. Single-line edits
 * and editable combos get a validator that turns line breaks into spaces.
 */
#include "ui/DialogTemplate.h"

#include "ui/ListCtrlEx.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QTreeWidget>
#include <QValidator>

#include <algorithm>

namespace clipvane {
namespace {

// The characters counted as breaks are CR, LF, vertical tab, form feed, U+0085, and the Unicode
// line and paragraph separators.
bool isLineBreak(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\v') ||
           c == QLatin1Char('\f') || c == QChar(0x85) || c == QChar::LineSeparator ||
           c == QChar::ParagraphSeparator;
}

// A single-line field never holds a line break, whether the text was pasted, dropped or
// set from a record: a line break inside it becomes a space (CR LF one space), those at
// either end are dropped. Such a text would otherwise travel on into files whose lines it
// breaks (the panel script, the records).
class SingleLineValidator final : public QValidator {
public:
    using QValidator::QValidator;

    State validate(QString& text, int& position) const override
    {
        // Text without any break is accepted unchanged, which is the usual case while typing.
        if (std::none_of(text.cbegin(), text.cend(), isLineBreak))
            return Acceptable;
        const auto first = std::find_if_not(text.cbegin(), text.cend(), isLineBreak);
        const auto last = std::find_if_not(text.crbegin(), text.crend(), isLineBreak);
        const qsizetype begin = first - text.cbegin();
        // The values begin and end bound the text between the leading and trailing breaks. For
        // "\nab\r\ncd\n", begin is 1 and end is 7, and the result is "ab cd". A text made only of
        // breaks gives begin equal to the size and end 0, so it becomes empty.
        const qsizetype end = text.size() - (last - text.crbegin());
        QString line;
        line.reserve(text.size());
        int newPosition = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            // The cursor maps to the length built up to that point, so it stays before the same
            // character even after dropped breaks.
            if (i == position)
                newPosition = int(line.size());
            if (i < begin || i >= end)
                continue;
            const QChar c = text.at(i);
            if (!isLineBreak(c))
                line += c;
            else if (!(c == QLatin1Char('\r') && i + 1 < end &&
                       text.at(i + 1) == QLatin1Char('\n')))
                line += QLatin1Char(' ');
        }
        // A cursor at or past the end moves to the end of the rewritten text.
        if (position >= text.size())
            newPosition = int(line.size());
        text = line;
        position = newPosition;
        // The result is always Acceptable, because the text has been rewritten into a single line.
        return Acceptable;
    }
};

} // namespace

QString displayLines(const QString& text)
{
    // Only CR LF pairs are turned into LF for display; a lone CR is kept.
    return QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

QFont dialogFont(const DialogDesc& desc)
{
    QFont font = QApplication::font();
    // The template's point size replaces the application font's size only when it is positive.
    if (desc.pointSize > 0)
        font.setPointSize(desc.pointSize);
    return font;
}

DialogTemplate::DialogTemplate(QWidget* dialog, const DialogDesc& desc,
                               const CustomControlFactory& customFactory)
    : m_desc(desc), m_units(dialogFont(desc))
{
    // The dialog gets the same font that m_units was built from, so dialog units are measured in
    // the font the controls use. The object name is the template number, just as it is for the
    // controls.
    dialog->setFont(dialogFont(desc));
    dialog->setWindowTitle(QString::fromUtf16(desc.caption));
    dialog->setObjectName(QString::number(desc.number));
    dialog->setFixedSize(m_units.toPixels(QSize(desc.width, desc.height)));

    QButtonGroup* radioGroup = nullptr;
    QWidget* previousTabStop = nullptr;
    for (const ControlDesc& control : desc.controls) {
        QWidget* widget = build(dialog, control, customFactory);
        // Buttons are grouped in template order: a radio marked GroupStart, or the first radio,
        // opens a new exclusive group. A non-radio control marked GroupStart ends the current
        // group, so the next radio opens a new one.
        if (control.kind == ControlKind::RadioButton) {
            // Radio buttons up to the next group start exclude one another, as in a
            // dialog whose group begins with the first button.
            if (!radioGroup || (control.style & ControlStyle::GroupStart)) {
                radioGroup = new QButtonGroup(dialog);
                radioGroup->setExclusive(true);
            }
            radioGroup->addButton(static_cast<QRadioButton*>(widget));
        } else if (control.style & ControlStyle::GroupStart) {
            radioGroup = nullptr;
        }
        if (control.style & ControlStyle::Disabled)
            widget->setEnabled(false);
        if (control.style & ControlStyle::Hidden)
            widget->setVisible(false);
        if (control.style & ControlStyle::NoTabStop)
            widget->setFocusPolicy(Qt::NoFocus);
        // Only focusable widgets join the tab chain, in template order. Controls marked NoTabStop
        // and group boxes are left out.
        if (widget->focusPolicy() != Qt::NoFocus) {
            if (previousTabStop)
                QWidget::setTabOrder(previousTabStop, widget);
            previousTabStop = widget;
        }
        // Both lists grow together, so index i in m_controls belongs to the number at index i in
        // m_numbers.
        m_controls.append(widget);
        m_numbers.append(control.number);
    }
}

QWidget* DialogTemplate::build(QWidget* dialog, const ControlDesc& desc,
                               const CustomControlFactory& customFactory)
{
    // A null text in the template gives a null QString, so labels, edits and buttons start empty.
    const QString text = desc.text ? QString::fromUtf16(desc.text) : QString();
    const QRect geometry = m_units.toPixels(QRect(desc.x, desc.y, desc.width, desc.height));
    QWidget* widget = nullptr;

    switch (desc.kind) {
    case ControlKind::Label:
    case ControlKind::Picture: {
        auto* label = new QLabel(dialog);
        label->setTextFormat(Qt::PlainText);
        if (desc.kind == ControlKind::Label)
            label->setText(displayLines(text));
        // Only labels wrap. They do not wrap when EndEllipsis is set without Multiline, or when
        // they are less than 16 units high, such as a one-line label 8 units high.
        label->setWordWrap(desc.kind == ControlKind::Label &&
                           (desc.style & (ControlStyle::Multiline | ControlStyle::EndEllipsis)) !=
                               ControlStyle::EndEllipsis &&
                           desc.height >= 16);
        Qt::Alignment alignment = Qt::AlignTop;
        if (desc.style & ControlStyle::CenterText)
            alignment |= Qt::AlignHCenter;
        else if (desc.style & ControlStyle::RightText)
            alignment |= Qt::AlignRight;
        else
            alignment |= Qt::AlignLeft;
        label->setAlignment(alignment);
        if (desc.style & ControlStyle::Border)
            label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        widget = label;
        break;
    }
    case ControlKind::GroupBox: {
        auto* group = new QGroupBox(text, dialog);
        group->setFocusPolicy(Qt::NoFocus);
        widget = group;
        break;
    }
    case ControlKind::Edit:
        if (desc.style & ControlStyle::Multiline) {
            auto* edit = new QPlainTextEdit(dialog);
            edit->setPlainText(text);
            edit->setReadOnly(desc.style & ControlStyle::ReadOnly);
            edit->setTabChangesFocus(true);
            widget = edit;
        } else {
            auto* edit = new QLineEdit(text, dialog);
            edit->setReadOnly(desc.style & ControlStyle::ReadOnly);
            if (desc.style & ControlStyle::Password)
                edit->setEchoMode(QLineEdit::Password);
            // Number edits accept only digits, including no digits at all. Other single-line edits
            // get the line-break validator instead.
            if (desc.style & ControlStyle::Number) {
                edit->setValidator(new QRegularExpressionValidator(
                    QRegularExpression(QStringLiteral("[0-9]*")), edit));
            } else {
                edit->setValidator(new SingleLineValidator(edit));
            }
            if (desc.style & ControlStyle::RightText)
                edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            widget = edit;
        }
        break;
    case ControlKind::PushButton:
    case ControlKind::DefaultButton:
    case ControlKind::IconButton:
    case ControlKind::ToggleButton: {
        auto* button = new QPushButton(dialog);
        if (desc.kind == ControlKind::IconButton) {
            button->setToolTip(text);
            button->setAccessibleName(text);
        } else {
            button->setText(text);
        }
        button->setDefault(desc.kind == ControlKind::DefaultButton);
        button->setAutoDefault(desc.kind != ControlKind::ToggleButton);
        button->setCheckable(desc.kind == ControlKind::ToggleButton);
        widget = button;
        break;
    }
    case ControlKind::CheckBox:
        widget = new QCheckBox(text, dialog);
        break;
    case ControlKind::RadioButton: {
        auto* radio = new QRadioButton(text, dialog);
        // Exclusivity comes from the template's button groups, not from the parent.
        radio->setAutoExclusive(false);
        widget = radio;
        break;
    }
    case ControlKind::ComboBox:
    case ControlKind::DropList: {
        auto* combo = new QComboBox(dialog);
        combo->setEditable(desc.kind == ControlKind::ComboBox);
        if (combo->isEditable()) {
            combo->setInsertPolicy(QComboBox::NoInsert);
            combo->setValidator(new SingleLineValidator(combo));
        }
        // The template's height is that of the open list; the closed box keeps the
        // height of one edit line.
        const int boxHeight = std::min(geometry.height(), m_units.toPixelsY(14));
        combo->setGeometry(geometry.x(), geometry.y(), geometry.width(),
                           std::max(boxHeight, combo->sizeHint().height()));
        combo->setMaxVisibleItems(
            std::max(1, (geometry.height() - boxHeight) / std::max(1, m_units.toPixelsY(8))));
        widget = combo;
        break;
    }
    case ControlKind::ProgressBar: {
        auto* bar = new QProgressBar(dialog);
        bar->setTextVisible(false);
        widget = bar;
        break;
    }
    case ControlKind::DateEdit: {
        auto* date = new QDateEdit(dialog);
        date->setCalendarPopup(true);
        date->setDisplayFormat(QStringLiteral("d.M.yyyy"));
        widget = date;
        break;
    }
    case ControlKind::IpAddress: {
        auto* edit = new QLineEdit(dialog);
        // The mask allows four groups of up to three digits, with underscores as blanks.
        edit->setInputMask(QStringLiteral("000.000.000.000;_"));
        widget = edit;
        break;
    }
    case ControlKind::ListView:
        widget = new ListCtrlEx(dialog);
        break;
    case ControlKind::TreeView: {
        auto* tree = new QTreeWidget(dialog);
        tree->setHeaderHidden(true);
        widget = tree;
        break;
    }
    case ControlKind::TabControl:
        widget = new QTabWidget(dialog);
        break;
    case ControlKind::Custom:
        // When there is no factory, or the factory returns null, a plain QWidget stands in, so
        // every ControlDesc still has a widget and the two parallel lists stay aligned. A widget
        // the factory made under another parent is moved into the dialog.
        if (customFactory)
            widget = customFactory(desc, dialog);
        if (!widget)
            widget = new QWidget(dialog);
        else if (widget->parentWidget() != dialog)
            widget->setParent(dialog);
        break;
    }

    // Controls with a negative number get no object name, and control() returns null for negative
    // numbers, so such controls can only be reached by order.
    if (desc.number >= 0)
        widget->setObjectName(QString::number(desc.number));
    // Combo boxes were already placed with their own reduced height, and setting the template
    // rectangle here would undo it.
    if (desc.kind != ControlKind::ComboBox && desc.kind != ControlKind::DropList)
        widget->setGeometry(geometry);
    return widget;
}

QWidget* DialogTemplate::control(int number) const
{
    if (number < 0)
        return nullptr;
    const qsizetype index = m_numbers.indexOf(number);
    // When a number appears more than once, the first match wins. A widget deleted since being
    // built gives null.
    return index < 0 ? nullptr : m_controls.at(index).data();
}

QList<QWidget*> DialogTemplate::controls() const
{
    // The list leaves out deleted widgets, so its indexes can differ from template order;
    // controlAt and orderOf use template order.
    QList<QWidget*> alive;
    alive.reserve(m_controls.size());
    for (const QPointer<QWidget>& widget : m_controls) {
        if (widget)
            alive.append(widget.data());
    }
    return alive;
}

QWidget* DialogTemplate::controlAt(qsizetype order) const
{
    // The result is null for an order out of range, and also for a widget that has been deleted.
    return order >= 0 && order < m_controls.size() ? m_controls.at(order).data() : nullptr;
}

int DialogTemplate::orderOf(const QWidget* widget) const
{
    if (!widget)
        return -1;
    for (qsizetype i = 0; i < m_controls.size(); ++i) {
        if (m_controls.at(i).data() == widget)
            return int(i);
    }
    return -1;
}

int DialogTemplate::numberOf(const QWidget* widget) const
{
    const int index = orderOf(widget);
    // The result is -1 for a null widget or for one that is not among the template's controls.
    return index < 0 ? -1 : m_numbers.at(index);
}

QList<QWidget*> DialogTemplate::range(int firstNumber, int lastNumber) const
{
    // The range is inclusive and in template order, using the first index of each number. It is
    // empty when either number is missing or when the last one comes before the first. Deleted
    // widgets inside the range are skipped.
    const qsizetype first = firstNumber < 0 ? -1 : m_numbers.indexOf(firstNumber);
    const qsizetype last = lastNumber < 0 ? -1 : m_numbers.indexOf(lastNumber);
    if (first < 0 || last < first)
        return {};
    QList<QWidget*> widgets;
    for (qsizetype i = first; i <= last; ++i) {
        if (m_controls.at(i))
            widgets.append(m_controls.at(i).data());
    }
    return widgets;
}

} // namespace clipvane
