/*
 * Both constants are inline constexpr, so one definition serves every including source.
 */
#pragma once

namespace fixture::names {

inline constexpr int kFirst = 1;
inline constexpr int kSecond = 2;

}  // namespace fixture::names
