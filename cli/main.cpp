// zandrel-cli: Zandrel from scripts and on machines without a display.
#include "cli/commands.h"

int main(int argc, char** argv) {
  return zandrel::cli::RunCli(argc, argv);
}
