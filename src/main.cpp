#include "lib.h"

int main(int argc, char** argv) {
  return brimcast::run(argc, argv);
}
