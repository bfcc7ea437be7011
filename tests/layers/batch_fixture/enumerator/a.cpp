namespace fixture {
namespace {

enum Colour { red, green };

}  // namespace
}  // namespace fixture
