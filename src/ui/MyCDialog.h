#pragma once
// MyCDialog and DDX_Robot: the base of every dialog of the application.
//
// DDX_Robot keeps a list of bindings, each tying one control to one variable with a typed
// text form. It copies every variable into its control on demand (`loadControls`), copies
// one control back into its variable whenever the user changes that control
// (`readControl`), validates numbers and dates when the user leaves the control, and then
// calls one overridable callback, `onBoundChange`, with the number of the control that
// changed. There is no apply step: a bound variable follows its control while the user
// types, so a dialog closed with any button has already changed its variables.
//
// MyCDialog is a QDialog built from a DialogTemplate that mixes in the robot. It turns
// the controls' Qt signals into the robot's notifications, moves the focus on Enter when
// asked to, can swallow Cancel, and runs its initialisation (`onInitDialog`) once, just
// before the dialog is first shown.
//
// How each binding kind shows and reads its variable is in BindingKinds.cpp; the reading
// of typed numbers, dates and addresses is the core's (platform/TypedText.h).

#include "library/XmlRecord.h"
#include "platform/FixedText.h"
#include "platform/UserPrompt.h"
#include "ui/DialogTemplate.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

class QTabWidget;

namespace clipvane {

// Binding kinds. The numbers are part of the scheme: dialogs and tests use them as they
// stand.
enum BindKind : int {
    BIND_TEXT = 1,              // edit; text of fixed capacity
    BIND_WTEXT = 2,             // edit; the same (all text is UTF-16 here)
    BIND_TEXT_ALT = 3,          // as BIND_TEXT
    BIND_WTEXT_ALT = 4,         // as BIND_WTEXT
    BIND_COMBO_TEXT = 5,        // editable combo box; text
    BIND_COMBO_WTEXT = 6,       // as BIND_COMBO_TEXT
    BIND_COMBO_INDEX = 7,       // combo box; int32 index, -1 for none
    BIND_COMBO_DECIMAL = 8,     // drop-down list of decimal numbers; int32, clamped
    BIND_COMBO_INT = 9,         // editable combo box; int32
    BIND_COMBO_HEX = 10,        // editable combo box; int32 shown and read as hexadecimal
    BIND_COMBO_REAL = 11,       // drop-down list of decimal numbers; double
    BIND_COMBO_HEXLIST = 12,    // drop-down list of hexadecimal numbers; int32
    BIND_COMBO_PICK = 13,       // drop-down list; text chosen among the items
    BIND_COMBO_WPICK = 14,      // as BIND_COMBO_PICK
    BIND_COMBO_DATAREF = 15,    // combo box whose items carry a pointer to an int32; int32
    BIND_COMBO_DATA = 16,       // combo box whose items carry an int32; int32
    BIND_COMBO_INDEX_TEXT = 17, // combo box; int32 index and the text into `textBuf`
    BIND_COMBO_DATA_TEXT = 18,  // as BIND_COMBO_DATA plus the text into `textBuf`
    BIND_COMBO_DATA_WTEXT = 19, // as BIND_COMBO_DATA_TEXT
    BIND_INT = 20,              // edit; int32 (width 4) or int64 (width 8)
    BIND_HEX = 21,              // edit; int32 shown and read as hexadecimal
    BIND_REAL = 22,             // edit; double
    BIND_DATE = 23,             // edit; DateDMY as "d.m.y"
    BIND_CHECK = 24,            // check box; byte 0/1
    BIND_RADIO = 25,            // one radio button of a group; byte shared by the group
    BIND_CHECK_CHAR = 26,       // check box; char '1' or ' '
    BIND_CHECK_DIGIT = 27,      // check box; char '1' or '0'
    BIND_CHECK_BIT = 28,        // check box; one bit of an int32
    BIND_DATEPICK = 29,         // date picker; DateDMY
    BIND_DATEPICK16 = 30,       // date picker; Date16
    BIND_DATEPICK16B = 31,      // as BIND_DATEPICK16
    BIND_IPADDR = 32,           // address edit; uint32, first field in the highest byte
};

// Options of the integer kinds (8, 9, 10, 20, 21). With BIND_OPT_STRICT_RANGE a value
// outside the range never reaches the variable, not even while it is typed (without it a
// range above zero lets "1" through on the way to "12").
enum : int { BIND_OPT_EMPTY_ZERO = 1, BIND_OPT_STRICT_RANGE = 2 };
// Options of BIND_REAL.
enum : quint8 {
    BIND_REAL_EMPTY_ZERO = 1,   // empty text for 0.0
    BIND_REAL_ZERO_ALLOWED = 2, // 0.0 is accepted outside the range
    BIND_REAL_GROUPED0 = 4,     // shown with formatGrouped0; not read back
    BIND_REAL_GROUPED2 = 8,     // shown with formatGrouped2; not read back
};

// The date variables are the record files' date types: DateDMY is the 4-byte date (day,
// month, year; all zero for no date), Date16 the date of three 16-bit fields.
using DateDMY = XmlDate4;
using Date16 = XmlDate;

// A text variable of fixed capacity (characters including the terminator), reached
// through accessors so that a record's FixedText keeps its own rules.
struct TextVar {
    std::function<QString()> get;
    std::function<void(const QString&)> set;
    int capacity = 0;

    bool isSet() const { return bool(get) && bool(set); }

    template <int N> static TextVar of(FixedText<N>& text)
    {
        return {[&text] { return text.str(); }, [&text](const QString& value) { text = value; }, N};
    }
    // A plain string used as a buffer of `capacity` characters.
    static TextVar of(QString& text, int capacity)
    {
        return {[&text] { return text; }, [&text](const QString& value) { text = value; },
                capacity};
    }
};

// An unsigned 32-bit field bound as the int32 variable of the integer kinds: the same
// 32 bits seen as signed.
inline qint32& asInt32(quint32& field)
{
    return reinterpret_cast<qint32&>(field);
}

// Kinds whose variable is a text of fixed capacity (1–6, 13, 14).
constexpr bool isTextBindKind(int kind)
{
    return (kind >= BIND_TEXT && kind <= BIND_COMBO_WTEXT) || kind == BIND_COMBO_PICK ||
           kind == BIND_COMBO_WPICK;
}

// Kinds shown in an edit-type control (1–4, 20–23, 32).
constexpr bool isEditBindKind(int kind)
{
    return (kind >= BIND_TEXT && kind <= BIND_WTEXT_ALT) ||
           (kind >= BIND_INT && kind <= BIND_DATE) || kind == BIND_IPADDR;
}

// Kinds that copy the combo box's text into a second variable, `textBuf` (17–19).
constexpr bool isComboTextCopyKind(int kind)
{
    return kind >= BIND_COMBO_INDEX_TEXT && kind <= BIND_COMBO_DATA_WTEXT;
}

namespace bind_detail {
template <BindKind Kind> constexpr auto variableOf()
{
    if constexpr (isTextBindKind(Kind))
        return std::type_identity<TextVar>{};
    else if constexpr (Kind == BIND_COMBO_REAL || Kind == BIND_REAL)
        return std::type_identity<double>{};
    else if constexpr (Kind == BIND_DATE || Kind == BIND_DATEPICK)
        return std::type_identity<DateDMY>{};
    else if constexpr (Kind == BIND_DATEPICK16 || Kind == BIND_DATEPICK16B)
        return std::type_identity<Date16>{};
    else if constexpr (Kind == BIND_CHECK || Kind == BIND_RADIO)
        return std::type_identity<quint8>{};
    else if constexpr (Kind == BIND_CHECK_CHAR || Kind == BIND_CHECK_DIGIT)
        return std::type_identity<char>{};
    else if constexpr (Kind == BIND_IPADDR)
        return std::type_identity<quint32>{};
    else
        return std::type_identity<qint32>{};
}
} // namespace bind_detail

// The variable a binding of `Kind` ties its control to: TextVar for the text kinds,
// qint32 (7–10, 12, 15–21, 28; BIND_INT also takes a qint64), double (11, 22), quint8
// (24, 25), char (26, 27), DateDMY (23, 29), Date16 (30, 31), quint32 (32).
template <BindKind Kind>
using BoundVariable = typename decltype(bind_detail::variableOf<Kind>())::type;

// One binding between a control and a variable. It is made by `of<Kind>`, which takes
// the variable of that kind only, so a binding whose kind and variable disagree does not
// compile; the parameters of the kind are filled in afterwards.
class BindingTAG {
public:
    BindingTAG() = default;

    // A binding of `Kind` on `var`; for kinds 17–19 also the text copy's variable.
    template <BindKind Kind>
    requires(!isTextBindKind(Kind) && !isComboTextCopyKind(Kind)) static BindingTAG
        of(int ctrlId, BoundVariable<Kind>& var)
    {
        return BindingTAG(ctrlId, Kind, Variable(&var));
    }
    template <BindKind Kind>
    requires(Kind == BIND_INT) static BindingTAG of(int ctrlId, qint64& var)
    {
        return BindingTAG(ctrlId, Kind, Variable(&var));
    }
    template <BindKind Kind>
    requires(isTextBindKind(Kind)) static BindingTAG of(int ctrlId, const TextVar& text)
    {
        return BindingTAG(ctrlId, Kind, Variable(text));
    }
    template <BindKind Kind, int N>
    requires(isTextBindKind(Kind)) static BindingTAG of(int ctrlId, FixedText<N>& text)
    {
        return of<Kind>(ctrlId, TextVar::of(text));
    }
    template <BindKind Kind>
    requires(isComboTextCopyKind(Kind)) static BindingTAG
        of(int ctrlId, qint32& var, const TextVar& textCopy)
    {
        BindingTAG binding(ctrlId, Kind, Variable(&var));
        binding.textBuf = textCopy;
        return binding;
    }

    int ctrlId = 0;
    int kind() const { return m_kind; }
    // The bound variable; T is the variable type of the binding's kind (BoundVariable).
    template <class T> T& var() const { return *std::get<T*>(m_var); }
    // Whether the variable is that one (the bindings of a radio group share one byte).
    template <class T> bool bindsTo(const T& variable) const
    {
        const auto* held = std::get_if<T*>(&m_var);
        return held && *held == &variable;
    }
    // The variable of the text kinds; its capacity is the binding's.
    const TextVar& text() const
    {
        static const TextVar none;
        const auto* held = std::get_if<TextVar>(&m_var);
        return held ? *held : none;
    }
    // Bytes of a BIND_INT variable: 4 or 8.
    int width() const { return std::holds_alternative<qint64*>(m_var) ? 8 : 4; }

    // Integer kinds: both 0 for no range.
    int minimum = 0;
    int maximum = 0;
    int options = 0;

    // BIND_REAL.
    std::optional<QString> format; // a printf format for one double, e.g. "%.1lf"
    double realMinimum = 0.0;
    double realMaximum = 0.0;
    quint8 realOptions = 0;

    // Kinds 17–19: where the combo box's text goes.
    TextVar textBuf;

    int groupIndex = 0; // BIND_RADIO
    int bitNo = 0;      // BIND_CHECK_BIT

private:
    using Variable = std::variant<std::monostate, TextVar, qint32*, qint64*, double*, quint8*,
                                  char*, DateDMY*, Date16*, quint32*>;
    BindingTAG(int id, int kind, Variable var) : ctrlId(id), m_kind(kind), m_var(std::move(var)) {}

    int m_kind = 0;
    Variable m_var;
};

// Item data of a BIND_COMBO_DATAREF combo box: a pointer to the item's int32 value, put
// into the item with `combo->addItem(text, comboDataRef(&value))`. The items of
// BIND_COMBO_DATA (and 18, 19) carry their int32 directly as item data.
inline QVariant comboDataRef(const qint32* value)
{
    return QVariant::fromValue(static_cast<void*>(const_cast<qint32*>(value)));
}

// Notifications a control sends to its dialog.
enum class ControlNotification {
    TextChanged,      // an edit's text changed (by the user or by the program)
    FocusLost,        // the control lost the focus to another control of the dialog
    EditTextChanged,  // the edit field of a combo box changed
    SelectionChanged, // the user selected a list item of a combo box
    Clicked,          // a button was clicked
    DateChanged,      // a date picker's date changed
    Other,
};

class DDX_Robot {
public:
    DDX_Robot() = default;
    virtual ~DDX_Robot() = default;
    DDX_Robot(const DDX_Robot&) = delete;
    DDX_Robot& operator=(const DDX_Robot&) = delete;

    QPointer<QWidget> owner; // the window whose direct children are the bound controls
    QList<BindingTAG> bindings;
    int notifyEnabled = 1;
    int inCallback = 0;
    int currentId = 0;

    // A BIND_TEXT binding; the control takes at most capacity - 1 characters.
    void bindText(int ctrlId, const TextVar& var);
    template <int N> void bindText(int ctrlId, FixedText<N>& var)
    {
        bindText(ctrlId, TextVar::of(var));
    }
    // A BIND_INT binding of width 4 without range; the control takes at most 12
    // characters. An unsigned field is bound as the same 32 bits.
    void bindInt(int ctrlId, qint32& var, int options = 0);
    void bindInt(int ctrlId, quint32& var, int options = 0);
    // The same with the range [minimum, maximum], strictly kept: a text outside it is
    // refused when the control is left ("Vložte číslo mezi ...") and never stored.
    void bindIntInRange(int ctrlId, qint32& var, qint32 minimum, qint32 maximum);
    void bindIntInRange(int ctrlId, quint32& var, qint32 minimum, qint32 maximum);
    // Any binding filled by the caller; text kinds limit the control's input to their
    // capacity - 1 characters.
    void addBinding(const BindingTAG& binding);

    // Copies every bound variable into its control, except the control whose change is
    // being processed; then calls onBoundChange(0) unless a callback is running.
    void loadControls();
    // Copies the control of binding `index` into its variable; with `validate`, range and
    // date errors are reported to the user.
    void readControl(int index, bool validate);
    // Dispatches a control's notification to its first binding, then to the callback.
    void onControlCommand(ControlNotification code, QWidget* control);

    // Called after a bound control changed its variable, and with 0 after loadControls.
    virtual void onBoundChange(int ctrlId);

    // Where range and date messages go; by default message boxes on the owner.
    void setPrompt(UserPrompt* prompt) { m_prompt = prompt; }

protected:
    // The bound control with `ctrlId`, or null.
    virtual QWidget* boundControl(int ctrlId) const;
    UserPrompt& prompt();
    // How many times a text was refused while validating, so far.
    int validationFailures() const { return m_failures; }

private:
    // Where a combo box's value is read from: its current text (edit field) or the item
    // the user selected.
    enum class ComboSource { Text, SelectedItem };
    // Whether a reading may change the variable: a control left with the text that
    // loadControls gave it is validated but never written back, so that a display
    // format (a real shown with one decimal) cannot change a value nobody edited.
    enum class Store { Yes, No };
    // Reads binding `index`; false when the text failed validation (the user was told).
    bool readBinding(int index, bool validate, ComboSource source, Store store = Store::Yes);
    void reportError(QWidget* control, const QString& message);
    void readRadioGroup(int index);
    void showValue(BindingTAG& binding, QWidget* control);
    // Sets a combo box's text without the change being dispatched as the user's.
    void replaceComboText(QWidget* control, const QString& text);
    void limitInput(int ctrlId, int maxChars);

    UserPrompt* m_prompt = nullptr;
    std::unique_ptr<UserPrompt> m_ownPrompt;
    int m_failures = 0;
    int m_quiet = 0;        // > 0 while the robot rewrites a control of its own accord
    bool m_loading = false; // true while loadControls writes the controls
    // > 0 while a validation message is up and the focus goes back to the faulty control.
    // The focus moves this causes are the robot's, not the user's: validating the control
    // they leave would show a second message, and under a window manager that does not
    // activate the message box two faulty controls would take the focus from each other
    // without end.
    int m_reporting = 0;
    // The text loadControls last put into each bound edit-type control, by control number.
    QHash<int, QString> m_loadedTexts;
};

// "Clipvane": the caption of the range and date messages.
extern const QString kApplicationCaption;

class MyCDialog : public QDialog, public DDX_Robot {
    Q_OBJECT
public:
    // Builds the controls of `desc` into the dialog; `parent` owns it. Control 1 (OK)
    // accepts the dialog and control 2 ("Storno") rejects it, as Enter on the default
    // button and Escape do; subclasses override accept() and reject() to change that.
    explicit MyCDialog(const DialogDesc& desc, QWidget* parent = nullptr,
                       const CustomControlFactory& customFactory = {});
    ~MyCDialog() override;

    quint8 enterMovesFocus = 0;
    quint8 ignoreCancel = 0;
    std::optional<QString> captionText;

    const DialogTemplate& dialogTemplate() const { return *m_template; }
    QWidget* control(int number) const { return m_template->control(number); }
    template <class Widget> Widget* control(int number) const
    {
        return m_template->control<Widget>(number);
    }

    // Sets the caption and runs the dialog modally (a dialog run again takes the new one).
    virtual int doModalWithTitle(const QString& title);
    // true: bound edits become read-only and every other bound control is disabled;
    // false: the reverse.
    virtual void setReadOnly(bool readOnly);
    // Enables or disables the controls from `first` to `last` in template order.
    void enableRange(int firstNumber, int lastNumber, bool enable);

    // Page hooks of a dialog hosted by a tab control; empty here.
    virtual void onTabChange(QTabWidget* tabs, int pageSlot, int visiblePosition);
    virtual void reservedHook1() {}
    virtual void reservedHook2() {}
    virtual void reservedHook3() {}
    virtual void onPageShow() {}
    virtual void onPageHide() {}

    // Runs the initialisation now when it has not run yet (it runs by itself before the
    // dialog is first shown).
    void ensureInitialized();

    // Each time the dialog opens, the focus goes to the control its initialisation gave
    // it to, else to the first control that Tab reaches; an edit there has its whole text
    // selected, so that typing replaces the value instead of adding to it.
    void setVisible(bool visible) override;
    void reject() override;

protected:
    // The dialog's own initialisation: sets its flags, registers its bindings and calls
    // loadControls. The base part (owner, caption) has already run.
    virtual void onInitDialog() {}

    QWidget* boundControl(int ctrlId) const override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void connectControl(QWidget* control);

    void focusFirstControl();

    std::unique_ptr<DialogTemplate> m_template;
    bool m_initialized = false;
    // The control the dialog's own initialisation gave the focus to, if any.
    QPointer<QWidget> m_initialFocus;
    // The control chosen to take the focus when the dialog opened, until the focus
    // arrives somewhere.
    QPointer<QWidget> m_selectOnFocus;
    // A button whose press moved the focus out of a control that refused its text; that
    // press is swallowed, so the button is not clicked.
    QPointer<QWidget> m_swallowPress;
};

} // namespace clipvane
