/*
 * Builds the save dialog and its new-folder dialog from static control tables, and runs the save
 * and the folder creation from their buttons. The tree of program folders is rebuilt from the
 * programs root whenever the dialog opens or a folder is made. Each selection in the tree sets
 * selectedDir, which is where both the name check and the child path of a save or a new folder
 * start. saveAs runs its checks in order: an empty name, a name problem, what already lies at the
 * path, then the caller's trySave; only a success there records result and closes the dialog.
 * newFolder runs NewDirDlg modally, then creates the folder and selects it in the refilled tree.
 */
#include "ui/SaveAsDlg.h"

#include "platform/UserPrompt.h"
#include "store/ProgramSave.h"
#include "store/ProgramStore.h"
#include "ui/MultilineEdit.h"
#include "ui/ProgramTree.h"
#include "ui/ScreenPlacement.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>

namespace clipvane {
namespace {

using CK = ControlKind;
namespace CS = ControlStyle;

// Each row gives the control number (-1 for static texts), its kind, its text, and its position
// and size in the template; the new-folder dialog has a label, the name edit, Create and Storno.
constexpr ControlDesc kNewDirControls[] = {
    {-1, CK::Label, u"Adresář", 7, 9, 30, 8},
    {NewDirDlg::NameEdit, CK::Edit, u"", 40, 7, 195, 14},
    {NewDirDlg::Create, CK::PushButton, u"Vytvořit nový adresář", 40, 29, 100, 14},
    {2, CK::PushButton, u"Storno", 185, 29, 50, 14},
};

// The folder tree and "Nový adresář" are on the left, the name, hints and description in the
// "Program" group on the right, and "Uložit" and "Storno" along the bottom.
constexpr ControlDesc kSaveAsControls[] = {
    {-1, CK::Label, u"Adresáře", 7, 7, 100, 8},
    {SaveAsDlg::Tree, CK::TreeView, u"", 7, 17, 150, 128},
    {-1, CK::Label,
     u"Programy je možné pro větší přehlednost rozdělit do několika samostatných adresářů.\n"
     u"(Program se uloží do adresáře označeného v levém okně)",
     7, 149, 150, 44, CS::Multiline},
    {SaveAsDlg::NewFolder, CK::PushButton, u"Nový adresář", 7, 200, 70, 14},
    {-1, CK::GroupBox, u"Program", 165, 3, 250, 190},
    {SaveAsDlg::NameLabel, CK::Label, u"Název", 173, 17, 60, 8},
    {SaveAsDlg::NameEdit, CK::Edit, u"", 173, 27, 150, 14},
    {SaveAsDlg::HintIcon, CK::Picture, u"", 173, 47, 20, 20},
    {-1, CK::Label,
     u"Název programu: je zároveň názvem adresáře kde bude program (a jeho data) uložen.\n"
     u"V názvu je zakázané používat znaky * ? \\ /",
     198, 47, 210, 28, CS::Multiline},
    {-1, CK::Label,
     u"Nedoporučuje se používat diakritiku a mezery v názvu - může to způsobit problémy při "
     u"přenosu dat po internetu nebo na počítač s jiným jazykovým nastavením.",
     198, 78, 210, 28, CS::Multiline},
    {-1, CK::Label, u"Popis", 173, 111, 60, 8},
    {SaveAsDlg::DescriptionEdit, CK::Edit, u"", 173, 121, 235, 44, CS::Multiline},
    {-1, CK::Label,
     u"Popis slouží pouze pro lepší orientaci v programech\n"
     u"(zobrazuje se v dialogu Otevření programu)",
     173, 169, 235, 18, CS::Multiline},
    {SaveAsDlg::Save, CK::PushButton, u"Uložit", 300, 200, 50, 14},
    {2, CK::PushButton, u"Storno", 358, 200, 50, 14},
};

// The description binding holds this many characters; the edit itself is limited to 400 − 1 = 399.
constexpr int kDescriptionCapacity = 400;

} // namespace

// NewDirDlg

const DialogDesc& NewDirDlg::templateDesc()
{
    static const DialogDesc desc{8101, u"Nový adresář", 242, 50, u"MS Sans Serif",
                                 8,    kNewDirControls};
    return desc;
}

NewDirDlg::NewDirDlg(QWidget* parent) : MyCDialog(templateDesc(), parent)
{
    // Installs the keeper once, so that every show of this dialog moves it wholly onto the screen.
    keepOnScreen(this);
    connect(control<QPushButton>(Create), &QPushButton::clicked, this, &NewDirDlg::create);
}

void NewDirDlg::onInitDialog()
{
    enterMovesFocus = 1;
    // create reads dirName directly, so it depends on this binding having carried the edit's text
    // into the 40-character field.
    bindText(NameEdit, dirName);
    loadControls();
}

void NewDirDlg::create()
{
    // An empty name is ignored without a message, and the dialog stays open.
    if (dirName.isEmpty())
        return;
    // The name is weighed together with parentDir as a folder name; any non-empty text is the
    // reason it is refused.
    const QString problem = programNameProblem(parentDir, dirName, NameUse::Folder);
    if (!problem.isEmpty()) {
        prompt().tell(problem, QStringLiteral("Chyba"), PromptIcon::Error);
        control(NameEdit)->setFocus();
        return;
    }
    // Only here does the dialog accept; newFolder reads dirName only after exec returns Accepted.
    done(Accepted);
}

// SaveAsDlg

const DialogDesc& SaveAsDlg::templateDesc()
{
    static const DialogDesc desc{8103, u"Uložit program ...", 422, 221, u"MS Sans Serif",
                                 8,    kSaveAsControls};
    return desc;
}

SaveAsDlg::SaveAsDlg(const QString& rootFolder, QWidget* parent)
    : MyCDialog(templateDesc(), parent), root(rootFolder)
{
    // Save, "Nový adresář" and the tree's selection are wired once; root is kept for every rebuild
    // of the tree and every save-target check.
    keepOnScreen(this);
    connect(control<QPushButton>(Save), &QPushButton::clicked, this, &SaveAsDlg::saveAs);
    connect(control<QPushButton>(NewFolder), &QPushButton::clicked, this, &SaveAsDlg::newFolder);
    connect(control<QTreeWidget>(Tree), &QTreeWidget::itemSelectionChanged, this,
            &SaveAsDlg::onTreeSelectionChanged);
}

void SaveAsDlg::onInitDialog()
{
    // The hint picture shows the style's information icon at this style's message-box icon size.
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    control<QLabel>(HintIcon)->setPixmap(
        style()->standardIcon(QStyle::SP_MessageBoxInformation, nullptr, this).pixmap(iconSize));

    // Every edit holds UTF-16 text here: the description edit needs no replacing.
    buildProgramTree(programDirs(), root);
    // The tree is filled from the programDirs() list just rebuilt; programDirIndex later maps a
    // tree item back to an index in this same list, so both must come from the same build.
    fillProgramTree(control<QTreeWidget>(Tree), programDirs());

    bindText(NameEdit, programName);
    // The description goes through crlfTextVar with the 400-character capacity, which keeps its
    // lines ended by CR LF.
    addBinding(BindingTAG::of<BIND_WTEXT>(
        DescriptionEdit, crlfTextVar(TextVar::of(description, kDescriptionCapacity))));
    // The edit refuses typing past 399 characters, one fewer than the capacity.
    limitMultilineInput(control<QPlainTextEdit>(DescriptionEdit), kDescriptionCapacity - 1);
    loadControls();
    // What a person does first here is type the name.
    control(NameEdit)->setFocus();
}

void SaveAsDlg::keyPressEvent(QKeyEvent* event)
{
    // A focused button takes Enter itself before the dialog sees it.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Accepting the event stops it here, so MyCDialog::keyPressEvent never sees Enter.
        event->accept();
        return;
    }
    // Every other key, Escape included, goes on to the base dialog.
    MyCDialog::keyPressEvent(event);
}

void SaveAsDlg::onTreeSelectionChanged()
{
    // The current item is turned into an index in programDirs(); an index below 0 or past the
    // count leaves selectedDir as it was.
    const int index = programDirIndex(control<QTreeWidget>(Tree)->currentItem());
    if (index >= 0 && index < programDirs().count())
        selectedDir = programDirs().entries[index].path;
}

void SaveAsDlg::saveAs()
{
    // An empty name does nothing and shows no message.
    if (programName.isEmpty())
        return;
    const QString problem = programNameProblem(selectedDir, programName, NameUse::Program);
    if (!problem.isEmpty()) {
        prompt().tell(problem, QStringLiteral("Chyba"), PromptIcon::Error);
        control(NameEdit)->setFocus();
        return;
    }
    // programChildPath joins the selected folder and the typed name into one path below the root;
    // the target check, trySave and result all use that same path.
    const QString name = programChildPath(selectedDir, programName);
    // There are three cases: a free path saves, an existing program saves only after Yes, and a
    // folder that holds programs is refused outright.
    switch (saveTargetOf(root, name)) {
    case SaveTarget::Free:
        break;
    case SaveTarget::ExistingProgram:
        // The question defaults to No, and any answer but Yes keeps the old program and returns to
        // the name.
        if (prompt().askStyled(overwriteProgramQuestion(name), QStringLiteral("Přepsat program"),
                               PromptIcon::Warning,
                               QuestionStyle{QuestionButtons::YesNo, Answer::No}) != Answer::Yes) {
            control(NameEdit)->setFocus();
            return;
        }
        break;
    case SaveTarget::FolderWithPrograms:
        prompt().tell(folderHoldsProgramsText(name), QStringLiteral("Chyba"), PromptIcon::Error);
        control(NameEdit)->setFocus();
        return;
    }
    // The save runs while the dialog is up: when it fails (the user has been told), the
    // name, the folder and the description stay for another try.
    if (trySave && !trySave(name)) {
        control(NameEdit)->setFocus();
        return;
    }
    // result is set only after a save succeeds, so a dialog closed any other way leaves it
    // unchanged.
    result = name;
    done(Accepted);
}

void SaveAsDlg::newFolder()
{
    QString name;
    {
        // The inner dialog lives in its own block, so it is destroyed before the folder is created
        // and the tree refilled.
        NewDirDlg ask(this);
        // The new folder's name is checked against the selected folder, whose length counts toward
        // the limit.
        ask.parentDir = selectedDir;
        // Messages from the inner dialog go to the same prompt as this dialog's.
        ask.setPrompt(&prompt());
        if (ask.exec() != Accepted)
            return;
        name = ask.dirName;
    }

    const QString path = programChildPath(selectedDir, name);
    QString reason;
    // Whatever the outcome, the tree is rebuilt and the path looked up afterwards; a folder that
    // already exists is reported and then selected like a new one.
    switch (createProgramFolder(root, path, &reason)) {
    case FolderCreation::Created:
        break;
    case FolderCreation::Exists:
        prompt().tell(QStringLiteral("Adresář \"%1\" již existuje.").arg(path),
                      QStringLiteral("Chyba"), PromptIcon::Error);
        break;
    case FolderCreation::Failed:
        prompt().tell(QStringLiteral("Adresář \"%1\" nelze vytvořit.\n(%2)").arg(path, reason),
                      QStringLiteral("Chyba"), PromptIcon::Error);
        break;
    }

    // The rebuild reads the folders again from root, so the new one appears.
    buildProgramTree(programDirs(), root);
    auto* tree = control<QTreeWidget>(Tree);
    fillProgramTree(tree, programDirs());
    // The folder of exactly this name: "2024\old", never "2024\older", and a folder
    // spelt in this very case before one that differs from it in case only.
    int index = -1;
    // The first pass compares paths character for character and stops at the first exact hit.
    for (int i = 0; i < programDirs().count() && index < 0; ++i) {
        if (programDirs().entries[i].path.str() == path)
            index = i;
    }
    // Only when no folder of this exact spelling is listed does selectProgramDir choose, asked for
    // an exact match.
    if (index < 0)
        index = selectProgramDir(programDirs(), path, DirMatch::Exact);
    selectProgramDirNode(tree, index);
    // Focus returns to the name, ready for the save.
    control(NameEdit)->setFocus();
}

} // namespace clipvane
