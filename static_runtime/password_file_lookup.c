/* Linked only into the static executables; the linker routes every
 * getpwuid_r call here (--wrap=getpwuid_r). Static glibc answers getpwuid_r
 * through NSS like the shared one: the "files" service is built in, but
 * every other service of nsswitch.conf ("systemd" on Debian, sss, ldap) is a
 * shared module that it loads with its own dlopen, and a module brings the
 * shared libc into the static process, which then crashes. So the password
 * database of a static tool is /etc/passwd alone, read as the "files"
 * service reads it: a user that only another service knows is not found.
 * This also keeps glibc's "requires at run time the shared libraries"
 * warning out of the build. */
#include <errno.h>
#include <pwd.h>
#include <stddef.h>
#include <stdio.h>
#include <sys/types.h>

/* NOLINTNEXTLINE(bugprone-reserved-identifier): the name --wrap gives it */
int __wrap_getpwuid_r(uid_t uid, struct passwd* entry, char* buffer, size_t size,
                      struct passwd** found);

int __wrap_getpwuid_r(uid_t uid, struct passwd* entry, char* buffer, size_t size,
                      struct passwd** found) {
  *found = NULL;
  FILE* file = fopen("/etc/passwd", "re");
  if (file == NULL) return errno;
  int error = 0;
  while ((error = fgetpwent_r(file, entry, buffer, size, found)) == 0 && entry->pw_uid != uid) {
  }
  (void)fclose(file); /* read only: nothing to lose */
  /* The end of the file: no such user, which is no error. ERANGE asks the
   * caller for a larger buffer, as getpwuid_r does. */
  return error == ENOENT ? 0 : error;
}
