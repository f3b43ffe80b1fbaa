#pragma once
// The main window's button 1035 "Nastavit vlastnosti souboru": the file properties
// dialog over the selected library file, and on "Uložit" the new properties taken over
// into the file's cache record, the library listing and the project.

#include <functional>

class QWidget;

namespace clipvane {

class LibraryBrowser;
class ProjectEditor;
class UserPrompt;

struct FilePropertiesContext {
    QWidget* parent = nullptr;
    LibraryBrowser& browser; // its selected file is the one edited
    ProjectEditor& editor;   // its view repaints the project list
    UserPrompt& prompt;      // tells when the cache record cannot be written
    // Repaints one row of the library list; may be empty.
    std::function<void(int row)> redrawLibraryRow;
};

// Runs the dialog modally over a copy of the selected file's record. True when new
// properties were taken over; false for "Storno", for no selection, and when the cache
// record could not be written (the user is told; nothing else changes).
bool runFilePropertiesCommand(FilePropertiesContext& context);

} // namespace clipvane
