namespace fixture {
namespace {

constexpr int red = 0xff0000;

}  // namespace
}  // namespace fixture
