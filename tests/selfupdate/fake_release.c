/* A stand-in for a newer plim release: answers `version` like plim does. Built static, so
   the tests can serve it as the release executable. NOISY makes it pad the version line
   with more white space than an updater reads; HANG makes it wait a minute first. */
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#define TEXT(x) #x
#define STRING(x) TEXT(x)

int main(int argc, char** argv) {
  if (argc != 2 || strcmp(argv[1], "version") != 0) return 2;
#ifdef HANG
  sleep(60);
#endif
  /* Only standard output counts; what goes to standard error must not spoil the line. */
  fputs("release notes on standard error\n", stderr);
  printf("PlimCMS %s\n", STRING(FAKE_VERSION));
#ifdef NOISY
  for (int i = 0; i < 2000; ++i) putchar(' ');
#endif
  return 0;
}
