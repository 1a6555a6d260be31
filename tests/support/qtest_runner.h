// A floor's QtTest suites built into one program, its runner: `ui_tests MainFormTest [QtTest
// arguments]` runs one suite, in a process of its own as ctest starts it, with the application
// object that suite asks for. Each suite's file ends with one of the registrations below instead
// of a main(); a runner program links qtest_runner.cpp, whose main() picks the suite by name (a
// program of a single suite runs it without the name).
#pragma once

#include <QtTest>

namespace testing_support {

// Runs one suite as its own main() would: makes its application object, runs it, returns the
// exit status. `argv` no longer holds the suite's name.
using SuiteMain = int (*)(int argc, char** argv);

// Adds a suite to this program's runner; called once per suite before main() (from a
// registration's static initialiser). Returns true, for that initialiser.
bool RegisterSuite(const char* name, SuiteMain run);

}  // namespace testing_support

#define KORVALO_SUITE_REGISTRATION(TestClass, ...)                                         \
  namespace {                                                                              \
  [[maybe_unused]] const bool kRegistered##TestClass = testing_support::RegisterSuite(     \
      #TestClass, [](int argc, char** argv) -> int { __VA_ARGS__ });                        \
  }

// QTEST_MAIN's set-up for a suite of this runner: a plain QApplication at 96 dpi.
#define KORVALO_QTEST_MAIN(TestClass)                                   \
  KORVALO_SUITE_REGISTRATION(TestClass,                                 \
    QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestClass>();   \
    QTEST_MAIN_SETUP()                                                  \
    TestClass tc;                                                       \
    QTEST_SET_MAIN_SOURCE_PATH                                          \
    return QTest::qExec(&tc, argc, argv);)
