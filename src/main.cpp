#include <malloc.h>

#include "lib.h"

int main(int argc, char** argv) {
  // glibc raises its mmap threshold to the size of each large block freed, so
  // after the first minute the capture tick's one-minute copy of the event buffer
  // (about 3 MiB at 1 kHz of input) comes from the arena of whichever worker
  // thread runs the tick, and stays resident there once freed: one such block
  // per thread over a long session. A fixed threshold (glibc's own starting value)
  // keeps large blocks in their own mappings, handed back to the system when freed.
  (void)mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  return brimcast::run(argc, argv);
}
