#include "platform/linux/linux_platform.h"

int main(int argc, char** argv) {
  plat::linux_platform::Start(argc, argv);
  return 0;
}
