#include <string>
#include <vector>

#include "app/shell/program.h"

// Hands every argument, program path first, to runProgram and exits with its status.
int main(int argc, char** argv) { return stillmoor::shell::runProgram(std::vector<std::string>(argv, argv + argc)); }
