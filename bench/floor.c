/* The floor of the converter benchmark: the file work of kfaconv /TO_NEW and
 * /TO_OLD on plain system calls, with nothing else (no settings, no name
 * resolution, no checks beyond the calls' own results).
 *
 *   floor to_new|to_old|import|check_old|check_new|noop BOARD [nosync|whole]
 *
 * BOARD is a board of gen_converter_board.py (drives in BOARD/c and BOARD/d).
 *   to_new: every *.DST of the old-layout directory, in name order, is read
 *           once and written as an indented block (tag, each line behind four
 *           spaces, END) into one buffered stream appended to VUDEDOR.CTL,
 *           then unlinked; every *.MSG and VUDEDOR.LOG is read once and
 *           renamed into the suite directory when it is DOS text (every line
 *           ends in CR LF, no Ctrl-Z), else copied there with its line ends
 *           mended and unlinked.
 *   to_old: VUDEDOR.CTL is read once and split into DST files (each setting
 *           line without its blanks, CR LF), then unlinked; the log and the
 *           *.MSG files move back as above.
 *   import: the "Area" lines of BOARD/c/NETS/FILEBONE.NA become new DST files
 *           in the old-layout directory (kfaconv /IMPORT /APPLY's work).
 *   check_old, check_new: kfaconv /CHECK's reading (nothing is written, no
 *           sync): both directories listed; in the old layout every *.DST
 *           opened, fstat-ed, read to its end and closed, in the new one
 *           VUDEDOR.CTL;
 *           every FD= and UD= directory the settings name (a DOS path on a
 *           drive of the board, as the generated boards spell them) stat-ed
 *           once; "whole" adds the look at each file's attributes.
 *   noop: what a /TO_NEW with nothing to convert cannot avoid: a stat of
 *           each file it looks at in the suite directory and a listing of
 *           the DST directory (no sync).
 * One syncfs() of the target's file system at the end, unless "nosync".
 * "whole" adds (with the sync) what the converter's rules cost beyond that
 * work: each file read has its attributes looked at on its descriptor
 * (fstat, and fgetxattr of user.DOSATTRIB, since hidden and system files are
 * left alone; it is then read up to the size fstat gave), each new file is written unnamed and linked in once
 * complete (O_TMPFILE, then linkat), so that none is ever seen half written,
 * and each file read is looked at (fstatat) before its erase, so that one
 * another program changed since it was read is never erased.
 * Exits non-zero, with a message, on the first failed call. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <ctype.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

static int whole; /* "whole": the converter's rules' own calls as well */

static void die(const char *what, const char *name) {
  fprintf(stderr, "floor: %s %s: %s\n", what, name, strerror(errno));
  exit(1);
}

/* ---- a growing byte buffer */
struct buf { char *p; size_t len, cap; };

static void put(struct buf *b, const char *s, size_t n) {
  if (b->len + n > b->cap) {
    b->cap = (b->len + n) * 2 + 4096;
    b->p = realloc(b->p, b->cap);
    if (!b->p) die("realloc", "");
  }
  memcpy(b->p + b->len, s, n);
  b->len += n;
}

/* ---- one buffered output stream on a descriptor */
struct out { int fd; struct buf b; const char *name; };

static void out_flush(struct out *o) {
  size_t done = 0;
  while (done < o->b.len) {
    ssize_t n = write(o->fd, o->b.p + done, o->b.len - done);
    if (n < 0) die("write", o->name);
    done += (size_t)n;
  }
  o->b.len = 0;
}

static void out_put(struct out *o, const char *s, size_t n) {
  put(&o->b, s, n);
  if (o->b.len >= 1 << 16) out_flush(o);
}

/* The size look_at found for the file about to be read, or -1. */
static long long known_size = -1;

/* Reads a whole file (fd closed afterwards) into b (emptied first): to its
 * end, or up to the size look_at found. A read that gives less than it was
 * asked for is the end of a regular file, as the programs take it: no read
 * is made only to find the end. */
static void read_all(int fd, struct buf *b, const char *name) {
  b->len = 0;
  const long long size = known_size;
  known_size = -1;
  while (size < 0 || b->len < (size_t)size) {
    if (b->cap - b->len < 65536) {
      b->cap = b->cap * 2 + 65536;
      b->p = realloc(b->p, b->cap);
      if (!b->p) die("realloc", name);
    }
    const size_t asked = b->cap - b->len;
    ssize_t n = read(fd, b->p + b->len, asked);
    if (n < 0) die("read", name);
    b->len += (size_t)n;
    if ((size_t)n < asked) break;
  }
  close(fd);
}

/* Calls fn(line, len) for each line of the text (CR LF or LF ends a line,
 * Ctrl-Z ends the text). */
static void each_line(const char *p, size_t len, void (*fn)(const char *, size_t, void *), void *arg) {
  const char *z = memchr(p, 0x1A, len);
  if (z) len = (size_t)(z - p);
  size_t at = 0;
  while (at < len) {
    const char *nl = memchr(p + at, '\n', len - at);
    size_t end = nl ? (size_t)(nl - p) : len;
    size_t cut = end;
    if (cut > at && p[cut - 1] == '\r') cut--;
    fn(p + at, cut - at, arg);
    at = end + 1;
  }
}

static int is_dos_text(const char *p, size_t len) {
  if (memchr(p, 0x1A, len)) return 0;
  if (len && p[len - 1] != '\n') return 0;
  for (const char *nl = memchr(p, '\n', len); nl; nl = memchr(nl + 1, '\n', len - (size_t)(nl + 1 - p)))
    if (nl == p || nl[-1] != '\r') return 0;
  return 1;
}

/* ---- directory listing: names with the given extension, sorted */
static int by_name(const void *a, const void *b) {
  return strcasecmp(*(char *const *)a, *(char *const *)b);
}

static char **list(int dirfd, const char *ext, size_t *count) {
  int fd = dup(dirfd);
  DIR *d = fd < 0 ? NULL : fdopendir(fd);
  if (!d) die("opendir", ext);
  rewinddir(d);
  size_t n = 0, cap = 1024;
  char **names = malloc(cap * sizeof *names);
  size_t el = strlen(ext);
  struct dirent *e;
  while ((e = readdir(d))) {
    size_t l = strlen(e->d_name);
    if (l <= el || strcasecmp(e->d_name + l - el, ext) != 0) continue;
    if (n == cap) names = realloc(names, (cap *= 2) * sizeof *names);
    names[n++] = strdup(e->d_name);
  }
  closedir(d);
  qsort(names, n, sizeof *names, by_name);
  *count = n;
  return names;
}

static int open_dir(const char *path) {
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) die("open", path);
  return fd;
}

/* ---- "whole": the attributes of a file read, new files linked in complete */
static void look_at(int fd, const char *name) {
  if (!whole) return;
  struct stat st;
  char attr[64];
  if (fstat(fd, &st) != 0) die("fstat", name);
  (void)fgetxattr(fd, "user.DOSATTRIB", attr, sizeof attr);
  if (S_ISREG(st.st_mode)) known_size = st.st_size;
}

static int create_new(int dir, const char *name) {
  (void)name;
  if (whole) return openat(dir, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0644);
  return openat(dir, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

static void place_new(int fd, int dir, const char *name) {
  if (!whole || linkat(fd, "", dir, name, AT_EMPTY_PATH) == 0) return;
  char self[64];
  snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  if (linkat(AT_FDCWD, self, dir, name, AT_SYMLINK_FOLLOW) != 0) die("link", name);
}

/* Erases a source that was read: under "whole" the entry is looked at
 * first (fstatat, links not followed), as the converter looks before each
 * erase that the name still holds the file it read, unchanged. */
static void erase_read(int dir, const char *name) {
  struct stat st;
  if (whole && fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) die("fstatat", name);
  if (unlinkat(dir, name, 0) != 0) die("unlink", name);
}

/* ---- moving a text file: read once, rename when DOS text, else copy mended */
struct buf scratch;

static void put_crlf_line(const char *s, size_t n, void *arg) {
  struct out *o = arg;
  out_put(o, s, n);
  out_put(o, "\r\n", 2);
}

static void move_text(int from, int to, const char *name) {
  int fd = openat(from, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) die("open", name);
  look_at(fd, name);
  read_all(fd, &scratch, name);
  if (is_dos_text(scratch.p, scratch.len)) {
    if (renameat(from, name, to, name) != 0) die("rename", name);
    return;
  }
  struct out o = {create_new(to, name), {0}, name};
  if (o.fd < 0) die("create", name);
  each_line(scratch.p, scratch.len, put_crlf_line, &o);
  out_flush(&o);
  place_new(o.fd, to, name);
  if (close(o.fd) != 0) die("close", name);
  free(o.b.p);
  erase_read(from, name);
}

static void move_all(int from, int to, const char *ext) {
  size_t n;
  char **names = list(from, ext, &n);
  for (size_t i = 0; i < n; i++) {
    move_text(from, to, names[i]);
    free(names[i]);
  }
  free(names);
}

static void move_log(int from, int to) {
  struct stat st;
  if (fstatat(from, "VUDEDOR.LOG", &st, 0) == 0) move_text(from, to, "VUDEDOR.LOG");
}

/* ---- to_new */
static void put_setting_line(const char *s, size_t n, void *arg) {
  struct out *o = arg;
  out_put(o, "    ", 4);
  put_crlf_line(s, n, o);
}

static void to_new(int vud, int suite) {
  size_t n;
  char **names = list(vud, ".DST", &n);
  struct out ctl = {openat(suite, "VUDEDOR.CTL", O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644), {0},
                    "VUDEDOR.CTL"};
  if (ctl.fd < 0) die("open", "VUDEDOR.CTL");
  for (size_t i = 0; i < n; i++) {
    int fd = openat(vud, names[i], O_RDONLY | O_CLOEXEC);
    if (fd < 0) die("open", names[i]);
    look_at(fd, names[i]);
    read_all(fd, &scratch, names[i]);
    size_t tag = strlen(names[i]) - 4;
    out_put(&ctl, names[i], tag);
    out_put(&ctl, "\r\n", 2);
    each_line(scratch.p, scratch.len, put_setting_line, &ctl);
    out_put(&ctl, "END\r\n", 5);
  }
  out_flush(&ctl);
  if (close(ctl.fd) != 0) die("close", "VUDEDOR.CTL");
  free(ctl.b.p);
  for (size_t i = 0; i < n; i++) {
    erase_read(vud, names[i]);
    free(names[i]);
  }
  free(names);
  move_all(vud, suite, ".MSG");
  move_log(vud, suite);
}

/* ---- to_old */
struct split { int dir; struct out dst; int inside; char name[16]; };

static void close_dst(struct split *s) {
  out_flush(&s->dst);
  place_new(s->dst.fd, s->dir, s->name);
  if (close(s->dst.fd) != 0) die("close", s->name);
  s->inside = 0;
}

static int is_end(const char *p, size_t n) { return n == 3 && strncasecmp(p, "END", 3) == 0; }

static void split_line(const char *p, size_t n, void *arg) {
  struct split *s = arg;
  if (!s->inside) {
    if (n == 0 || p[0] == ' ') return;
    size_t base = n < 8 ? n : 8;
    memcpy(s->name, p, base);
    memcpy(s->name + base, ".DST", 5);
    s->dst.fd = create_new(s->dir, s->name);
    s->dst.name = s->name;
    if (s->dst.fd < 0) die("create", s->name);
    s->inside = 1;
    if (is_end(p, n)) close_dst(s);
    return;
  }
  if (is_end(p, n)) {
    close_dst(s);
    return;
  }
  if (n != 0 && p[0] != ' ') return;
  while (n && p[0] == ' ') p++, n--;
  while (n && p[n - 1] == ' ') n--;
  put_crlf_line(p, n, &s->dst);
}

static void to_old(int vud, int suite) {
  int fd = openat(suite, "VUDEDOR.CTL", O_RDONLY | O_CLOEXEC);
  if (fd < 0) die("open", "VUDEDOR.CTL");
  struct buf ctl = {0};
  read_all(fd, &ctl, "VUDEDOR.CTL");
  struct split s = {vud, {-1, {0}, ""}, 0, ""};
  each_line(ctl.p, ctl.len, split_line, &s);
  if (s.inside) close_dst(&s);
  free(s.dst.b.p);
  free(ctl.p);
  erase_read(suite, "VUDEDOR.CTL");
  move_log(suite, vud);
  move_all(suite, vud, ".MSG");
}

/* ---- import: BOARD/c/NETS/FILEBONE.NA's "Area TAG level flags description"
 * lines, each written as a new DST file: MT= the description's first 31
 * characters, DE= the description when it is longer. */
struct import { int dir; struct out dst; };

static void import_line(const char *p, size_t n, void *arg) {
  struct import *im = arg;
  const char *end = p + n, *w[4];
  size_t len[4];
  for (int k = 0; k < 4; k++) {
    while (p < end && (*p == ' ' || *p == '\t')) p++;
    w[k] = p;
    while (p < end && *p != ' ' && *p != '\t') p++;
    len[k] = (size_t)(p - w[k]);
  }
  if (len[0] != 4 || strncasecmp(w[0], "Area", 4) != 0 || len[1] == 0 || len[1] > 8) return;
  while (p < end && (*p == ' ' || *p == '\t')) p++;
  size_t dl = (size_t)(end - p);
  while (dl && (p[dl - 1] == ' ' || p[dl - 1] == '\t')) dl--;
  char name[16];
  for (size_t i = 0; i < len[1]; i++) name[i] = (char)toupper((unsigned char)w[1][i]);
  memcpy(name + len[1], ".DST", 5);
  im->dst.fd = create_new(im->dir, name);
  im->dst.name = name;
  if (im->dst.fd < 0) die("create", name);
  out_put(&im->dst, "MT=", 3);
  put_crlf_line(p, dl < 31 ? dl : 31, &im->dst);
  if (dl > 31) {
    out_put(&im->dst, "DE=", 3);
    put_crlf_line(p, dl < 250 ? dl : 250, &im->dst);
  }
  out_flush(&im->dst);
  place_new(im->dst.fd, im->dir, name);
  if (close(im->dst.fd) != 0) die("close", name);
}

static void import_list(int vud, const char *board) {
  char path[4096];
  snprintf(path, sizeof path, "%s/c/NETS/FILEBONE.NA", board);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) die("open", path);
  struct buf list = {0};
  read_all(fd, &list, path);
  struct import im = {vud, {-1, {0}, ""}};
  each_line(list.p, list.len, import_line, &im);
  free(im.dst.b.p);
  free(list.p);
}

/* ---- check_old, check_new */
struct dirs { const char *board; };

/* Stats the directory of an FD= or UD= value: "X:\\A\\B" is BOARD/x/A/B. */
static void stat_setting_dir(const char *p, size_t n, void *arg) {
  const struct dirs *d = arg;
  while (n && p[0] == ' ') p++, n--;
  if (n < 6 || p[2] != '=' || !((p[0] == 'F' || p[0] == 'U') && p[1] == 'D')) return;
  p += 3, n -= 3;
  if (n < 2 || p[1] != ':') return;
  char path[4096];
  int len = snprintf(path, sizeof path, "%s/%c", d->board, tolower((unsigned char)p[0]));
  for (size_t i = 2; i < n && len < (int)sizeof path - 1; i++) path[len++] = p[i] == '\\' ? '/' : p[i];
  path[len] = 0;
  struct stat st;
  (void)stat(path, &st);
}

static void read_with_stat(int dir, const char *name, struct buf *b) {
  int fd = openat(dir, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) die("open", name);
  struct stat st;
  if (fstat(fd, &st) != 0) die("fstat", name);
  if (whole) {
    char attr[64];
    (void)fgetxattr(fd, "user.DOSATTRIB", attr, sizeof attr);
  }
  read_all(fd, b, name);
}

static void free_names(char **names, size_t n) {
  for (size_t i = 0; i < n; i++) free(names[i]);
  free(names);
}

static void check(int vud, int suite, int new_layout, const char *board) {
  struct dirs d = {board};
  size_t n, m;
  char **dsts = list(vud, "", &n);
  char **suites = list(suite, "", &m);
  if (new_layout) {
    read_with_stat(suite, "VUDEDOR.CTL", &scratch);
    each_line(scratch.p, scratch.len, stat_setting_dir, &d);
  } else {
    for (size_t i = 0; i < n; i++) {
      size_t l = strlen(dsts[i]);
      if (l < 5 || strcasecmp(dsts[i] + l - 4, ".DST") != 0) continue;
      read_with_stat(vud, dsts[i], &scratch);
      each_line(scratch.p, scratch.len, stat_setting_dir, &d);
    }
  }
  free_names(dsts, n);
  free_names(suites, m);
}

/* ---- noop */
static void noop(int vud, int suite) {
  static const char *const files[] = {"KOLVA.INI", "KOLVA.LCK", "KFACONV.JNL", "KFAIMP.JNL", "VUDEDOR.CTL"};
  struct stat st;
  for (size_t i = 0; i < sizeof files / sizeof *files; i++) (void)fstatat(suite, files[i], &st, 0);
  size_t n = 0;
  char **names = list(vud, ".DST", &n);
  free_names(names, n);
}

int main(int argc, char **argv) {
  const int checking = argc >= 3 && (strcmp(argv[1], "check_old") == 0 || strcmp(argv[1], "check_new") == 0);
  const int nothing = argc >= 3 && strcmp(argv[1], "noop") == 0;
  if (argc < 3 || (strcmp(argv[1], "to_new") && strcmp(argv[1], "to_old") && strcmp(argv[1], "import") && !checking &&
                   !nothing)) {
    fprintf(stderr, "usage: floor to_new|to_old|import|check_old|check_new|noop BOARD [nosync|whole]\n");
    return 2;
  }
  char path[4096];
  snprintf(path, sizeof path, "%s/d/MAILIN/FILEIN/VUDEDOR", argv[2]);
  int vud = open_dir(path);
  snprintf(path, sizeof path, "%s/c/BBS/KOLVA", argv[2]);
  int suite = open_dir(path);
  int to_new_dir = strcmp(argv[1], "to_new") == 0;
  whole = argc >= 4 && strcmp(argv[3], "whole") == 0;
  if (checking || nothing) {
    if (checking) check(vud, suite, strcmp(argv[1], "check_new") == 0, argv[2]);
    else noop(vud, suite);
    return 0;
  }
  if (strcmp(argv[1], "import") == 0) import_list(vud, argv[2]);
  else if (to_new_dir) to_new(vud, suite);
  else to_old(vud, suite);
  if (argc < 4 || strcmp(argv[3], "nosync") != 0) {
    if (syncfs(to_new_dir ? suite : vud) != 0) die("syncfs", argv[2]);
  }
  return 0;
}
