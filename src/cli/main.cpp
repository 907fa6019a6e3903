// zelvoran-check: the checks from the command line.
#include <string>
#include <vector>

#include "cli/check_command.h"
#include "cli/terminal.h"

int main(int argc, char** argv) {
  const zv::cli::TerminalSession terminal;
  return zv::cli::checkCommand(std::vector<std::string>(argv + 1, argv + argc));
}
