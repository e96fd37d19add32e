// The program that makes the tests' precompiled header; it tests nothing.
#include <gtest/gtest.h>
