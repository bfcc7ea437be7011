/*
 * The using-directive sits inside an unnamed namespace, and third returns 1 + 2 = 3.
 */
#include "using_directive/names.h"

namespace fixture {
namespace {

using namespace fixture::names;

int third() { return kFirst + kSecond; }

}  // namespace
}  // namespace fixture
