// quandrel-power-helper: the privileged helper that keeps a machine with a
// closed lid awake while the main program holds a lease.

#include <string_view>
#include <vector>

#include "powerhelper/power_helper_program.h"

int main(int argc, char** argv) {
  std::vector<std::string_view> arguments(argv + 1, argv + argc);
  return quandrel::PowerHelperProgram::run(arguments);
}
