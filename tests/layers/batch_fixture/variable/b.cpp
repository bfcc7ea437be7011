/*
 * The counter calls lives in an unnamed namespace, and countOtherCall increments and returns it.
 */
namespace {

int calls = 0;

}  // namespace

int countOtherCall() { return ++calls; }
