// Compiled alone, never in a batch: its names and directives reach no other source.
namespace fixture {
namespace {

int helper() { return 4; }

}  // namespace
}  // namespace fixture

using namespace fixture;

int four() { return helper(); }
