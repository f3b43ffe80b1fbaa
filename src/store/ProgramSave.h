#pragma once
// Saving a program under a new name: which names the save-as and new-folder dialogs
// accept, creating an organising folder below the programs root, and storing the
// description typed when saving as the program's "program.txt".
//
// A name is one folder level: it may not contain "*", "?", "\" or "/", may not be "."
// or "..", may not be blank, and may not begin or end with a blank (" jaro " would look
// like "jaro" everywhere it is listed). Together with the folder it is saved in it must fit a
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

// What a save-as under a program name would meet.
enum class SaveTarget {
    Free,              // nothing there, or an organising folder without programs
    ExistingProgram,   // a program: its project and script would be replaced
    FolderWithPrograms // an organising folder holding programs: it must stay one
};

// What lies at the program name `relPath` below `root`. A folder is a program when it
// holds "program.prg" or the project file; an organising folder holds programs when any
// folder below it is one (symbolic links are not followed).
SaveTarget saveTargetOf(const QString& root, const QString& relPath);

// The save dialog's texts for the two targets that need the user's word.
QString overwriteProgramQuestion(const QString& programName);
QString folderHoldsProgramsText(const QString& programName);

enum class FolderCreation {
    Created,
    Exists, // a folder of that name was there already
    Failed, // nothing could be made there; `errorText` says why
};

// Creates the organising folder `relPath` (one level: its parent must exist) below
// `root`.
FolderCreation createProgramFolder(const QString& root, const QString& relPath,
                                   QString* errorText = nullptr);

// Stores `description` as the "program.txt" of `programFolder`: Windows-1250 when the
// code page holds every character, else UTF-8 after a byte order mark; lines ended by
// CR LF, written atomically
// (a failed write leaves the old file). False, with the reason in `errorText`, when it
// could not be written.
bool writeProgramText(const QString& programFolder, const QString& description,
                      QString* errorText = nullptr);

} // namespace clipvane
