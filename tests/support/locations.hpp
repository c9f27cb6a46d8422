#pragma once

#include <string>
#include <string_view>

namespace qm::test {

// Where this checkout and its build tree are. They are compiled into one small
// file, not into every test: a clone in another folder then differs in that
// file alone, and the compiler cache serves the rest of the tests.
std::string source_path(std::string_view relative);
std::string binary_path(std::string_view relative);

}
