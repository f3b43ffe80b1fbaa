// Qt's own dialogs and buttons speak Czech once the translations are installed.
#include "ui/Translations.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTest>

using namespace clipvane;

class TranslationsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void standardButtonsInCzech();
};

void TranslationsTest::standardButtonsInCzech()
{
    // A false return from installCzechTranslations fails the test with a hint about the missing
    // package; it runs before the button box is built.
    QVERIFY2(installCzechTranslations(*QCoreApplication::instance()),
             "Qt's Czech translations (qt6-translations-l10n) are not installed");
    QDialogButtonBox buttons(QDialogButtonBox::Open | QDialogButtonBox::Cancel);
    // The expected strings come from Qt's own translation catalogues, not from this project.
    QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Zrušit"));
    QCOMPARE(buttons.button(QDialogButtonBox::Open)->text(), QStringLiteral("Otevřít"));
}

// QTEST_MAIN creates the QApplication that QCoreApplication::instance() returns above.
QTEST_MAIN(TranslationsTest)
#include "tst_translations.moc"
