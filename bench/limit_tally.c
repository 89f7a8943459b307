/* SPDX-License-Identifier: MIT */
/* The limit for a tally of file lists: what a plain C program takes to do
 * the counting with nothing else, for bench/run to set irtall beside.
 *
 *   limit_tally THREADS MANIFEST
 *
 * MANIFEST holds the totals line that bench/make-board writes, the area
 * list, then the host path of every file list, one to a line, relative to
 * the folder it runs in. Each list is opened by that path (no lookup), read
 * in 128 KiB blocks, and its lines counted as irtall counts them: a line
 * whose first byte is above the blank is an entry, and its columns 14-21
 * are added up as a whole number. THREADS threads take the lists in turn.
 * Prints "files bytes". */
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { kBlock = 128 * 1024, kCarry = 4096 };

static char** paths;
static size_t pathCount;
static atomic_size_t nextPath;
static atomic_llong allFiles;
static atomic_llong allBytes;

static long long SizeField(const char* line, size_t length) {
  long long value = 0;
  for (size_t column = 13; column < 21 && column < length; ++column)
    if (line[column] >= '0' && line[column] <= '9')
      value = value * 10 + (line[column] - '0');
  return value;
}

/* The line of `length` bytes at `line`, its CR or LF not among them. */
static void CountLine(const char* line, size_t length, long long* files,
                      long long* bytes) {
  if (length > 0 && (unsigned char)line[0] > ' ') {
    ++*files;
    *bytes += SizeField(line, length);
  }
}

static void TallyList(const char* path, char* block, long long* files,
                      long long* bytes) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return;
  char carry[kCarry];
  size_t carried = 0;
  for (;;) {
    ssize_t count = read(fd, block, kBlock);
    if (count <= 0)
      break;
    const char* at = block;
    const char* end = block + count;
    while (at < end) {
      const char* stop = memchr(at, '\n', (size_t)(end - at));
      if (stop == NULL) {
        size_t rest = (size_t)(end - at);
        if (carried + rest <= kCarry) {
          memcpy(carry + carried, at, rest);
          carried += rest;
        }
        break;
      }
      size_t length = (size_t)(stop - at);
      if (carried > 0) {
        if (carried + length <= kCarry)
          memcpy(carry + carried, at, length);
        length += carried;
        if (length > 0 && carry[length - 1] == '\r')
          --length;
        CountLine(carry, length < kCarry ? length : kCarry, files, bytes);
        carried = 0;
      } else {
        if (length > 0 && at[length - 1] == '\r')
          --length;
        CountLine(at, length, files, bytes);
      }
      at = stop + 1;
    }
  }
  if (carried > 0)
    CountLine(carry, carried, files, bytes);
  close(fd);
}

static void* Work(void* unused) {
  (void)unused;
  char* block = malloc(kBlock);
  long long files = 0, bytes = 0;
  for (;;) {
    size_t index = atomic_fetch_add(&nextPath, 1);
    if (index >= pathCount)
      break;
    TallyList(paths[index], block, &files, &bytes);
  }
  atomic_fetch_add(&allFiles, files);
  atomic_fetch_add(&allBytes, bytes);
  free(block);
  return NULL;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: limit_tally THREADS MANIFEST\n");
    return 2;
  }
  int threads = atoi(argv[1]);
  FILE* manifest = fopen(argv[2], "r");
  if (threads < 1 || manifest == NULL) {
    fprintf(stderr, "limit_tally: bad arguments\n");
    return 2;
  }
  char* line = NULL;
  size_t room = 0;
  ssize_t length;
  size_t lineNumber = 0;
  size_t pathRoom = 0;
  while ((length = getline(&line, &room, manifest)) > 0) {
    /* The totals, then the area list: neither is a file list. */
    if (lineNumber++ < 2)
      continue;
    if (line[length - 1] == '\n')
      line[--length] = '\0';
    if (pathCount == pathRoom) {
      pathRoom = pathRoom ? 2 * pathRoom : 1024;
      paths = realloc(paths, pathRoom * sizeof *paths);
    }
    paths[pathCount++] = strdup(line);
  }
  fclose(manifest);
  pthread_t* workers = calloc((size_t)threads, sizeof *workers);
  for (int i = 1; i < threads; ++i)
    pthread_create(&workers[i], NULL, Work, NULL);
  Work(NULL);
  for (int i = 1; i < threads; ++i)
    pthread_join(workers[i], NULL);
  printf("%lld %lld\n", (long long)allFiles, (long long)allBytes);
  return 0;
}
