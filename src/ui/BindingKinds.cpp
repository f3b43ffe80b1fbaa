// The binding kinds one by one: how DDX_Robot shows each kind's variable in its control
// and reads it back, with the range, date and radio-group rules of the kinds. The rest
// of the robot (registration, loading, dispatch) is in MyCDialog.cpp.

#include "ui/MyCDialog.h"

#include "platform/NumberFormat.h"
#include "platform/TypedText.h"
#include "ui/ControlText.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QDateEdit>

#include <limits>
#include <optional>

namespace clipvane {
namespace {

// Items of up to this many characters are read when the user selects one (kinds 9, 10).
constexpr int kItemTextLimit = 99;
// The value a radio group reads when none of its buttons is checked.
constexpr quint8 kNoRadio = 255;

// The value of a data item: its int32 (BIND_COMBO_DATA) or the int32 it points to
// (BIND_COMBO_DATAREF); nothing when the item carries no data.
std::optional<qint32> itemValue(const QComboBox* combo, int item, bool byReference)
{
    // itemData reads the item's user data; an item added without data gives an invalid QVariant.
    const QVariant data = combo->itemData(item);
    if (!data.isValid())
        return std::nullopt;
    if (byReference) {
        // The item holds a pointer to an int32, which is read at the time of the call, so the
        // current value of the pointed-to variable counts. A null pointer counts as no data.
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
    // The search stops at the first item without data, which then falls through to choosing item
    // 0.
    for (int i = 0; i < combo->count(); ++i) {
        const std::optional<qint32> item = itemValue(combo, i, byReference);
        if (!item)
            break;
        if (*item == value) {
            combo->setCurrentIndex(i);
            return;
        }
    }
    // An empty list selects nothing and zeroes the bound variable.
    if (combo->count() == 0) {
        value = 0;
        return;
    }
    combo->setCurrentIndex(0);
    // `value` is the bound variable itself, so it is rewritten to match what is shown. With item
    // data 5 and 7 and a value of 9, item 0 is selected and the variable becomes 5.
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
    // With no match, the selection is cleared instead of keeping whatever item was selected
    // before.
    combo->setCurrentIndex(-1);
}

void setButtonChecked(QAbstractButton* button, bool checked)
{
    // A null button, or one already in the wanted state, is left untouched.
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

// An all-zero or impossible date leaves the picker's date as it is.
void showDate(QDateEdit* picker, const QDate& date)
{
    if (date.isValid())
        picker->setDate(date);
}

// A valid typed date in the 4-byte form (its parts fit their fields).
DateDMY toDateDMY(const DottedDate& date)
{
    return {quint8(date.day), quint8(date.month), qint16(date.year)};
}

} // namespace

// Writes each binding's variable into its control, chosen by kind. The combo, button and picker
// casts are null for a control of another type, and the kinds that need that type then do nothing.
// The text, integer, hex, date and address kinds go through setControlText on any control. The
// data kinds may also rewrite the variable or text buffer to match the selection shown.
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
        // A binding without a text buffer leaves the control's text as it is.
        if (binding.text().isSet())
            setControlText(control, binding.text().get());
        break;
    case BIND_COMBO_INDEX:
    case BIND_COMBO_INDEX_TEXT:
        // An index at or past the item count, or below -1, shows no selection. With 3 items, 5
        // gives -1, 2 selects the last item, and -4 gives -1.
        if (combo)
            combo->setCurrentIndex(
                binding.var<qint32>() < combo->count() ? std::max(binding.var<qint32>(), -1) : -1);
        break;
    case BIND_COMBO_DECIMAL:
        if (combo)
            selectFirst(combo, [&](const QString& item) {
                // Each item's text is parsed as an integer and the first equal one is selected;
                // with none, nothing is selected.
                return readTypedInt32(item) == binding.var<qint32>();
            });
        break;
    case BIND_COMBO_INT: {
        const qint32 value = binding.var<qint32>();
        // With BIND_OPT_EMPTY_ZERO, a zero is shown as an empty field instead of "0".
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
                                    : upperHexText(value));
        break;
    }
    case BIND_COMBO_REAL:
        if (combo)
            selectFirst(combo, [&](const QString& item) {
                // Exact double equality, so an item text that parses to a slightly different value
                // does not match.
                return readTypedReal(item) == binding.var<double>();
            });
        break;
    case BIND_COMBO_HEXLIST:
        if (combo)
            selectFirst(combo, [&](const QString& item) {
                return readTypedHex(item) == binding.var<qint32>();
            });
        break;
    case BIND_COMBO_PICK:
    case BIND_COMBO_WPICK:
        if (combo && binding.text().isSet()) {
            const QString text = binding.text().get();
            selectFirst(combo, [&](const QString& item) {
                // The first item equal to the buffer's text, ignoring case, is selected.
                return item.compare(text, Qt::CaseInsensitive) == 0;
            });
        }
        break;
    case BIND_COMBO_DATAREF:
    case BIND_COMBO_DATA:
    case BIND_COMBO_DATA_TEXT:
    case BIND_COMBO_DATA_WTEXT:
        if (combo) {
            // selectByData may overwrite the bound int32 with the value of the item it falls back
            // to.
            selectByData(combo, binding.var<qint32>(), binding.kind() == BIND_COMBO_DATAREF);
            // Of the four data kinds, only BIND_COMBO_DATA_WTEXT copies the shown item's text into
            // its text buffer here.
            if (binding.kind() == BIND_COMBO_DATA_WTEXT && binding.textBuf.isSet())
                binding.textBuf.set(textInBuffer(combo->currentText(), binding.textBuf.capacity));
        }
        break;
    case BIND_INT: {
        // Width 8 binds a 64-bit variable; any other width reads 32 bits.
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
        // Formats are tried in this order: empty for zero, the binding's own format, grouped with
        // 0 decimals, grouped with 2 decimals, then the general 15-digit form.
        if (value == 0.0 && (binding.realOptions & BIND_REAL_EMPTY_ZERO))
            text.clear();
        else if (binding.format)
            text = formatOneReal(*binding.format, value);
        else if (binding.realOptions & BIND_REAL_GROUPED0)
            text = formatGrouped0(value);
        else if (binding.realOptions & BIND_REAL_GROUPED2)
            text = formatGrouped2(value);
        else
            text = formatGeneral15(value);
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
        // Only the value 1 checks the box; any other value, 2 included, unchecks it.
        if (button)
            button->setChecked(binding.var<quint8>() == 1);
        break;
    case BIND_RADIO:
        // The button is checked when the group's byte equals its groupIndex. The value 255 matches
        // no button, so every button is unchecked.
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
            // Zero parts make an invalid QDate, so an unset date leaves the picker's date as it
            // is.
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
        setControlText(control, dottedAddressText(binding.var<quint32>()));
        break;
    default:
        break;
    }
}

// Reads one binding's control back into its variable. It returns false only when `validate` is set
// and the value fails its range or date check, after reportError has told the user. An index out
// of range or a missing control counts as success. With Store::No, the integer, hex, real, date
// and address kinds check without writing; the other kinds write regardless.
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
        // While validating, every out-of-range value is reported and refused.
        if (validate) {
            reportError(control, message);
            return false;
        }
        // While typing, the caller returns true either way; the value is stored only when this is
        // true. With a range of 10..99, a typed 5 is stored while typing unless
        // BIND_OPT_STRICT_RANGE is set.
        return keepWhileTyping;
    };

    switch (binding.kind()) {
    case BIND_TEXT:
    case BIND_WTEXT:
    case BIND_TEXT_ALT:
    case BIND_WTEXT_ALT:
        if (binding.text().isSet())
            binding.text().set(textInBuffer(controlText(control), binding.text().capacity));
        break;
    case BIND_COMBO_TEXT:
    case BIND_COMBO_WTEXT:
        if (!binding.text().isSet() || !combo)
            break;
        if (source == ComboSource::SelectedItem) {
            // The selected item is taken only when the buffer holds it whole.
            const int item = combo->currentIndex();
            // An item of `capacity` characters or more is not taken, and the buffer keeps its old
            // text.
            if (item >= 0 && combo->itemText(item).size() < binding.text().capacity)
                binding.text().set(combo->itemText(item));
        } else {
            // The edit text is fitted to the buffer's capacity by textInBuffer.
            binding.text().set(textInBuffer(combo->currentText(), binding.text().capacity));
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
        // Only BIND_COMBO_INT reads the selected item, limited to kItemTextLimit characters.
        // BIND_COMBO_DECIMAL always reads the edit text.
        const bool selected =
            binding.kind() == BIND_COMBO_INT && source == ComboSource::SelectedItem;
        if (selected) {
            const int item = combo->currentIndex();
            if (item >= 0)
                binding.var<qint32>() = readTypedInt32(combo->itemText(item).left(kItemTextLimit));
            break;
        }
        qint32 value = readTypedInt32(combo->currentText());
        // A range applies only when minimum or maximum is nonzero. A clamped value is written back
        // into the combo's text. With a range of 1..10, a typed 15 stores 10 and shows "10".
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
            // With no item selected, the variable keeps its old value.
            if (item >= 0)
                binding.var<qint32>() = readTypedHex(combo->itemText(item).left(kItemTextLimit));
        } else {
            binding.var<qint32>() = readTypedHex(combo->currentText());
        }
        break;
    case BIND_COMBO_REAL:
        if (combo)
            binding.var<double>() = readTypedReal(combo->currentText());
        break;
    case BIND_COMBO_HEXLIST:
        if (combo)
            binding.var<qint32>() = readTypedHex(combo->currentText());
        break;
    case BIND_COMBO_PICK:
    case BIND_COMBO_WPICK:
        if (combo && binding.text().isSet())
            binding.text().set(textInBuffer(combo->currentText(), binding.text().capacity));
        break;
    case BIND_COMBO_INDEX_TEXT:
        if (!combo)
            break;
        binding.var<qint32>() = combo->currentIndex();
        if (binding.textBuf.isSet())
            binding.textBuf.set(textInBuffer(combo->currentText(), binding.textBuf.capacity));
        break;
    case BIND_COMBO_DATAREF:
    case BIND_COMBO_DATA:
    case BIND_COMBO_DATA_TEXT:
    case BIND_COMBO_DATA_WTEXT: {
        // With nothing selected, the variable and the text buffer are left unchanged.
        if (!combo || combo->currentIndex() < 0)
            break;
        const int item = combo->currentIndex();
        binding.var<qint32>() =
            itemValue(combo, item, binding.kind() == BIND_COMBO_DATAREF).value_or(item);
        // The text buffer is written for BIND_COMBO_DATA_TEXT and BIND_COMBO_DATA_WTEXT only.
        if (binding.kind() != BIND_COMBO_DATAREF && binding.kind() != BIND_COMBO_DATA &&
            binding.textBuf.isSet())
            binding.textBuf.set(textInBuffer(combo->currentText(), binding.textBuf.capacity));
        break;
    }
    case BIND_INT: {
        const QString text = controlText(control);
        if (binding.width() == 8) {
            // 64-bit values have no range.
            const qint64 value = readTypedInteger(text, std::numeric_limits<qint64>::min(),
                                                  std::numeric_limits<qint64>::max());
            if (store == Store::Yes)
                binding.var<qint64>() = value;
            break;
        }
        const qint32 value = readTypedInt32(text);
        const bool ranged = binding.minimum != 0 || binding.maximum != 0;
        // Out-of-range values are kept while typing only for a positive minimum without
        // BIND_OPT_STRICT_RANGE.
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
        const qint32 value = readTypedHex(controlText(control));
        const bool ranged = binding.minimum != 0 || binding.maximum != 0;
        // Here a positive minimum alone keeps a value while typing, and the message shows both
        // bounds in upper-case hex.
        if (ranged && (value < binding.minimum || value > binding.maximum) &&
            !outOfRange(binding.minimum > 0,
                        QStringLiteral("Vložte číslo mezi %1 a %2.")
                            .arg(upperHexText(binding.minimum), upperHexText(binding.maximum))))
            return !validate;
        if (store == Store::Yes)
            binding.var<qint32>() = value;
        break;
    }
    case BIND_REAL: {
        // A grouped display does not read back.
        if (binding.realOptions & (BIND_REAL_GROUPED0 | BIND_REAL_GROUPED2))
            break;
        // A typed value of 0 passes even outside the range when BIND_REAL_ZERO_ALLOWED is set.
        const double value = readTypedReal(controlText(control));
        // A range applies only when realMinimum or realMaximum is nonzero.
        const bool ranged = binding.realMinimum != 0.0 || binding.realMaximum != 0.0;
        const bool inside = value >= binding.realMinimum && value <= binding.realMaximum;
        const bool zeroAllowed = value == 0.0 && (binding.realOptions & BIND_REAL_ZERO_ALLOWED);
        if (ranged && !inside && !zeroAllowed &&
            !outOfRange(binding.realMinimum > 0.0, QStringLiteral("Vložte číslo mezi %1 a %2.")
                                                       .arg(formatGeneral15(binding.realMinimum),
                                                            formatGeneral15(binding.realMaximum))))
            return !validate;
        if (store == Store::Yes)
            binding.var<double>() = value;
        break;
    }
    case BIND_DATE: {
        const DottedDate typed = readDottedDate(controlText(control));
        // An invalid date is never kept: while validating it is reported and false is returned,
        // and while typing true is returned without storing.
        if (!isValidDottedDate(typed) &&
            !outOfRange(false,
                        QStringLiteral("Vložte datum ve správném formátu (např. 17.5.1997)")))
            return !validate;
        if (store == Store::Yes)
            binding.var<DateDMY>() = toDateDMY(typed);
        break;
    }
    case BIND_CHECK:
        if (button)
            binding.var<quint8>() = button->isChecked() ? 1 : 0;
        break;
    case BIND_RADIO:
        // The whole group around this binding is read, since the byte depends on which button of
        // the group is checked.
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
            // Only the bound bit changes; the other 31 bits of the variable are kept.
            const quint32 mask = 1u << (binding.bitNo & 31);
            quint32 bits = quint32(binding.var<qint32>());
            bits = button->isChecked() ? bits | mask : bits & ~mask;
            binding.var<qint32>() = qint32(bits);
        }
        break;
    case BIND_DATEPICK:
        if (picker) {
            const QDate date = picker->date();
            // DateDMY takes day, month, year in that order, while Date16 at 939 takes year, month,
            // day.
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
            binding.var<quint32>() = readDottedAddress(controlText(control));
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
    // The group is found by the address of this binding's byte, not by control ids.
    quint8& byte = bindings[index].var<quint8>();
    const auto inGroup = [&](qsizetype i) {
        return i >= 0 && i < bindings.size() && bindings[i].kind() == BIND_RADIO &&
               bindings[i].bindsTo(byte);
    };
    qsizetype first = index;
    // Walks back to the first binding of the consecutive run on the same byte.
    while (inGroup(first - 1))
        --first;
    quint8 value = kNoRadio;
    // Scans forward until the run ends, and the first checked button wins.
    for (qsizetype i = first; inGroup(i); ++i) {
        auto* button = qobject_cast<QAbstractButton*>(boundControl(bindings[i].ctrlId));
        if (button && button->isChecked()) {
            value = quint8(bindings[i].groupIndex);
            break;
        }
    }
    // The byte is always written, becoming 255 when no button of the run is checked.
    byte = value;
}

} // namespace clipvane
