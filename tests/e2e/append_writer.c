// Another program appending lines to a note, as a sync client or a script
// does: each append opens the file, writes one line and closes it.
//   append_writer at-temp FOLDER NAME COUNT LOG
//     appends the moment a save's temporary sibling (".NAME.tmp-…") appears in
//     FOLDER, so the line lands while the save writes;
//   append_writer pairs FOLDER NAME COUNT LOG
//     appends in pairs: the first line the moment a save's temporary sibling
//     appears, the second the moment a file is moved to NAME (the save's
//     exchange or rename), so the second lands in whatever file then stands
//     at the name; COUNT counts lines, two per pair;
//   append_writer random FOLDER NAME COUNT LOG SEED
//     appends at random moments 50 to 600 ms apart.
// Line n reads "outside line 00n". Each line is written to LOG once it is in
// the note; the program ends after COUNT appends.
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <time.h>
#include <unistd.h>

static int append_line(char const* note, char const* log, int n)
{
    char line[64];
    int length = snprintf(line, sizeof line, "\noutside line %03d\n", n);
    int fd = open(note, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return -1; // between a delete and a re-create: the next chance is taken
    ssize_t put = write(fd, line, (size_t)length);
    close(fd);
    if (put != length)
        return -1;
    FILE* out = fopen(log, "a");
    if (!out)
        return -1;
    fprintf(out, "outside line %03d\n", n);
    fclose(out);
    return 0;
}

// The caller waits for the log to exist before it types.
static void mark_ready(char const* log)
{
    FILE* ready = fopen(log, "a");
    if (ready)
        fclose(ready);
}

int main(int argc, char** argv)
{
    if (argc < 6 || (strcmp(argv[1], "at-temp") != 0 && strcmp(argv[1], "pairs") != 0 && strcmp(argv[1], "random") != 0)) {
        fprintf(stderr, "usage: append_writer at-temp|pairs|random FOLDER NAME COUNT LOG [SEED]\n");
        return 2;
    }
    char const* folder = argv[2];
    char const* name = argv[3];
    int const count = atoi(argv[4]);
    char const* log = argv[5];
    char note[4096];
    snprintf(note, sizeof note, "%s/%s", folder, name);

    if (strcmp(argv[1], "random") == 0) {
        mark_ready(log);
        srand(argc > 6 ? (unsigned)atoi(argv[6]) : 1u);
        for (int n = 1; n <= count;) {
            long ms = 50 + rand() % 551;
            struct timespec pause = { ms / 1000, (ms % 1000) * 1000000L };
            nanosleep(&pause, NULL);
            if (append_line(note, log, n) == 0)
                ++n;
        }
        return 0;
    }

    char prefix[512];
    snprintf(prefix, sizeof prefix, ".%s.tmp-", name);
    int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    int const pairs = strcmp(argv[1], "pairs") == 0;
    if (watch < 0 || inotify_add_watch(watch, folder, IN_CREATE | (pairs ? IN_MOVED_TO : 0)) < 0) {
        perror("inotify");
        return 1;
    }
    mark_ready(log);
    char buffer[16384] __attribute__((aligned(__alignof__(struct inotify_event))));
    int n = 1;
    while (n <= count) {
        // The second line of a pair is aimed at the few microseconds a save
        // may leave its own file at the name: the events are polled without
        // sleeping until it is written.
        if (!(pairs && n % 2 == 0)) {
            struct pollfd ready = { watch, POLLIN, 0 };
            if (poll(&ready, 1, -1) < 0 && errno != EINTR) {
                perror("poll");
                return 1;
            }
        }
        ssize_t got = read(watch, buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0) {
            perror("read");
            return 1;
        }
        for (char* at = buffer; at < buffer + got && n <= count;) {
            struct inotify_event const* event = (struct inotify_event const*)at;
            at += sizeof *event + event->len;
            if (event->len == 0)
                continue;
            // In pairs, an odd line waits for a temporary sibling, an even one
            // for the move to the note's name that follows it.
            int const wants_move = pairs && n % 2 == 0;
            int const fits = wants_move ? (event->mask & IN_MOVED_TO) && strcmp(event->name, name) == 0
                                        : (event->mask & IN_CREATE) && strncmp(event->name, prefix, strlen(prefix)) == 0;
            if (fits && append_line(note, log, n) == 0)
                ++n;
        }
    }
    return 0;
}
