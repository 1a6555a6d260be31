// main() for a QtTest suite that needs the program's own application object: its exception
// display, decimal separator, screen cursor and message box, with the window font registered.
#pragma once

#include <QtTest>

#include "toolkit/application.h"
#include "toolkit/font_setup.h"

#define KORVALO_APPLICATION_TEST_MAIN(TestClass)     \
  int main(int argc, char** argv) {                  \
    toolkit::Application application(argc, argv);   \
    application.Initialize();                        \
    application.SetTitle(QStringLiteral("Korvalo")); \
    toolkit::RegisterFontSubstitutes();             \
    TestClass test;                                  \
    return QTest::qExec(&test, argc, argv);          \
  }
