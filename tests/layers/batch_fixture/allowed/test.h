/*
 * TEST(suite, name) expands to a plain void function named suite_name, such as Fixture_First.
 */
#pragma once

#define TEST(suite, name) void suite##_##name()
