namespace fixture {
constexpr int kLimit = 5;
}  // namespace fixture
