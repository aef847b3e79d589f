// The process environment through getenv; nothing else in the program reads it.
#include "platform/linux/base/environment.h"

#include <cstdlib>

namespace plat::environment {

bool Get(const std::string& name, std::string* value) {
  const char* v = std::getenv(name.c_str());
  if (v == nullptr) return false;
  *value = v;
  return true;
}

}  // namespace plat::environment
