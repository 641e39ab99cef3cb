/* The floor of the bulk delete benchmark: erasing the files a bulk delete
 * erases, on plain system calls, with nothing else.
 *
 *   erase_floor DIR LIST [whole|move BACKUP [NEW TARGET]]
 *
 * LIST names the files of DIR to erase, one a line. Without "whole": one
 * unlinkat per file, nothing more. "whole" adds what a delete that can be
 * taken back and never erases a file another program has changed needs:
 * each file is first hard-linked into BACKUP (its kept copy) and looked at
 * (fstatat: its state as kept), and looked at again just before it is
 * unlinked (still as kept); with NEW and TARGET (the new layout, where the
 * control file loses the deleted echoes' blocks) the bytes of the file NEW
 * are written to a new file beside TARGET, synced, and renamed over it;
 * then DIR and BACKUP are synced (fsync of each directory). "move" is the
 * same with the kept copy made by the erase itself: each file is renamed
 * into BACKUP (renameat2 with RENAME_NOREPLACE) and looked at there once
 * (fstatat, no link followed: a read-only file or a link would go back).
 * Prints the wall and CPU seconds of that work ("wall cpu"), measured in
 * the process, so that its start does not count. Exits non-zero, with a
 * message, on the first failed call. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static void die(const char *what, const char *name) {
  fprintf(stderr, "erase_floor: %s %s: %s\n", what, name, strerror(errno));
  exit(1);
}

static double seconds(clockid_t clock) {
  struct timespec t;
  clock_gettime(clock, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* The whole file, NUL-terminated; its length in *len. */
static char *slurp(const char *path, size_t *len) {
  FILE *f = fopen(path, "rb");
  if (!f) die("open", path);
  size_t cap = 1 << 16, n = 0;
  char *p = malloc(cap);
  size_t got;
  while (p && (got = fread(p + n, 1, cap - n - 1, f)) > 0) {
    n += got;
    if (cap - n < 2) p = realloc(p, cap *= 2);
  }
  if (!p) die("malloc", path);
  fclose(f);
  p[n] = 0;
  *len = n;
  return p;
}

int main(int argc, char **argv) {
  if (argc != 3 && argc != 5 && argc != 7) {
    fprintf(stderr, "usage: erase_floor DIR LIST [whole|move BACKUP [NEW TARGET]]\n");
    return 2;
  }
  const int whole = argc >= 5;
  const int move = whole && strcmp(argv[3], "move") == 0;
  if (whole && !move && strcmp(argv[3], "whole") != 0) die("unknown mode", argv[3]);
  size_t listLen = 0, newLen = 0;
  char *list = slurp(argv[2], &listLen);
  char *bytes = argc == 7 ? slurp(argv[5], &newLen) : NULL;
  /* The names, split in place. */
  size_t count = 0;
  for (size_t i = 0; i < listLen; ++i) count += list[i] == '\n';
  char **names = malloc((count + 1) * sizeof *names);
  size_t n = 0;
  for (char *at = list; *at;) {
    char *nl = strchr(at, '\n');
    if (nl) *nl = 0;
    if (*at) names[n++] = at;
    if (!nl) break;
    at = nl + 1;
  }

  const double wall0 = seconds(CLOCK_MONOTONIC), cpu0 = seconds(CLOCK_PROCESS_CPUTIME_ID);
  const int dir = open(argv[1], O_RDONLY | O_DIRECTORY);
  if (dir < 0) die("open", argv[1]);
  const int backup = whole ? open(argv[4], O_RDONLY | O_DIRECTORY) : -1;
  if (whole && backup < 0) die("open", argv[4]);
  struct stat kept, now;
  for (size_t i = 0; i < n; ++i) {
    if (move) {
      if (renameat2(dir, names[i], backup, names[i], RENAME_NOREPLACE) != 0) die("rename", names[i]);
      if (fstatat(backup, names[i], &kept, AT_SYMLINK_NOFOLLOW) != 0) die("stat", names[i]);
      if (!S_ISREG(kept.st_mode) || kept.st_nlink != 1 || !(kept.st_mode & S_IWUSR)) die("kind", names[i]);
      continue;
    }
    if (whole) {
      if (linkat(dir, names[i], backup, names[i], 0) != 0) die("link", names[i]);
      if (fstatat(backup, names[i], &kept, 0) != 0) die("stat", names[i]);
      if (fstatat(dir, names[i], &now, AT_SYMLINK_NOFOLLOW) != 0) die("stat", names[i]);
      if (now.st_ino != kept.st_ino || now.st_ctim.tv_nsec != kept.st_ctim.tv_nsec) continue;
    }
    if (unlinkat(dir, names[i], 0) != 0) die("unlink", names[i]);
  }
  if (bytes) {
    char scratch[4096];
    snprintf(scratch, sizeof scratch, "%s.new", argv[6]);
    const int fd = open(scratch, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) die("create", scratch);
    for (size_t done = 0; done < newLen;) {
      const ssize_t w = write(fd, bytes + done, newLen - done);
      if (w < 0) die("write", scratch);
      done += (size_t)w;
    }
    if (fsync(fd) != 0) die("fsync", scratch);
    if (close(fd) != 0) die("close", scratch);
    if (rename(scratch, argv[6]) != 0) die("rename", scratch);
  }
  if (whole && (fsync(dir) != 0 || fsync(backup) != 0)) die("fsync", argv[1]);
  const double wall1 = seconds(CLOCK_MONOTONIC), cpu1 = seconds(CLOCK_PROCESS_CPUTIME_ID);
  printf("%.6f %.6f\n", wall1 - wall0, cpu1 - cpu0);
  return 0;
}
