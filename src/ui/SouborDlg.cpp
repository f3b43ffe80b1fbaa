/*
 * Builds the file properties dialog from a fixed control table and binds its controls to the
 * properties inside `record`. onInitDialog shows the file name, binds the description, the
 * category, the program check and both command edits, and then loads the controls from `record`.
 * onBoundChange enables the command range only while the program check is set. accept first calls
 * `takeOver` when one is present, and the dialog stays open when it returns false.
 */
#include "ui/SouborDlg.h"

#include "ui/MultilineEdit.h"
#include "ui/ScreenPlacement.h"

#include <QLineEdit>
#include <QPlainTextEdit>

namespace clipvane {
namespace {

using CK = ControlKind;
namespace CS = ControlStyle;

// Window order matters: the four explanations lie between the two command edits, so
// that enabling the range 1039..1040 greys them together.
constexpr ControlDesc kSouborControls[] = {
    {-1, CK::Label, u"Soubor", 5, 5, 24, 8},
    {SouborDlg::FileName, CK::Edit, u"", 5, 15, 305, 14, CS::ReadOnly},
    {-1, CK::Label, u"Popis", 5, 35, 18, 8},
    {SouborDlg::Description, CK::Edit, u"", 5, 45, 305, 14},
    {-1, CK::Label, u"Kategorie", 5, 65, 32, 8},
    {SouborDlg::Category, CK::ComboBox, u"", 5, 75, 155, 250, CS::Sorted},
    {-1, CK::Label,
     u"(Kategorie slouží pouze pro časovou statistiku výsledné smyčky a přehlednější členění "
     u"animací.)",
     165, 65, 145, 25, CS::Multiline},
    {-1, CK::Label, u"", 0, 95, 315, 1, CS::Border},
    {SouborDlg::Program, CK::CheckBox, u"Přidat k souboru programový blok", 5, 105, 123, 10},
    {SouborDlg::Before, CK::Edit, u"", 5, 135, 305, 50, CS::Multiline},
    {-1, CK::Label, u"Příkazy před zobrazením souboru", 5, 125, 106, 8},
    {-1, CK::Label, u"Příkazy po zobrazení souboru", 5, 195, 94, 8},
    {-1, CK::Label,
     u"Zde se smí vkládat pouze jednoduché příkazy (provádějí se okamžitě - jejich zpracování "
     u"nezabírá čas a neprodlužuje trvání výsledné smyčky), jako zobrazení hodin nebo "
     u"spolupráce s okolím pomocí DLL rozšíření.",
     5, 260, 305, 25, CS::Multiline},
    {-1, CK::Label,
     u"Příkazy jako LOOP nebo WAIT nejsou povoleny\n(jejich použití povede k nefunkci "
     u"výsledné smyčky nebo špatnému rozpočitání času)",
     5, 290, 305, 20, CS::Multiline},
    {SouborDlg::After, CK::Edit, u"", 5, 205, 305, 50, CS::Multiline},
    {1, CK::DefaultButton, u"Uložit", 89, 320, 50, 14},
    {2, CK::PushButton, u"Storno", 177, 320, 50, 14},
};

// Binds one command edit to a fixed text field of size N and caps what can be typed at N - 1
// characters, so the edit can never hold more than the field takes.
template <int N> void bindCommands(SouborDlg& dialog, int ctrlId, FixedText<N>& text)
{
    dialog.addBinding(BindingTAG::of<BIND_TEXT>(ctrlId, crlfTextVar(text)));
    auto* edit = dialog.control<QPlainTextEdit>(ctrlId);
    // Enter starts a new line here: the edit keeps the key, so it never moves the focus.
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // For example, a FixedText<256> field accepts at most 255 typed characters.
    limitMultilineInput(edit, N - 1);
}

} // namespace

const DialogDesc& SouborDlg::templateDesc()
{
    static const DialogDesc desc{152, u"Vlastnosti souboru", 316, 339, u"MS Shell Dlg",
                                 8,   kSouborControls};
    return desc;
}

SouborDlg::SouborDlg(QWidget* parent) : MyCDialog(templateDesc(), parent)
{
    // Runs in the constructor, so the dialog is placed back on a visible screen before it is first
    // shown.
    keepOnScreen(this);
}

void SouborDlg::onInitDialog()
{
    // Enter moves the focus in the single-line edits; the multiline command edits still keep the
    // key, as bindCommands notes.
    enterMovesFocus = 1;
    // The name is set once and not bound, because the read-only edit never writes back into
    // `record`.
    control<QLineEdit>(FileName)->setText(record.name);

    bindText(Description, record.props.DESCRIPTION);
    addBinding(BindingTAG::of<BIND_COMBO_TEXT>(Category, record.props.KATEGORY));
    addBinding(BindingTAG::of<BIND_CHECK>(Program, record.props.PROGRAM));
    bindCommands(*this, Before, record.props.PRG_BEFORE);
    bindCommands(*this, After, record.props.PRG_AFTER);
    // Must come after every binding so that each control receives its value from `record`; a
    // binding added later would start empty.
    loadControls();
}

void SouborDlg::accept()
{
    // Without `takeOver` the dialog closes at once; when it returns false the dialog stays open
    // with all its controls untouched.
    if (takeOver && !takeOver(record))
        return; // told already; everything typed stays for another try
    MyCDialog::accept();
}

// Ignores which control changed and recomputes from PROGRAM each time, so any bound edit keeps the
// range consistent: PROGRAM = 0 greys Before through After, and any other value enables them.
void SouborDlg::onBoundChange(int)
{
    enableRange(Before, After, record.props.PROGRAM != 0);
}

} // namespace clipvane
