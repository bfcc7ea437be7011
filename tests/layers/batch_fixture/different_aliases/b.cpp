namespace fixture {
namespace {

using Count = int;

}  // namespace
}  // namespace fixture
