#pragma once
// Saving a program under a new name: which names the save-as and new-folder dialogs
// accept, creating an organising folder below the programs root, and storing the
// description typed when saving as the program's "program.txt".
//
// A name is one folder level: it may not contain "*", "?", "\" or "/", may not be "."
// or "..", and may not be blank. Together with the folder it is saved in it must fit a
// program name (259 characters), or the program could not be listed or opened again.

#include <QString>

namespace clipvane {

// Longest program name or folder path below the programs root.
inline constexpr int kProgramNameMaxLength = 259;

// The relative path of `name` inside the folder `parentDir` ("" for the root).
QString programChildPath(const QString& parentDir, const QString& name);

enum class NameUse {
    Program, // the save-as dialog's program name
    Folder,  // the new-folder dialog's folder name
};

// Why `name` cannot be used inside `parentDir`, as the message the user is shown; empty
// when it can. An empty name gets a message too: the dialogs do nothing for it before
// they ask.
QString programNameProblem(const QString& parentDir, const QString& name, NameUse use);

enum class FolderCreation {
    Created,
    Exists, // a folder of that name was there already
    Failed, // nothing could be made there; `errorText` says why
};

// Creates the organising folder `relPath` (one level: its parent must exist) below
// `root`.
FolderCreation createProgramFolder(const QString& root, const QString& relPath,
                                   QString* errorText = nullptr);

// Stores `description` as the "program.txt" of `programFolder`: Windows-1250 (a
// character the code page lacks becomes "?"), lines ended by CR LF, written atomically
// (a failed write leaves the old file). False, with the reason in `errorText`, when it
// could not be written.
bool writeProgramText(const QString& programFolder, const QString& description,
                      QString* errorText = nullptr);

} // namespace clipvane
