/*
 * Opens names inside namespace fixture, so second reads kSecond without qualification.
 */
#include "using_directive/names.h"

namespace fixture {

using namespace names;

int second() { return kSecond; }

}  // namespace fixture
