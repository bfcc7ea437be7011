/*
 * Defines start(const std::string&) in fixture with external linkage, so other sources can reach
 * it.
 */
#include <string>

namespace fixture {

void start(const std::string& name) { (void)name; }

}  // namespace fixture
