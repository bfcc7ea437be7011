namespace fixture {
static int count(int x) { return x; }
}  // namespace fixture
