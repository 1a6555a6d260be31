#include "support/qtest_runner.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace testing_support {
namespace {

// Filled by the suites' static initialisers, before main(): a function's static, so that its
// construction comes before the first of them whatever the order of the files.
std::map<std::string, SuiteMain>& Suites() {
  static std::map<std::string, SuiteMain> suites;
  return suites;
}

int Usage(const char* program) {
  std::fprintf(stderr, "usage: %s <suite> [QtTest arguments]\nsuites:\n", program);
  for (const auto& [name, run] : Suites()) std::fprintf(stderr, "  %s\n", name.c_str());
  return 2;
}

}  // namespace

bool RegisterSuite(const char* name, SuiteMain run) {
  Suites().emplace(name, run);
  return true;
}

}  // namespace testing_support

int main(int argc, char** argv) {
  const auto& suites = testing_support::Suites();
  // A program of one suite takes its arguments as that suite's own program did.
  if (suites.size() == 1 && (argc < 2 || suites.begin()->first != argv[1])) {
    return suites.begin()->second(argc, argv);
  }
  if (argc < 2) return testing_support::Usage(argv[0]);
  const auto suite = suites.find(argv[1]);
  if (suite == suites.end()) {
    std::fprintf(stderr, "%s: no suite %s\n", argv[0], argv[1]);
    return testing_support::Usage(argv[0]);
  }
  // The suite sees the command line its own program would have had: the name taken out.
  std::vector<char*> arguments(argv, argv + argc);
  arguments.erase(arguments.begin() + 1);
  arguments.push_back(nullptr);
  return suite->second(argc - 1, arguments.data());
}
