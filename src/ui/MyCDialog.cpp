#include "ui/MyCDialog.h"

#include "ui/ControlText.h"
#include "ui/MessageBoxPrompt.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace clipvane {

const QString kApplicationCaption = QStringLiteral("Clipvane");

namespace {

// Control numbers of the OK and Cancel buttons.
constexpr int kOkButton = 1;
constexpr int kCancelButton = 2;

// The input limit of a BIND_INT edit.
constexpr int kIntInputLimit = 12;

} // namespace

// ---------------------------------------------------------------------------------------
// DDX_Robot

void DDX_Robot::bindText(int ctrlId, const TextVar& var)
{
    addBinding(BindingTAG::of<BIND_TEXT>(ctrlId, var));
}

void DDX_Robot::bindInt(int ctrlId, qint32& var, int options)
{
    BindingTAG binding = BindingTAG::of<BIND_INT>(ctrlId, var);
    binding.options = options;
    addBinding(binding);
    limitInput(ctrlId, kIntInputLimit);
}

void DDX_Robot::bindInt(int ctrlId, quint32& var, int options)
{
    bindInt(ctrlId, asInt32(var), options);
}

void DDX_Robot::bindIntInRange(int ctrlId, qint32& var, qint32 minimum, qint32 maximum)
{
    bindInt(ctrlId, var, BIND_OPT_STRICT_RANGE);
    bindings.last().minimum = minimum;
    bindings.last().maximum = maximum;
}

void DDX_Robot::bindIntInRange(int ctrlId, quint32& var, qint32 minimum, qint32 maximum)
{
    bindIntInRange(ctrlId, asInt32(var), minimum, maximum);
}

void DDX_Robot::addBinding(const BindingTAG& binding)
{
    // The list grows by ten records at a time, as the dialogs register a few each.
    if (bindings.size() == bindings.capacity())
        bindings.reserve(bindings.size() + 10);
    bindings.append(binding);
    if (isTextBindKind(binding.kind()))
        limitInput(binding.ctrlId, binding.text().capacity - 1);
    if (auto* combo = qobject_cast<QComboBox*>(boundControl(binding.ctrlId));
        combo && combo->isEditable()) {
        // The variable follows what the user types. Qt's inline completion would show an
        // item the user did not type (and that the variable does not hold), and Enter
        // would add the typed text to the list; neither belongs to a bound combo box.
        combo->setCompleter(nullptr);
        combo->setInsertPolicy(QComboBox::NoInsert);
    }
}

void DDX_Robot::limitInput(int ctrlId, int maxChars)
{
    if (maxChars < 0)
        return;
    QWidget* control = boundControl(ctrlId);
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        if (edit->inputMask().isEmpty())
            edit->setMaxLength(maxChars);
    } else if (auto* combo = qobject_cast<QComboBox*>(control); combo && combo->lineEdit()) {
        combo->lineEdit()->setMaxLength(maxChars);
    }
}

QWidget* DDX_Robot::boundControl(int ctrlId) const
{
    if (!owner)
        return nullptr;
    return owner->findChild<QWidget*>(QString::number(ctrlId), Qt::FindDirectChildrenOnly);
}

UserPrompt& DDX_Robot::prompt()
{
    if (m_prompt)
        return *m_prompt;
    if (!m_ownPrompt)
        m_ownPrompt = std::make_unique<MessageBoxPrompt>(owner.data());
    static_cast<MessageBoxPrompt&>(*m_ownPrompt).setOwner(owner.data());
    return *m_ownPrompt;
}

void DDX_Robot::onBoundChange(int) {}

void DDX_Robot::loadControls()
{
    if (!owner)
        return;
    const int savedNotify = notifyEnabled;
    notifyEnabled = 0;
    const bool savedLoading = m_loading;
    m_loading = true;
    for (qsizetype i = 0; i < bindings.size(); ++i) {
        if (bindings[i].ctrlId == currentId)
            continue;
        if (QWidget* control = boundControl(bindings[i].ctrlId)) {
            showValue(bindings[i], control);
            if (isEditBindKind(bindings[i].kind()))
                m_loadedTexts.insert(bindings[i].ctrlId, controlText(control));
        }
    }
    m_loading = savedLoading;
    notifyEnabled = savedNotify;
    if (inCallback == 0) {
        inCallback = 1;
        onBoundChange(0);
        inCallback = 0;
    }
}

void DDX_Robot::readControl(int index, bool validate)
{
    readBinding(index, validate, ComboSource::Text);
}

void DDX_Robot::reportError(QWidget* control, const QString& message)
{
    ++m_failures;
    ++m_reporting;
    prompt().tell(message, kApplicationCaption, PromptIcon::Warning);
    if (control) {
        control->setFocus(Qt::OtherFocusReason);
        selectWholeText(control);
    }
    --m_reporting;
}

void DDX_Robot::replaceComboText(QWidget* control, const QString& text)
{
    ++m_quiet;
    setControlText(control, text);
    --m_quiet;
}

void DDX_Robot::onControlCommand(ControlNotification code, QWidget* control)
{
    if (!control || m_quiet > 0 || code == ControlNotification::Other)
        return;
    // What loadControls writes is no change of the user's: reading it back would change a
    // variable whose text form cannot hold it (a real shown with one decimal, a text cut
    // by the edit's limit), although nobody edited it.
    if (m_loading)
        return;
    if (code == ControlNotification::FocusLost && m_reporting > 0)
        return;
    bool numbered = false;
    const int ctrlId = control->objectName().toInt(&numbered);
    if (!numbered)
        return;
    qsizetype index = -1;
    for (qsizetype i = 0; i < bindings.size(); ++i) {
        if (bindings[i].ctrlId == ctrlId) {
            index = i;
            break;
        }
    }
    if (index < 0)
        return;

    const int kind = bindings[index].kind();
    const bool comboWithEdit = kind == BIND_COMBO_TEXT || kind == BIND_COMBO_WTEXT ||
                               kind == BIND_COMBO_INT || kind == BIND_COMBO_HEX;
    bool acted = false;
    switch (code) {
    case ControlNotification::TextChanged:
        acted = isEditBindKind(kind);
        if (acted)
            readBinding(int(index), false, ComboSource::Text);
        break;
    case ControlNotification::FocusLost: {
        acted = (kind >= BIND_INT && kind <= BIND_DATE) || kind == BIND_IPADDR;
        const auto loaded = m_loadedTexts.constFind(ctrlId);
        const bool untouched = loaded != m_loadedTexts.cend() && *loaded == controlText(control);
        if (acted)
            readBinding(int(index), true, ComboSource::Text, untouched ? Store::No : Store::Yes);
        break;
    }
    case ControlNotification::EditTextChanged:
        acted = comboWithEdit;
        if (acted)
            readBinding(int(index), false, ComboSource::Text);
        break;
    case ControlNotification::SelectionChanged:
        acted = kind >= BIND_COMBO_TEXT && kind <= BIND_COMBO_DATA_WTEXT;
        if (acted)
            readBinding(int(index), false,
                        comboWithEdit ? ComboSource::SelectedItem : ComboSource::Text);
        break;
    case ControlNotification::Clicked:
        if (kind == BIND_RADIO) {
            auto* button = qobject_cast<QAbstractButton*>(control);
            acted = button && button->isChecked();
        } else {
            acted = kind >= BIND_CHECK && kind <= BIND_CHECK_BIT;
        }
        if (acted)
            readBinding(int(index), false, ComboSource::Text);
        break;
    case ControlNotification::DateChanged:
        acted = kind >= BIND_DATEPICK && kind <= BIND_DATEPICK16B;
        if (acted)
            readBinding(int(index), false, ComboSource::Text);
        break;
    case ControlNotification::Other:
        break;
    }

    if (acted && notifyEnabled == 1 && inCallback == 0) {
        currentId = ctrlId;
        inCallback = 1;
        onBoundChange(ctrlId);
        inCallback = 0;
        currentId = 0;
    }
}

// ---------------------------------------------------------------------------------------
// MyCDialog

MyCDialog::MyCDialog(const DialogDesc& desc, QWidget* parent,
                     const CustomControlFactory& customFactory)
    : QDialog(parent), m_template(std::make_unique<DialogTemplate>(this, desc, customFactory))
{
    for (QWidget* widget : m_template->controls())
        connectControl(widget);
    // The framework's OK and Cancel commands; connected after the bindings' own
    // connections, so that a bound button is read before the dialog ends.
    if (auto* ok = control<QAbstractButton>(kOkButton))
        connect(ok, &QAbstractButton::clicked, this, &QDialog::accept);
    if (auto* cancel = control<QAbstractButton>(kCancelButton))
        connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
}

MyCDialog::~MyCDialog()
{
    // The controls outlive this part of the dialog; nothing may reach the robot any more.
    const QList<QWidget*> children = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* widget : children) {
        widget->removeEventFilter(this);
        disconnect(widget, nullptr, this, nullptr);
    }
    owner = nullptr;
}

void MyCDialog::connectControl(QWidget* control)
{
    const auto notify = [this, control](ControlNotification code) {
        return [this, control, code] { onControlCommand(code, control); };
    };
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        connect(edit, &QLineEdit::textChanged, this, notify(ControlNotification::TextChanged));
        edit->installEventFilter(this);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(control)) {
        connect(plain, &QPlainTextEdit::textChanged, this,
                notify(ControlNotification::TextChanged));
        plain->installEventFilter(this);
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        // Only the user's typing is an edit change; picking an item is a selection
        // change, read by its own rule, and the program's own writes notify nothing.
        if (QLineEdit* comboEdit = combo->lineEdit()) {
            connect(comboEdit, &QLineEdit::textEdited, this,
                    notify(ControlNotification::EditTextChanged));
        }
        connect(combo, &QComboBox::activated, this, notify(ControlNotification::SelectionChanged));
        if (combo->isEditable())
            combo->installEventFilter(this);
    } else if (auto* picker = qobject_cast<QDateEdit*>(control)) {
        connect(picker, &QDateEdit::dateChanged, this, notify(ControlNotification::DateChanged));
    } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        connect(button, &QAbstractButton::clicked, this, notify(ControlNotification::Clicked));
        button->installEventFilter(this);
    }
}

bool MyCDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut) {
        // Only a move of the focus inside the dialog validates: a window that is
        // deactivated or a menu that opens (the message box itself among them) does not.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            // The widget that takes the focus, and whether a mouse press gives it.
            const QPointer<QWidget> gaining = QApplication::focusWidget();
            const bool pressing = QGuiApplication::mouseButtons() != Qt::NoButton;
            // The control finishes its own focus-out first (an edit drops its selection
            // there), so that a failed validation can give it the focus back with its
            // text selected.
            const QPointer<QObject> alive = watched;
            watched->event(event);
            const int failuresBefore = validationFailures();
            if (alive)
                onControlCommand(ControlNotification::FocusLost, qobject_cast<QWidget*>(watched));
            // A button pressed while the control was left is not clicked when the
            // control refused its text: the dialog stays with the faulty control.
            if (validationFailures() != failuresBefore && pressing && gaining &&
                gaining != watched && qobject_cast<QAbstractButton*>(gaining.data()))
                m_swallowPress = gaining;
            return true;
        }
    } else if (event->type() == QEvent::MouseButtonPress && watched == m_swallowPress) {
        m_swallowPress = nullptr;
        return true;
    } else if (event->type() == QEvent::FocusIn && watched->isWidgetType() &&
               static_cast<QWidget*>(watched)->hasFocus()) {
        // The first control that really takes the focus after the dialog opened. A line
        // edit drops its selection when its window is activated before it has the focus,
        // so the initial control's text is selected (again) as the focus arrives.
        if (watched == m_selectOnFocus)
            selectWholeText(m_selectOnFocus);
        m_selectOnFocus = nullptr;
    }
    return QDialog::eventFilter(watched, event);
}

QWidget* MyCDialog::boundControl(int ctrlId) const
{
    // The controls are the dialog's direct children, also before the dialog initialises.
    return findChild<QWidget*>(QString::number(ctrlId), Qt::FindDirectChildrenOnly);
}

int MyCDialog::doModalWithTitle(const QString& title)
{
    captionText = title;
    // The initialisation sets the caption on the first run only.
    if (m_initialized)
        setWindowTitle(title);
    return exec();
}

void MyCDialog::setReadOnly(bool readOnly)
{
    for (const BindingTAG& binding : std::as_const(bindings)) {
        QWidget* widget = boundControl(binding.ctrlId);
        if (!widget)
            continue;
        if (isEditBindKind(binding.kind())) {
            if (auto* edit = qobject_cast<QLineEdit*>(widget))
                edit->setReadOnly(readOnly);
            else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget))
                plain->setReadOnly(readOnly);
            else
                widget->setEnabled(!readOnly);
        } else {
            widget->setEnabled(!readOnly);
        }
    }
}

void MyCDialog::enableRange(int firstNumber, int lastNumber, bool enable)
{
    for (QWidget* widget : m_template->range(firstNumber, lastNumber))
        widget->setEnabled(enable);
}

void MyCDialog::onTabChange(QTabWidget*, int, int) {}

void MyCDialog::ensureInitialized()
{
    if (m_initialized)
        return;
    m_initialized = true;
    owner = this;
    if (captionText)
        setWindowTitle(*captionText);
    const QWidget* focusBefore = focusWidget();
    onInitDialog();
    if (focusWidget() != focusBefore)
        m_initialFocus = focusWidget();
}

void MyCDialog::setVisible(bool visible)
{
    if (visible) {
        ensureInitialized();
        if (!isVisible())
            focusFirstControl();
    } else {
        m_selectOnFocus = nullptr;
    }
    QDialog::setVisible(visible);
}

void MyCDialog::focusFirstControl()
{
    const auto takesFocus = [this](const QWidget* widget) {
        return widget && widget->isEnabledTo(this) && !widget->isHidden() &&
               (widget->focusPolicy() & Qt::TabFocus);
    };
    QWidget* first = takesFocus(m_initialFocus) ? m_initialFocus.data() : nullptr;
    for (qsizetype i = 0; !first && i < m_template->controls().size(); ++i) {
        if (takesFocus(m_template->controls().at(i)))
            first = m_template->controls().at(i);
    }
    if (!first)
        return;
    // The dialog is not shown yet: this only chooses the control that takes the focus
    // when the window becomes active.
    first->setFocus(Qt::TabFocusReason);
    selectWholeText(first);
    m_selectOnFocus = first;
}

void MyCDialog::reject()
{
    if (ignoreCancel == 1)
        return;
    QDialog::reject();
}

void MyCDialog::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && enterMovesFocus == 1 && focusWidget() != control(kOkButton)) {
        // Moving on makes the control that is left validate its text.
        focusNextChild();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace clipvane
