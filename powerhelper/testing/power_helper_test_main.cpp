// quandrel-power-helper-for-tests: the power helper program behind the test
// command line. Built only with the tests and never installed.

#include <string_view>
#include <vector>

#include "powerhelper/power_helper_program.h"
#include "powerhelper/testing/power_helper_test_options.h"

int main(int argc, char** argv) {
  std::vector<std::string_view> arguments(argv + 1, argv + argc);
  auto options = quandrel::PowerHelperTestOptions::parse(arguments);
  if (!options) return quandrel::PowerHelperProgram::kConfigurationError;
  return quandrel::PowerHelperProgram::run(*options);
}
