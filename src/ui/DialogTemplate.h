#pragma once
// DialogTemplate: a dialog's controls declared as a table and built into Qt widgets.
//
// Each dialog of the application is described by a DialogDesc: its number, caption, size
// in dialog units and font, and its controls in template order, each with its number,
// kind, text, rectangle in dialog units and style. Building the template creates every
// control as a direct child of the dialog, placed by the dialog units of the dialog font,
// names each numbered control by its number (so `control(1024)` finds it) and chains the
// tab order in template order. Template order is also the window order that range
// operations (enable a run of controls) follow.

#include "ui/DialogUnits.h"

#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>
#include <span>

class QFont;
class QWidget;

namespace clipvane {

enum class ControlKind {
    Label,         // static text; Qt::PlainText, no word wrap unless Multiline
    GroupBox,      // frame with a caption; a sibling of the controls inside it
    Edit,          // single-line edit (QLineEdit, never holding a line break: a pasted one
                   // becomes a space), or QPlainTextEdit with Multiline
    PushButton,    // QPushButton
    DefaultButton, // QPushButton that Enter presses when no other button has the focus
    IconButton,    // QPushButton showing an icon; the text is its tool tip and accessible name
    ToggleButton,  // push-like button that stays pressed or released (checkable QPushButton)
    CheckBox,      // QCheckBox
    RadioButton,   // QRadioButton; buttons up to the next GroupStart form one exclusive group
    ComboBox,      // editable combo box (edit field plus list; its field as a single-line edit)
    DropList,      // drop-down list, not editable
    ProgressBar,   // QProgressBar without text
    DateEdit,      // date picker (QDateEdit with a calendar pop-up)
    IpAddress,     // address edit: QLineEdit with a dotted-quad input mask
    ListView,      // report list (ListCtrlEx)
    TreeView,      // QTreeWidget
    TabControl,    // QTabWidget
    Picture,       // QLabel drawing a picture
    Custom,        // a widget of the dialog's own, made by the template's factory
};

// Style bits of a control.
namespace ControlStyle {
enum : unsigned {
    None = 0,
    ReadOnly = 1u << 0,    // edits: read-only
    Disabled = 1u << 1,    // created disabled
    Hidden = 1u << 2,      // created hidden
    NoPrefix = 1u << 3,    // labels: "&" is shown, not a mnemonic (always so for labels here)
    EndEllipsis = 1u << 4, // labels: a text too long for the label ends with "…"
    Password = 1u << 5,    // edits: masked input
    Number = 1u << 6,      // edits: digits only
    Multiline = 1u << 7,   // edits and labels: several lines
    Border = 1u << 8,      // labels and pictures: a sunken frame
    GroupStart = 1u << 9,  // starts a new group (radio buttons)
    Sorted = 1u << 10,     // combo boxes: items kept sorted
    CenterText = 1u << 11, // labels: centred text
    RightText = 1u << 12,  // labels and edits: right-aligned text
    NoTabStop = 1u << 13,  // the control is skipped by Tab
};
}

struct ControlDesc {
    int number; // the control's number; -1 for a control without one
    ControlKind kind;
    const char16_t* text;    // caption or initial text; may be empty
    int x, y, width, height; // dialog units
    unsigned style = ControlStyle::None;
};

struct DialogDesc {
    int number;
    const char16_t* caption;
    int width, height; // client area in dialog units
    const char16_t* fontFamily;
    int pointSize;
    std::span<const ControlDesc> controls;
};

// A text with CR LF line ends (as the files and the texts of the system have them) with
// LF alone, which is where the labels and edits here break their lines.
QString displayLines(const QString& text);

// The font a template's dialog is shown in. The Windows dialog families have no
// counterpart here; the desktop's general font family is used at the template's size.
QFont dialogFont(const DialogDesc& desc);

// Makes the widget of a ControlKind::Custom control as a child of `dialog`; the template
// then names, places and chains it like any other control.
using CustomControlFactory = std::function<QWidget*(const ControlDesc& desc, QWidget* dialog)>;

class DialogTemplate {
public:
    // Builds the controls of `desc` into `dialog`: font, caption, fixed client size and
    // every control. `dialog` owns the widgets. A Custom control without a factory (or
    // whose factory gives nothing) is a plain empty widget.
    DialogTemplate(QWidget* dialog, const DialogDesc& desc,
                   const CustomControlFactory& customFactory = {});

    const DialogDesc& desc() const { return m_desc; }
    const DialogUnits& units() const { return m_units; }

    // The control with `number`, or null (also once the widget has been destroyed).
    QWidget* control(int number) const;
    template <class Widget> Widget* control(int number) const
    {
        return qobject_cast<Widget*>(control(number));
    }
    // The number of a control of this template; -1 for others and unnumbered ones.
    int numberOf(const QWidget* widget) const;

    // Every control still alive, in template order, unnumbered ones included.
    QList<QWidget*> controls() const;
    // Position of `widget` in template order; -1 when it is not a control of the template.
    int orderOf(const QWidget* widget) const;
    // The control at position `order` of the template; null when out of range or gone.
    QWidget* controlAt(qsizetype order) const;
    qsizetype controlCount() const { return m_controls.size(); }
    // The controls from `first` to `last` in template order, both included (those still
    // alive); empty when either is missing or `last` comes before `first`.
    QList<QWidget*> range(int firstNumber, int lastNumber) const;

    // Pixels of a rectangle in dialog units of this template.
    QRect toPixels(const QRect& units) const { return m_units.toPixels(units); }

private:
    QWidget* build(QWidget* dialog, const ControlDesc& desc,
                   const CustomControlFactory& customFactory);

    DialogDesc m_desc;
    DialogUnits m_units;
    // Guarded: a dialog may delete a control of its own (or a widget may be destroyed
    // with a parent it was moved to); lookups then find nothing instead of a dangling
    // pointer.
    QList<QPointer<QWidget>> m_controls;
    QList<int> m_numbers;
};

} // namespace clipvane
