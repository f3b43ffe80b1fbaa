// Opening a file through the desktop: the system shell starts "xdg-open" with the path
// as one argument and reports later when the desktop had no program for the file.
#include "platform/Shell.h"

#include <QtTest>

using namespace clipvane;

class ShellTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void openerResultIsReported_data();
    void openerResultIsReported();
    void trashFailureSaysWhat();
};

void ShellTest::openerResultIsReported_data()
{
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("reported");
    QTest::newRow("opened") << 0 << false;
    QTest::newRow("no program for the file") << 3 << true;
    QTest::newRow("the program failed") << 4 << true;
}

void ShellTest::openerResultIsReported()
{
    QFETCH(int, exitCode);
    QFETCH(bool, reported);

    // A stand-in "xdg-open" first in PATH writes its arguments and ends with `exitCode`.
    QTemporaryDir bin;
    const QString arguments = bin.filePath(QStringLiteral("arguments"));
    QFile opener(bin.filePath(QStringLiteral("xdg-open")));
    QVERIFY(opener.open(QIODevice::WriteOnly));
    opener.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '%1'\nexit %2\n")
                     .arg(arguments)
                     .arg(exitCode)
                     .toUtf8());
    opener.close();
    QVERIFY(opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);

    SystemShell shell;
    QStringList finished;
    QStringList failed;
    shell.setOpenedHandler([&](const QString& file, bool opened) {
        finished.append(file);
        if (!opened)
            failed.append(file);
    });
    // A name a shell would read as two words and a command stays one argument.
    const QString file = bin.filePath(QStringLiteral("a b; $(touch x).png"));
    const bool started = shell.openFile(file).ok();
    qputenv("PATH", path);
    QVERIFY(started);
    QTRY_COMPARE(finished, QStringList{file});
    QCOMPARE(failed, reported ? QStringList{file} : QStringList());
    QFile written(arguments);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(written.readAll()), QStringLiteral("1\n%1\n").arg(file));
    QVERIFY(!QFileInfo::exists(bin.filePath(QStringLiteral("x"))));
}

void ShellTest::trashFailureSaysWhat()
{
    QTemporaryDir dataHome;
    const QByteArray oldHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
    SystemShell shell;
    const QString gone = dataHome.filePath(QStringLiteral("nic.txt"));
    const Result<void> moved = shell.moveToTrash(gone);
    qputenv("XDG_DATA_HOME", oldHome);
    QVERIFY(!moved);
    QVERIFY2(moved.reason().startsWith(gone + QStringLiteral(" nelze přesunout do koše: ")),
             qPrintable(moved.reason()));
}

QTEST_GUILESS_MAIN(ShellTest)
#include "tst_shell.moc"
