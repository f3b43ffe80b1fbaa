#pragma once
// The main window's button 1035 "Nastavit vlastnosti souboru": the file properties
// dialog over the selected library file, and on "Uložit" the new properties taken over
// into the file's cache record, the library listing and the project.

class QWidget;

namespace clipvane {

class LibraryBrowser;
class ProjectEditor;
class UserPrompt;

// Runs the dialog modally over a copy of the browser's selected file record (`parent`
// may be null). On "Uložit" the properties are taken over while the dialog is open; when
// the cache record cannot be written the user is told through `prompt` and the dialog
// stays open with everything typed. True when new properties were taken over: the
// caller then repaints the library list and the project list. False for "Storno" and
// for no selection.
bool runFilePropertiesCommand(QWidget* parent, LibraryBrowser& browser, ProjectEditor& editor,
                              UserPrompt& prompt);

} // namespace clipvane
