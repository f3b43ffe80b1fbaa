#pragma once
// SaveAsDlg: the folder and name under which the project is saved as a program, with a
// description; NewDirDlg: the name of a new organising folder, created from the save
// dialog in the folder selected in its tree.
//
// Names are checked before anything is done with them: one folder level, no "*", "?",
// "\" or "/", not "." or "..", not blank, no blank at either end, and short enough to be
// listed again; a refused name is explained ("Chyba") and the dialog stays open. Saving
// over an existing program is asked first (No by default); an organising folder that
// holds programs is never saved over. A save that fails leaves the dialog open with
// everything typed.

#include "platform/FixedText.h"
#include "ui/MyCDialog.h"

#include <functional>

namespace clipvane {

class NewDirDlg final : public MyCDialog {
    Q_OBJECT
public:
    enum Control {
        NameEdit = 8004,
        Create = 8005,
    };
    static const DialogDesc& templateDesc();

    explicit NewDirDlg(QWidget* parent = nullptr);

    FixedText<40> dirName;
    // The folder the new one is made in (below the programs root); its length counts.
    QString parentDir;

protected:
    void onInitDialog() override;

private:
    void create();
};

class SaveAsDlg final : public MyCDialog {
    Q_OBJECT
public:
    enum Control {
        Tree = 8002,
        NewFolder = 8005,
        NameEdit = 8006,
        DescriptionEdit = 8007,
        NameLabel = 8008,
        HintIcon = 8009,
        Save = 8010,
    };
    static const DialogDesc& templateDesc();

    explicit SaveAsDlg(const QString& root, QWidget* parent = nullptr);

    QString root;
    QString result;      // the new program's name below the root, after "Uložit"
    QString description; // lines ended by CR LF, at most 399 characters
    FixedText<32> programName;
    QString selectedDir; // the tree folder last selected; empty for the root
    // Saves under the name "Uložit" confirmed; the dialog ends only when it returns true
    // (without it, every accepted name ends the dialog).
    std::function<bool(const QString& name)> trySave;

    void saveAs();
    void newFolder();

    // The OK command does nothing: only "Uložit" saves.
    void accept() override {}

protected:
    void onInitDialog() override;
    // Enter outside a button does nothing (a dialog would press its first button).
    void keyPressEvent(QKeyEvent* event) override;

private:
    void onTreeSelectionChanged();
};

} // namespace clipvane
