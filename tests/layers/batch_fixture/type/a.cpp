namespace fixture {
namespace {

struct Row {
    int value;
};

}  // namespace
}  // namespace fixture
