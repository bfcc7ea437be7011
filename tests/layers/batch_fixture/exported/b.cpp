namespace fixture {
namespace {

void start(int minutes) { (void)minutes; }

}  // namespace
}  // namespace fixture
