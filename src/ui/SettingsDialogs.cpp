/*
 * Builds the three settings dialogs from static control tables and binds their edits to fields of
 * a ConfigTAG held by reference, or, for SetDlg, to its own public members. ConfigDlg's path edits
 * are read-only and change only through the "Vybrat" buttons, which call the replaceable
 * pickFolder, check the length and reload the controls. ParametryDlg fills its drop list in the
 * constructor, before its index is bound. SetDlg binds a range only when one is given. Every
 * dialog is kept on the screen when shown.
 */
#include "ui/SettingsDialogs.h"

#include "model/ProjectData.h"

#include "ui/Icons.h"
#include "ui/ScreenPlacement.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>

namespace clipvane {
namespace {

using CK = ControlKind;
namespace CS = ControlStyle;

constexpr const char16_t* kDialogFont = u"MS Shell Dlg";

// Both path edits are read-only, so a path changes here only through its "Vybrat" button.
constexpr ControlDesc kConfigControls[] = {
    {-1, CK::Label, u"Cesta (adresář) pro společnou grafiku", 10, 10, 122, 8},
    {ConfigDlg::DataEdit, CK::Edit, u"", 10, 21, 250, 14, CS::ReadOnly},
    {ConfigDlg::PickData, CK::IconButton, u"Vybrat", 265, 21, 20, 14},
    {-1, CK::Label, u"Cesta (adresář) k programovým skriptům", 10, 45, 132, 8},
    {ConfigDlg::ProgEdit, CK::Edit, u"", 10, 55, 250, 14, CS::ReadOnly},
    {ConfigDlg::PickProg, CK::IconButton, u"Vybrat", 265, 55, 20, 14},
    {-1, CK::Label, u"Zvýraznit v seznamu novejší soubory - stáří do", 10, 82, 150, 8},
    {ConfigDlg::HighlightDays, CK::Edit, u"", 165, 80, 35, 14},
    {-1, CK::Label, u"dnů", 205, 82, 13, 8},
    {1, CK::DefaultButton, u"OK", 130, 105, 50, 14},
};

// The dialog holds the defaults for new projects: the fill mode, the repeat count and the picture
// time.
constexpr ControlDesc kParametryControls[] = {
    {-1, CK::GroupBox, u"Vyplněný zbytkového času", 5, 5, 175, 40},
    {ParametryDlg::FillMode, CK::DropList, u"", 10, 21, 165, 95},
    // The group's title stands above its frame: the fields start below both.
    {-1, CK::GroupBox, u"Počáteční parametry animací/bitmap", 5, 49, 175, 48},
    {-1, CK::Label, u"Počet opakování", 15, 65, 54, 8},
    {ParametryDlg::Repeat, CK::Edit, u"", 105, 63, 40, 14},
    {-1, CK::Label, u"Čas bitmapy [s]", 15, 80, 51, 8},
    {ParametryDlg::PictureTime, CK::Edit, u"", 105, 78, 40, 14},
    {-1, CK::Label,
     u"Tyto údaje se použijí u nově vytvořených projektů - v rámci projektu je pak možné je měnit",
     5, 105, 170, 19, CS::Multiline},
    {1, CK::DefaultButton, u"OK", 69, 130, 50, 14},
};

// The label's template text "Static" is replaced when a prompt is given.
constexpr ControlDesc kSetControls[] = {
    {SetDlg::Prompt, CK::Label, u"Static", 10, 15, 120, 8},
    {SetDlg::Value, CK::Edit, u"", 140, 10, 45, 14},
    {1, CK::DefaultButton, u"OK", 43, 45, 50, 14},
    {2, CK::PushButton, u"Storno", 113, 45, 50, 14},
};

// The fill modes of new projects, by index.
constexpr const char16_t* kFillModes[] = {
    u"nevyplňovat",
    u"prodloužit prioritní bitmapy",
    u"prodloužit prioritní bitmapy i animace",
    u"prodloužit všechny bitmapy",
    u"prodloužit všechny bitmapy i animace",
};

} // namespace

// The chosen folder is made absolute, cleaned of "." and ".." parts and written with the
// platform's separators; a cancelled browser gives an empty text.
QString pickFolderWithBrowser(QWidget* parent, const QString& title)
{
    const QString chosen = QFileDialog::getExistingDirectory(parent, title, QDir::rootPath(),
                                                             QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty())
        return {};
    return QDir::toNativeSeparators(QDir::cleanPath(QDir(chosen).absolutePath()));
}

// ConfigDlg

const DialogDesc& ConfigDlg::templateDesc()
{
    static const DialogDesc desc{130, u"Nastavení programu", 317, 124, kDialogFont,
                                 8,   kConfigControls};
    return desc;
}

ConfigDlg::ConfigDlg(ConfigTAG& config, QWidget* parent)
    : MyCDialog(templateDesc(), parent), m_config(config)
{
    keepOnScreen(this);
    // Both pick buttons share one handler, told apart by the button number the lambda captures.
    for (const int button : {PickData, PickProg}) {
        connect(control<QPushButton>(button), &QPushButton::clicked, this,
                [this, button] { pick(button); });
    }
}

void ConfigDlg::onInitDialog()
{
    // The pick buttons show a resource icon at 16 by 16.
    for (const int button : {PickData, PickProg}) {
        auto* push = control<QPushButton>(button);
        push->setIcon(resourceIcon(132));
        push->setIconSize(QSize(16, 16));
    }
    bindText(ProgEdit, m_config.PROG);
    bindText(DataEdit, m_config.DATA);
    bindInt(HighlightDays, m_config.H_DAYS, BIND_OPT_EMPTY_ZERO);
    loadControls();
}

void ConfigDlg::pick(int button)
{
    const QString title = button == PickData
                              ? QStringLiteral("Cesta (adresář) pro společnou grafiku")
                              : QStringLiteral("Cesta (adresář) k programovým skriptům");
    // A null picker acts like a cancel: no folder, and nothing changes.
    const QString chosen = pickFolder ? pickFolder(this, title) : QString();
    if (chosen.isEmpty())
        return;
    if (chosen.size() > decltype(m_config.DATA)::maxLength) {
        // A cut path would name another folder; the field keeps its folder.
        prompt().tell(QStringLiteral("Cesta je příliš dlouhá (nejvýše %1 znaků):\n%2")
                          .arg(decltype(m_config.DATA)::maxLength)
                          .arg(chosen),
                      QStringLiteral("Chyba"), PromptIcon::Error);
        return;
    }
    // The record is written first, then loadControls carries the new path into its read-only edit.
    if (button == PickData)
        m_config.DATA = chosen;
    else
        m_config.PROG = chosen;
    loadControls();
}

// ParametryDlg

const DialogDesc& ParametryDlg::templateDesc()
{
    static const DialogDesc desc{
        149, u"Počáteční parametry nových projektů", 187, 149, kDialogFont, 8, kParametryControls};
    return desc;
}

ParametryDlg::ParametryDlg(ConfigTAG& config, QWidget* parent)
    : MyCDialog(templateDesc(), parent), m_config(config)
{
    keepOnScreen(this);
    // The five modes are added here, ahead of the binding in onInitDialog that maps FILLMODE to an
    // index in this list, so index 0 is the first text.
    auto* modes = control<QComboBox>(FillMode);
    for (const char16_t* mode : kFillModes)
        modes->addItem(QString::fromUtf16(mode));
}

void ParametryDlg::onInitDialog()
{
    enterMovesFocus = 1;
    // The fill mode is bound as a combo index through asInt32.
    addBinding(BindingTAG::of<BIND_COMBO_INDEX>(FillMode, asInt32(m_config.FILLMODE)));
    // The repeat count and the picture time are accepted only between their least and most
    // constants.
    bindIntInRange(Repeat, m_config.REPEAT, qint32(kLeastRepeat), qint32(kMostRepeat));
    bindIntInRange(PictureTime, m_config.BTIME, qint32(kLeastPictureTime),
                   qint32(kMostPictureTime));
    loadControls();
}

// SetDlg

const DialogDesc& SetDlg::templateDesc()
{
    static const DialogDesc desc{151,         u"Nastavení parametrů", 207, 74, kDialogFont, 8,
                                 kSetControls};
    return desc;
}

SetDlg::SetDlg(QWidget* parent) : MyCDialog(templateDesc(), parent)
{
    keepOnScreen(this);
}

void SetDlg::onInitDialog()
{
    enterMovesFocus = 1;
    // Without a prompt, the label keeps its template text.
    if (prompt)
        control<QLabel>(Prompt)->setText(*prompt);
    // When both bounds are 0, any whole number is taken; a range such as 1 to 100 is kept by the
    // ranged binding instead.
    if (minimum != 0 || maximum != 0)
        bindIntInRange(Value, value, minimum, maximum);
    else
        bindInt(Value, value);
    loadControls();
}

} // namespace clipvane
