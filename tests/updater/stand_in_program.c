/* A stand-in for the installed program in the updater tests: a real executable
 * of this machine that writes the arguments it was started with, one a line, to
 * "<argv[0]>.args" and exits 0. */
#include <stdio.h>

int main(int argc, char** argv) {
  char path[4096];
  if (argc < 1 || snprintf(path, sizeof path, "%s.args", argv[0]) >= (int)sizeof path)
    return 1;
  FILE* out = fopen(path, "w");
  if (!out)
    return 1;
  for (int i = 1; i < argc; ++i)
    fprintf(out, "%s\n", argv[i]);
  return fclose(out) == 0 ? 0 : 1;
}
