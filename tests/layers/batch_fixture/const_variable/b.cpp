namespace fixture {
const int kLimit = 6;
}  // namespace fixture
