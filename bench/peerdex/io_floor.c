/* The I/O floor of reading an address-book folder: walks it recursively and
 * only opens, reads into one fixed buffer and closes every ".vcf" file, as
 * cheaply as the system allows. Nothing is parsed. Prints the number of
 * files and bytes read, so that the work cannot be skipped.
 *
 * With --status it also takes each open file's status, as a reader must
 * that reads only regular files, only the bytes they held when opened, and
 * each file once whatever its names: a file is then read to the size it
 * had, with no read that finds its end.
 *
 *   cc -O2 -o io_floor io_floor.c && ./io_floor [--status] "$XDG_DATA_HOME/contacts"
 */
#define _GNU_SOURCE /* NOLINT(bugprone-reserved-identifier): asks glibc for O_DIRECTORY */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static char buffer[128 * 1024];
static unsigned long long files;
static unsigned long long bytes;
static int withStatus;

static int endsWithVcf(const char* name) {
  size_t length = strlen(name);
  return length >= 4 && strcasecmp(name + length - 4, ".vcf") == 0;
}

static void readFile(int directory, const char* name) {
  int file = openat(directory, name, O_RDONLY | O_CLOEXEC);
  if (file < 0) return;
  if (withStatus) {
    struct stat status;
    if (fstat(file, &status) == 0 && S_ISREG(status.st_mode)) {
      off_t offset = 0;
      ssize_t count = 1;
      while (offset < status.st_size && count > 0) {
        size_t wanted = sizeof buffer;
        if ((off_t)wanted > status.st_size - offset) wanted = (size_t)(status.st_size - offset);
        count = pread(file, buffer, wanted, offset);
        if (count > 0) offset += count;
      }
      bytes += (unsigned long long)offset;
      ++files;
    }
    close(file);
    return;
  }
  ssize_t count;
  while ((count = read(file, buffer, sizeof buffer)) > 0) bytes += (unsigned long long)count;
  close(file);
  ++files;
}

static void walk(int directory) {
  DIR* listing = fdopendir(directory);
  if (listing == NULL) {
    close(directory);
    return;
  }
  struct dirent* entry;
  while ((entry = readdir(listing)) != NULL) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat status;
      if (fstatat(dirfd(listing), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(status.st_mode) ? DT_DIR : S_ISREG(status.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type == DT_DIR) {
      int child = openat(dirfd(listing), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (child >= 0) walk(child);
    } else if (type == DT_REG && endsWithVcf(entry->d_name)) {
      readFile(dirfd(listing), entry->d_name);
    }
  }
  closedir(listing);
}

int main(int argc, char** argv) {
  withStatus = argc == 3 && strcmp(argv[1], "--status") == 0;
  if (argc != 2 + withStatus) {
    (void)fprintf(stderr, "usage: io_floor [--status] FOLDER\n");
    return 2;
  }
  const char* folder = argv[1 + withStatus];
  int root = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) {
    perror(folder);
    return 1;
  }
  walk(root);
  printf("files=%llu bytes=%llu\n", files, bytes);
  return 0;
}
