/* Linked only into the static executables. ICU's plugin loader is the one
 * caller of dlopen there, and the tools load no plugins: answering "not
 * loaded" keeps glibc's static dlopen, which would need the shared glibc at
 * run time anyway, out of the executables (and its link-time warning out of
 * the build). The linker routes every dlopen call here (--wrap=dlopen). */
#include <stddef.h>

/* NOLINTNEXTLINE(bugprone-reserved-identifier): the name --wrap gives it */
void* __wrap_dlopen(const char* file, int mode);

void* __wrap_dlopen(const char* file, int mode) {
  (void)file;
  (void)mode;
  return NULL;
}
