// Included before the first line of every test file of an area executable (through the
// area's precompiled header). The Qt Test main macros of the file then register its test
// class under the file's name instead of defining main; AreaMain.cpp runs the
// class its command line names. A file with a main of its own has it renamed by the build
// (CLIPVANE_TEST_OWN_MAIN) and registered the same way.
#pragma once

// First, so that the macros below replace Qt's and no later include brings Qt's back.
#include <QtTest/qtest.h>

namespace ClipvaneTest {

// What a test file's main did: make the application object, run the class, answer.
using ClassMain = int (*)(int argc, char* argv[]);

// Registers a class under the name of its file (tests/<area>/tst_name.cpp: tst_name).
struct Registration {
    Registration(const char* file, ClassMain main);
};

} // namespace ClipvaneTest

// Qt's own wrapper with main renamed: QTEST_MAIN, QTEST_GUILESS_MAIN and
// QTEST_APPLESS_MAIN expand to it and keep their application objects.
#undef QTEST_MAIN_WRAPPER
#define QTEST_MAIN_WRAPPER(TestObject, ...)                                                        \
    namespace {                                                                                    \
    int clipvaneClassMain(int argc, char* argv[])                                                  \
    {                                                                                              \
        TESTLIB_SELFCOVERAGE_START(#TestObject)                                                    \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();                         \
        __VA_ARGS__                                                                                \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }                                                                                              \
    const ClipvaneTest::Registration clipvaneClassRegistration(__FILE__, clipvaneClassMain);       \
    }

#ifdef CLIPVANE_TEST_OWN_MAIN
// The build defines main as a name of this file's own, and the file's name as
// CLIPVANE_TEST_NAME.
int main(int argc, char* argv[]);
namespace {
const ClipvaneTest::Registration clipvaneOwnMainRegistration(CLIPVANE_TEST_NAME, main);
}
#endif
