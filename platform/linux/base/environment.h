// The process environment on Linux: the one place that reads it. The table's get_env is this,
// and the Linux services that look at a variable (the caller's line, the credits key) ask it.
#pragma once

#include <string>

namespace plat::environment {

// The value of the variable name; false when it is not set.
bool Get(const std::string& name, std::string* value);

}  // namespace plat::environment
