// The registration of a QtTest suite that needs the program's own application object: its
// exception display, decimal separator, screen cursor and message box, with the window font
// registered. The suite runs in its floor's runner (support/qtest_runner.h).
#pragma once

#include <QtTest>

#include "support/qtest_runner.h"
#include "toolkit/application.h"
#include "toolkit/font_setup.h"

#define KORVALO_APPLICATION_TEST_MAIN(TestClass)    \
  KORVALO_SUITE_REGISTRATION(TestClass,             \
    toolkit::Application application(argc, argv);  \
    application.Initialize();                       \
    application.SetTitle(QStringLiteral("Korvalo"));\
    toolkit::RegisterFontSubstitutes();             \
    TestClass test;                                 \
    return QTest::qExec(&test, argc, argv);)
