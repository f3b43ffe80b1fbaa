/*
 * Loads Qt's Czech "qtbase" catalogue from Qt's translations folder and installs it into the
 * application.
 */
#include "ui/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace clipvane {

bool installCzechTranslations(QCoreApplication& application)
{
    // Parented to the application, so once installed it lives as long as the application does.
    auto* translator = new QTranslator(&application);
    if (!translator->load(QLocale(QLocale::Czech, QLocale::CzechRepublic), QStringLiteral("qtbase"),
                          QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // A catalogue that fails to load is never installed, so it is deleted here.
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace clipvane
