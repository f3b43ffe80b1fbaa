#include "ui/MyCDialog.h"

#include "platform/CScan.h"
#include "platform/NumberFormat.h"
#include "ui/MessageBoxPrompt.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>

#include <charconv>
#include <cstdio>
#include <limits>
#include <locale.h>

namespace clipvane {

const QString kApplicationCaption = QStringLiteral("Clipvane");

namespace {

// Control numbers of the OK and Cancel buttons.
constexpr int kOkButton = 1;
constexpr int kCancelButton = 2;

// Items of up to this many characters are read when the user selects one (kinds 9, 10).
constexpr int kItemTextLimit = 99;
// Hexadecimal and date texts are read up to this many characters.
constexpr int kNumberTextLimit = 255;
// The input limit of a BIND_INT edit.
constexpr int kIntInputLimit = 12;
// The value a radio group reads when none of its buttons is checked.
constexpr quint8 kNoRadio = 255;

// The text of an edit-type control, whatever widget carries it.
QString controlText(QWidget* control)
{
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        return edit->text();
    if (auto* combo = qobject_cast<QComboBox*>(control))
        return combo->currentText();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(control))
        return plain->toPlainText();
    return control ? control->property("text").toString() : QString();
}

void setControlText(QWidget* control, const QString& text)
{
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        edit->setText(text);
    else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        if (combo->isEditable())
            combo->setEditText(text);
        else
            combo->setCurrentIndex(combo->findText(text));
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(control))
        plain->setPlainText(text);
}

// Numbers are read with every space removed, so that grouped numbers read back.
QByteArray numberBytes(const QString& text, qsizetype limit = -1)
{
    QString compact = limit >= 0 ? text.left(limit) : text;
    compact.remove(QLatin1Char(' '));
    return compact.toLatin1();
}

// A decimal integer with an optional sign; reading stops at the first other character,
// a text without leading digits gives 0 and a value beyond [low, high] gives the limit.
qint64 readInteger(const QString& text, qint64 low, qint64 high)
{
    const QByteArray bytes = numberBytes(text);
    qsizetype pos = 0;
    const std::optional<cscan::Digits> digits = cscan::scanDecimal(bytes, pos);
    if (!digits)
        return 0;
    if (!digits->negative)
        return digits->overflow || digits->magnitude > quint64(high) ? high
                                                                     : qint64(digits->magnitude);
    const quint64 lowMagnitude = quint64(0) - quint64(low);
    if (digits->overflow || digits->magnitude >= lowMagnitude)
        return low;
    return -qint64(digits->magnitude);
}

qint32 readInt32(const QString& text)
{
    return qint32(
        readInteger(text, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

// "%X": 0 when the text does not parse.
qint32 readHex(const QString& text)
{
    const QByteArray bytes = numberBytes(text, kNumberTextLimit);
    qsizetype pos = 0;
    return qint32(cscan::scanHex(bytes, pos).value_or(0));
}

// A real number by the C library's rules, "," read as "."; 0.0 without a number.
double readReal(const QString& text)
{
    QByteArray bytes = numberBytes(text);
    bytes.replace(',', '.');
    qsizetype pos = 0;
    return cscan::scanReal(bytes, pos).value_or(0.0);
}

QString hexText(qint32 value)
{
    return QString::number(quint32(value), 16).toUpper();
}

// printf's "%.15g" in the "C" locale.
QString general15(double value)
{
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

// A binding's own printf format for one double, in the "C" locale. Only a format with
// exactly one floating-point conversion is used; any other gives "%.15g", so that a
// wrong format can never read beyond its one argument.
QString formatReal(const QString& format, double value)
{
    static const QRegularExpression oneConversion(QStringLiteral(
        "^(?:[^%]|%%)*%[-+ #0]*[0-9]{0,3}(?:\\.[0-9]{0,3})?l?[fFeEgGaA](?:[^%]|%%)*$"));
    if (!oneConversion.match(format).hasMatch())
        return general15(value);
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    const QByteArray fmt = format.toUtf8();
    const locale_t previous = uselocale(cLocale);
    char buffer[512];
    const int n = std::snprintf(buffer, sizeof buffer, fmt.constData(), value);
    uselocale(previous);
    if (n < 0)
        return general15(value);
    return QString::fromUtf8(buffer, std::min<int>(n, int(sizeof buffer) - 1));
}

// The date of "%u.%u.%u" (day, month, year); missing parts are 0.
DateDMY readDate(const QString& text)
{
    const QByteArray bytes = text.left(kNumberTextLimit).toLatin1();
    quint32 parts[3] = {0, 0, 0};
    qsizetype pos = 0;
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (pos >= bytes.size() || bytes[pos] != '.')
                break;
            ++pos;
        }
        const std::optional<quint64> part = cscan::scanUnsigned(bytes, pos);
        if (!part)
            break;
        parts[i] = quint32(*part);
    }
    // A part too large for its field can never be valid; keep it out of range.
    DateDMY date;
    date.day = parts[0] > 255 ? 255 : quint8(parts[0]);
    date.month = parts[1] > 255 ? 255 : quint8(parts[1]);
    date.year = parts[2] > 9999 ? 9999 : qint16(parts[2]);
    return date;
}

// A text as a buffer of `capacity` characters keeps capacity - 1 of them, and never the
// first half of a surrogate pair without its second half.
QString storedText(const QString& text, int capacity)
{
    QString stored = cutText(text, capacity - 1);
    if (!stored.isEmpty() && stored.back().isHighSurrogate())
        stored.chop(1);
    return stored;
}

// An all-zero or impossible date leaves the picker's date as it is.
void showDate(QDateEdit* picker, const QDate& date)
{
    if (date.isValid())
        picker->setDate(date);
}

bool isValidDate(const DateDMY& date)
{
    return date == DateDMY{} || (date.month >= 1 && date.month <= 12 && date.day >= 1 &&
                                 date.day <= 31 && date.year >= 1800 && date.year <= 2100);
}

// Fields of a dotted-quad address: empty fields read as 0, values above 255 as 255.
quint32 readAddress(const QString& text)
{
    const QStringList fields = text.split(QLatin1Char('.'));
    quint32 address = 0;
    for (int i = 0; i < 4; ++i) {
        const QString field = i < fields.size() ? fields.at(i).trimmed() : QString();
        const qint64 value = readInteger(field, 0, 255);
        address = (address << 8) | quint32(value);
    }
    return address;
}

// Each field without leading zeros, padded with blanks to the mask's three places.
QString addressText(quint32 address)
{
    QStringList fields;
    for (int shift = 24; shift >= 0; shift -= 8)
        fields.append(
            QString::number((address >> shift) & 0xFF).leftJustified(3, QLatin1Char(' ')));
    return fields.join(QLatin1Char('.'));
}

// The value of a data item: its int32 (BIND_COMBO_DATA) or the int32 it points to
// (BIND_COMBO_DATAREF); nothing when the item carries no data.
std::optional<qint32> itemValue(const QComboBox* combo, int item, bool byReference)
{
    const QVariant data = combo->itemData(item);
    if (!data.isValid())
        return std::nullopt;
    if (byReference) {
        const auto* pointer = static_cast<const qint32*>(data.value<void*>());
        if (!pointer)
            return std::nullopt;
        return *pointer;
    }
    return data.toInt();
}

// Selects the first item whose value equals `value`; when there is none, or an item
// without data comes first, selects item 0 and makes `value` that item's value (its
// index when it carries none), 0 for an empty list.
void selectByData(QComboBox* combo, qint32& value, bool byReference)
{
    for (int i = 0; i < combo->count(); ++i) {
        const std::optional<qint32> item = itemValue(combo, i, byReference);
        if (!item)
            break;
        if (*item == value) {
            combo->setCurrentIndex(i);
            return;
        }
    }
    if (combo->count() == 0) {
        value = 0;
        return;
    }
    combo->setCurrentIndex(0);
    value = itemValue(combo, 0, byReference).value_or(0);
}

template <class Match> void selectFirst(QComboBox* combo, Match match)
{
    for (int i = 0; i < combo->count(); ++i) {
        if (match(combo->itemText(i))) {
            combo->setCurrentIndex(i);
            return;
        }
    }
    combo->setCurrentIndex(-1);
}

void setButtonChecked(QAbstractButton* button, bool checked)
{
    if (!button || button->isChecked() == checked)
        return;
    // An exclusive group refuses to uncheck its checked button; showing "none" needs it.
    QButtonGroup* group = button->group();
    const bool exclusive = group && group->exclusive();
    if (exclusive && !checked)
        group->setExclusive(false);
    button->setChecked(checked);
    if (exclusive && !checked)
        group->setExclusive(true);
}

// Selects the whole text of an edit or of an editable combo box.
void selectWholeText(QWidget* control)
{
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        edit->selectAll();
    else if (auto* combo = qobject_cast<QComboBox*>(control); combo && combo->lineEdit())
        combo->lineEdit()->selectAll();
}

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

void DDX_Robot::showValue(BindingTAG& binding, QWidget* control)
{
    auto* combo = qobject_cast<QComboBox*>(control);
    auto* button = qobject_cast<QAbstractButton*>(control);
    auto* picker = qobject_cast<QDateEdit*>(control);

    switch (binding.kind()) {
    case BIND_TEXT:
    case BIND_WTEXT:
    case BIND_TEXT_ALT:
    case BIND_WTEXT_ALT:
    case BIND_COMBO_TEXT:
    case BIND_COMBO_WTEXT:
        if (binding.text().isSet())
            setControlText(control, binding.text().get());
        break;
    case BIND_COMBO_INDEX:
    case BIND_COMBO_INDEX_TEXT:
        if (combo)
            combo->setCurrentIndex(
                binding.var<qint32>() < combo->count() ? std::max(binding.var<qint32>(), -1) : -1);
        break;
    case BIND_COMBO_DECIMAL:
        if (combo)
            selectFirst(combo, [&](const QString& item) {
                return readInt32(item) == binding.var<qint32>();
            });
        break;
    case BIND_COMBO_INT: {
        const qint32 value = binding.var<qint32>();
        setControlText(control, value == 0 && (binding.options & BIND_OPT_EMPTY_ZERO)
                                    ? QString()
                                    : QString::number(value));
        break;
    }
    case BIND_COMBO_HEX:
    case BIND_HEX: {
        const qint32 value = binding.var<qint32>();
        setControlText(control, value == 0 && (binding.options & BIND_OPT_EMPTY_ZERO)
                                    ? QString()
                                    : hexText(value));
        break;
    }
    case BIND_COMBO_REAL:
        if (combo)
            selectFirst(combo, [&](const QString& item) {
                return readReal(item) == binding.var<double>();
            });
        break;
    case BIND_COMBO_HEXLIST:
        if (combo)
            selectFirst(
                combo, [&](const QString& item) { return readHex(item) == binding.var<qint32>(); });
        break;
    case BIND_COMBO_PICK:
    case BIND_COMBO_WPICK:
        if (combo && binding.text().isSet()) {
            const QString text = binding.text().get();
            selectFirst(combo, [&](const QString& item) {
                return item.compare(text, Qt::CaseInsensitive) == 0;
            });
        }
        break;
    case BIND_COMBO_DATAREF:
    case BIND_COMBO_DATA:
    case BIND_COMBO_DATA_TEXT:
    case BIND_COMBO_DATA_WTEXT:
        if (combo) {
            selectByData(combo, binding.var<qint32>(), binding.kind() == BIND_COMBO_DATAREF);
            if (binding.kind() == BIND_COMBO_DATA_WTEXT && binding.textBuf.isSet())
                binding.textBuf.set(storedText(combo->currentText(), binding.textBuf.capacity));
        }
        break;
    case BIND_INT: {
        const qint64 value =
            binding.width() == 8 ? binding.var<qint64>() : qint64(binding.var<qint32>());
        setControlText(control, value == 0 && (binding.options & BIND_OPT_EMPTY_ZERO)
                                    ? QString()
                                    : QString::number(value));
        break;
    }
    case BIND_REAL: {
        const double value = binding.var<double>();
        QString text;
        if (value == 0.0 && (binding.realOptions & BIND_REAL_EMPTY_ZERO))
            text.clear();
        else if (binding.format)
            text = formatReal(*binding.format, value);
        else if (binding.realOptions & BIND_REAL_GROUPED0)
            text = formatGrouped0(value);
        else if (binding.realOptions & BIND_REAL_GROUPED2)
            text = formatGrouped2(value);
        else
            text = general15(value);
        setControlText(control, text);
        break;
    }
    case BIND_DATE: {
        const DateDMY& date = binding.var<DateDMY>();
        setControlText(
            control, date == DateDMY{}
                         ? QString()
                         : QStringLiteral("%1.%2.%3").arg(date.day).arg(date.month).arg(date.year));
        break;
    }
    case BIND_CHECK:
        if (button)
            button->setChecked(binding.var<quint8>() == 1);
        break;
    case BIND_RADIO:
        setButtonChecked(button, binding.var<quint8>() == binding.groupIndex);
        break;
    case BIND_CHECK_CHAR:
    case BIND_CHECK_DIGIT:
        if (button)
            button->setChecked(binding.var<char>() == '1');
        break;
    case BIND_CHECK_BIT:
        if (button)
            button->setChecked((quint32(binding.var<qint32>()) >> (binding.bitNo & 31)) & 1u);
        break;
    case BIND_DATEPICK:
        if (picker) {
            const DateDMY& date = binding.var<DateDMY>();
            showDate(picker, QDate(date.year, date.month, date.day));
        }
        break;
    case BIND_DATEPICK16:
    case BIND_DATEPICK16B:
        if (picker) {
            const Date16& date = binding.var<Date16>();
            showDate(picker, QDate(date.year, date.month, date.day));
        }
        break;
    case BIND_IPADDR:
        setControlText(control, addressText(binding.var<quint32>()));
        break;
    default:
        break;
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

bool DDX_Robot::readBinding(int index, bool validate, ComboSource source, Store store)
{
    if (index < 0 || index >= bindings.size())
        return true;
    BindingTAG& binding = bindings[index];
    QWidget* control = boundControl(binding.ctrlId);
    if (!control)
        return true;
    auto* combo = qobject_cast<QComboBox*>(control);
    auto* button = qobject_cast<QAbstractButton*>(control);
    auto* picker = qobject_cast<QDateEdit*>(control);

    // Values outside [minimum, maximum]: told while validating, kept while typing only
    // when `keepWhileTyping`.
    const auto outOfRange = [&](bool keepWhileTyping, const QString& message) {
        if (validate) {
            reportError(control, message);
            return false;
        }
        return keepWhileTyping;
    };

    switch (binding.kind()) {
    case BIND_TEXT:
    case BIND_WTEXT:
    case BIND_TEXT_ALT:
    case BIND_WTEXT_ALT:
        if (binding.text().isSet())
            binding.text().set(storedText(controlText(control), binding.text().capacity));
        break;
    case BIND_COMBO_TEXT:
    case BIND_COMBO_WTEXT:
        if (!binding.text().isSet() || !combo)
            break;
        if (source == ComboSource::SelectedItem) {
            // The selected item is taken only when the buffer holds it whole.
            const int item = combo->currentIndex();
            if (item >= 0 && combo->itemText(item).size() < binding.text().capacity)
                binding.text().set(combo->itemText(item));
        } else {
            binding.text().set(storedText(combo->currentText(), binding.text().capacity));
        }
        break;
    case BIND_COMBO_INDEX:
        if (combo)
            binding.var<qint32>() = combo->currentIndex();
        break;
    case BIND_COMBO_DECIMAL:
    case BIND_COMBO_INT: {
        if (!combo)
            break;
        const bool selected =
            binding.kind() == BIND_COMBO_INT && source == ComboSource::SelectedItem;
        if (selected) {
            const int item = combo->currentIndex();
            if (item >= 0)
                binding.var<qint32>() = readInt32(combo->itemText(item).left(kItemTextLimit));
            break;
        }
        qint32 value = readInt32(combo->currentText());
        if (binding.minimum != 0 || binding.maximum != 0) {
            const qint32 clamped = value < binding.minimum   ? binding.minimum
                                   : value > binding.maximum ? binding.maximum
                                                             : value;
            if (clamped != value) {
                value = clamped;
                replaceComboText(control, QString::number(value));
            }
        }
        binding.var<qint32>() = value;
        break;
    }
    case BIND_COMBO_HEX:
        if (!combo)
            break;
        if (source == ComboSource::SelectedItem) {
            const int item = combo->currentIndex();
            if (item >= 0)
                binding.var<qint32>() = readHex(combo->itemText(item).left(kItemTextLimit));
        } else {
            binding.var<qint32>() = readHex(combo->currentText());
        }
        break;
    case BIND_COMBO_REAL:
        if (combo)
            binding.var<double>() = readReal(combo->currentText());
        break;
    case BIND_COMBO_HEXLIST:
        if (combo)
            binding.var<qint32>() = readHex(combo->currentText());
        break;
    case BIND_COMBO_PICK:
    case BIND_COMBO_WPICK:
        if (combo && binding.text().isSet())
            binding.text().set(storedText(combo->currentText(), binding.text().capacity));
        break;
    case BIND_COMBO_INDEX_TEXT:
        if (!combo)
            break;
        binding.var<qint32>() = combo->currentIndex();
        if (binding.textBuf.isSet())
            binding.textBuf.set(storedText(combo->currentText(), binding.textBuf.capacity));
        break;
    case BIND_COMBO_DATAREF:
    case BIND_COMBO_DATA:
    case BIND_COMBO_DATA_TEXT:
    case BIND_COMBO_DATA_WTEXT: {
        if (!combo || combo->currentIndex() < 0)
            break;
        const int item = combo->currentIndex();
        binding.var<qint32>() =
            itemValue(combo, item, binding.kind() == BIND_COMBO_DATAREF).value_or(item);
        if (binding.kind() != BIND_COMBO_DATAREF && binding.kind() != BIND_COMBO_DATA &&
            binding.textBuf.isSet())
            binding.textBuf.set(storedText(combo->currentText(), binding.textBuf.capacity));
        break;
    }
    case BIND_INT: {
        const QString text = controlText(control);
        if (binding.width() == 8) {
            // 64-bit values have no range.
            const qint64 value = readInteger(text, std::numeric_limits<qint64>::min(),
                                             std::numeric_limits<qint64>::max());
            if (store == Store::Yes)
                binding.var<qint64>() = value;
            break;
        }
        const qint32 value = readInt32(text);
        const bool ranged = binding.minimum != 0 || binding.maximum != 0;
        const bool keepWhileTyping =
            binding.minimum > 0 && !(binding.options & BIND_OPT_STRICT_RANGE);
        if (ranged && (value < binding.minimum || value > binding.maximum) &&
            !outOfRange(keepWhileTyping, QStringLiteral("Vložte číslo mezi %1 a %2.")
                                             .arg(binding.minimum)
                                             .arg(binding.maximum)))
            return !validate;
        if (store == Store::Yes)
            binding.var<qint32>() = value;
        break;
    }
    case BIND_HEX: {
        const qint32 value = readHex(controlText(control));
        const bool ranged = binding.minimum != 0 || binding.maximum != 0;
        if (ranged && (value < binding.minimum || value > binding.maximum) &&
            !outOfRange(binding.minimum > 0,
                        QStringLiteral("Vložte číslo mezi %1 a %2.")
                            .arg(hexText(binding.minimum), hexText(binding.maximum))))
            return !validate;
        if (store == Store::Yes)
            binding.var<qint32>() = value;
        break;
    }
    case BIND_REAL: {
        // A grouped display does not read back.
        if (binding.realOptions & (BIND_REAL_GROUPED0 | BIND_REAL_GROUPED2))
            break;
        const double value = readReal(controlText(control));
        const bool ranged = binding.realMinimum != 0.0 || binding.realMaximum != 0.0;
        const bool inside = value >= binding.realMinimum && value <= binding.realMaximum;
        const bool zeroAllowed = value == 0.0 && (binding.realOptions & BIND_REAL_ZERO_ALLOWED);
        if (ranged && !inside && !zeroAllowed &&
            !outOfRange(binding.realMinimum > 0.0,
                        QStringLiteral("Vložte číslo mezi %1 a %2.")
                            .arg(general15(binding.realMinimum), general15(binding.realMaximum))))
            return !validate;
        if (store == Store::Yes)
            binding.var<double>() = value;
        break;
    }
    case BIND_DATE: {
        const DateDMY date = readDate(controlText(control));
        if (!isValidDate(date) &&
            !outOfRange(false,
                        QStringLiteral("Vložte datum ve správném formátu (např. 17.5.1997)")))
            return !validate;
        if (store == Store::Yes)
            binding.var<DateDMY>() = date;
        break;
    }
    case BIND_CHECK:
        if (button)
            binding.var<quint8>() = button->isChecked() ? 1 : 0;
        break;
    case BIND_RADIO:
        readRadioGroup(index);
        break;
    case BIND_CHECK_CHAR:
        if (button)
            binding.var<char>() = button->isChecked() ? '1' : ' ';
        break;
    case BIND_CHECK_DIGIT:
        if (button)
            binding.var<char>() = button->isChecked() ? '1' : '0';
        break;
    case BIND_CHECK_BIT:
        if (button) {
            const quint32 mask = 1u << (binding.bitNo & 31);
            quint32 bits = quint32(binding.var<qint32>());
            bits = button->isChecked() ? bits | mask : bits & ~mask;
            binding.var<qint32>() = qint32(bits);
        }
        break;
    case BIND_DATEPICK:
        if (picker) {
            const QDate date = picker->date();
            binding.var<DateDMY>() = {quint8(date.day()), quint8(date.month()),
                                      qint16(date.year())};
        }
        break;
    case BIND_DATEPICK16:
    case BIND_DATEPICK16B:
        if (picker) {
            const QDate date = picker->date();
            binding.var<Date16>() = {qint16(date.year()), quint16(date.month()),
                                     quint16(date.day())};
        }
        break;
    case BIND_IPADDR:
        if (store == Store::Yes)
            binding.var<quint32>() = readAddress(controlText(control));
        break;
    default:
        break;
    }
    return true;
}

// A radio group is the run of consecutive BIND_RADIO bindings on the same byte around
// `index`; the byte becomes the checked button's groupIndex, 255 when none is checked.
void DDX_Robot::readRadioGroup(int index)
{
    quint8& byte = bindings[index].var<quint8>();
    const auto inGroup = [&](qsizetype i) {
        return i >= 0 && i < bindings.size() && bindings[i].kind() == BIND_RADIO &&
               bindings[i].bindsTo(byte);
    };
    qsizetype first = index;
    while (inGroup(first - 1))
        --first;
    quint8 value = kNoRadio;
    for (qsizetype i = first; inGroup(i); ++i) {
        auto* button = qobject_cast<QAbstractButton*>(boundControl(bindings[i].ctrlId));
        if (button && button->isChecked()) {
            value = quint8(bindings[i].groupIndex);
            break;
        }
    }
    byte = value;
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
