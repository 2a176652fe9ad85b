// The plim process entry: a root context cancelled by SIGINT/SIGTERM, `cli::run`, exit code.
#include <iostream>
#include <string>
#include <vector>

#include "base/context.h"
#include "cli/run.h"

int main(int argc, char** argv) {
  plim::Context root = plim::Context::background();
  plim::cancel_on_signals(root);
  std::vector<std::string> args(argv + 1, argv + argc);
  int code = plim::cli::run(root, args, std::cout, std::cerr);
  std::cout.flush();
  std::cerr.flush();
  return code;
}
