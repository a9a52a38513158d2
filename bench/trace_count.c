/* Counts executed instructions in the log of
 *   qemu-arm -singlestep -d nochain,exec,strace -D LOG PROGRAM ...
 * read from LOG or standard input (a FIFO: the log of a loop grows by
 * gigabytes).
 * That log holds one line starting with "Trace" per executed instruction and
 * one line per system call.
 *
 *   trace_count [LOG]
 *       prints the number of instructions of the whole run.
 *   trace_count --cycles WARMUP COUNT [LOG]
 *       a cycle of a loop is the instructions between two consecutive
 *       nanosleep or clock_nanosleep calls (usleep makes one of them, the
 *       cycle's other calls are its semop calls). Skips WARMUP cycles, reads
 *       COUNT more and prints "MEDIAN MIN MAX COUNT", then ends without
 *       reading on, which makes the emulator's next log write fail. Exits 1
 *       when the log ends before COUNT cycles. COUNT should be odd: for an
 *       even one MEDIAN is the upper of the two middle counts. A fifth field
 *       gives the wall time of a counted cycle under the emulator in
 *       microseconds (a mean): no figure of speed, only what tells how many
 *       images an acquisition wrote during one cycle.
 *
 * This program is built for the machine that runs the emulator. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { max_cycles = 100000, line_max = 4096 };

static long cycles[max_cycles];

static double now(void)
{
	struct timespec t;

	clock_gettime(CLOCK_MONOTONIC, &t);
	return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static int compare_long(const void *a, const void *b)
{
	long x = *(const long *)a, y = *(const long *)b;

	return (x > y) - (x < y);
}

/* A system call line of qemu's strace: "PID NAME(ARGS) = RESULT". */
static int is_sleep_call(const char *line)
{
	const char *p = line;

	while (*p >= '0' && *p <= '9')
		++p;
	if (p == line || *p != ' ')
		return 0;
	++p;
	return strncmp(p, "nanosleep(", 10) == 0 || strncmp(p, "clock_nanosleep", 15) == 0;
}

static void usage(void)
{
	fprintf(stderr, "usage: trace_count [--cycles WARMUP COUNT] [QEMU_LOG]\n");
	exit(2);
}

static long parse_count(const char *text, long max)
{
	char *end;
	long v = strtol(text, &end, 10);

	if (*text == '\0' || *end != '\0' || v < 0 || v > max)
		usage();
	return v;
}

int main(int argc, char **argv)
{
	static char line[line_max];
	static char buffer[1 << 20];
	long warmup = 0, wanted = 0, warmup_seen = 0, stored = 0, current = 0, total = 0;
	int by_cycle = 0, started = 0;
	double first_counted = 0, last_counted = 0;

	FILE *log = stdin;
	int next = 1;

	if (argc >= 4 && strcmp(argv[1], "--cycles") == 0) {
		by_cycle = 1;
		warmup = parse_count(argv[2], max_cycles);
		wanted = parse_count(argv[3], max_cycles);
		if (wanted == 0)
			usage();
		next = 4;
	}
	if (argc > next + 1 || (argc == next + 1 && argv[next][0] == '-'))
		usage();
	if (argc == next + 1 && (log = fopen(argv[next], "r")) == NULL) {
		perror(argv[next]);
		return 1;
	}
	setvbuf(log, buffer, _IOFBF, sizeof buffer);
	while (fgets(line, sizeof line, log)) {
		size_t length = strlen(line);
		int whole = length > 0 && line[length - 1] == '\n';

		if (strncmp(line, "Trace", 5) == 0) {
			++total;
			++current;
		} else if (by_cycle && is_sleep_call(line)) {
			/* The first sleep ends the start-up, not a cycle. */
			if (!started) {
				started = 1;
				if (warmup == 0)
					first_counted = now();
			} else if (warmup_seen < warmup) {
				if (++warmup_seen == warmup)
					first_counted = now();
			} else {
				cycles[stored++] = current;
				if (stored == wanted) {
					last_counted = now();
					break;
				}
			}
			current = 0;
		}
		/* The rest of a line longer than the buffer is no new line. */
		while (!whole) {
			int c = getc(log);

			if (c == EOF || c == '\n')
				break;
		}
	}
	if (!by_cycle) {
		printf("%ld\n", total);
		return 0;
	}
	if (stored < wanted) {
		fprintf(stderr, "trace_count: the log ended after %ld of %ld cycles\n", warmup_seen + stored,
			warmup + wanted);
		return 1;
	}
	qsort(cycles, (size_t)stored, sizeof cycles[0], compare_long);
	printf("%ld %ld %ld %ld %.0f\n", cycles[stored / 2], cycles[0], cycles[stored - 1], stored,
	       (last_counted - first_counted) * 1e6 / (double)stored);
	return 0;
}
