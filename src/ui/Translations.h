#pragma once
// Qt's own texts — the folder and file choosers, the standard buttons, the context menus
// of edits — in Czech, from the translations that Debian installs beside Qt.

class QCoreApplication;

namespace clipvane {

// Loads Qt's Czech translations into `application`; false when they are not installed
// (the texts then stay in English).
bool installCzechTranslations(QCoreApplication& application);

} // namespace clipvane
