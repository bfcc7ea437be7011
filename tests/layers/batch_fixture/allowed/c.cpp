namespace fixture {
namespace {

int helper() { return 3; }

}  // namespace
}  // namespace fixture
