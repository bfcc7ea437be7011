namespace fixture {
namespace {

enum class Row { first, second };

}  // namespace
}  // namespace fixture
