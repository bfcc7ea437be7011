namespace fixture {
static int count(int x) { return x + 1; }
}  // namespace fixture
