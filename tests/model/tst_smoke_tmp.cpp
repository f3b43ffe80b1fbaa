/*
 * A single always-passing test that checks the Qt Test build and runner work.
 */
#include <QtTest>
class Smoke : public QObject { Q_OBJECT private Q_SLOTS: void ok() { QVERIFY(true); } };
QTEST_GUILESS_MAIN(Smoke)
#include "tst_smoke_tmp.moc"
