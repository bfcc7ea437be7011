/*
 * Touches no lock at all; main returns 3 - 3, which is 0.
 */
#include <vector>

int main() { return static_cast<int>(std::vector<int>(3).size()) - 3; }
