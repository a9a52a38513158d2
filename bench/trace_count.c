/* The one counter of executed ARM instructions: runs a program under
 * qemu-arm on the logger's class of core, or reads a log the emulator wrote
 * before, and counts the instructions of the whole run, of a loop's cycles,
 * of marked passes, or by address.
 *
 *   trace_count [MODE] [LOG]
 *       reads the log of
 *         qemu-arm -cpu arm926 ONE_INSN -d nochain,exec,strace -D LOG ...
 *       from LOG or standard input (a FIFO: the log of a loop grows by
 *       gigabytes).
 *   trace_count [MODE] [--output FILE] --run PROGRAM [ARG...]
 *       runs PROGRAM under that command itself, its log through a FIFO of
 *       its own, the program's standard output into FILE (default
 *       /dev/null). ONE_INSN is the emulator's flag for one instruction per
 *       translated block (-one-insn-per-tb, or -singlestep before it), which
 *       makes the log hold one line starting with "Trace" per executed
 *       instruction; -d strace adds one line per system call. A run that
 *       ends with a status other than 0 is a failure (exit 1). The core is
 *       the ARM926 (ARMv5TE, the logger's class), so that a newer
 *       instruction stops the run. The program gets this program's
 *       environment, on which the count of its start-up depends (the C
 *       library compares every variable with its tunables' names): the
 *       bench runs it under env -i with bench/environment.
 *
 * MODE:
 *   (none)      prints the number of instructions of the whole run.
 *   --cycles WARMUP COUNT
 *       a cycle of a loop is the instructions between two consecutive
 *       nanosleep or clock_nanosleep calls (usleep makes one of them, the
 *       cycle's other calls are its semop calls). Skips WARMUP cycles, reads
 *       COUNT more and prints "MEDIAN MIN MAX COUNT US", then ends without
 *       reading on (with --run it kills the emulator). Exits 1 when the log
 *       ends before COUNT cycles. COUNT should be odd: for an even one MEDIAN
 *       is the upper of the two middle counts. US is the wall time of a
 *       counted cycle under the emulator in microseconds (a mean): no figure
 *       of speed, only what tells how many images an acquisition wrote
 *       during one cycle.
 *   --passes
 *       a pass is the instructions between the marker calls close(-1000 - P)
 *       and close(-999) of a program that brackets its passes so; prints
 *       "pass P: median M instructions over K runs" for each pass P, in
 *       order.
 *   --profile
 *       prints "total N", then "call NAME K" for each system call made, then
 *       "pc ADDRESS K" for each instruction address executed (hexadecimal),
 *       for a histogram by function.
 *
 * This program is built for the machine that runs the emulator. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { max_cycles = 100000, line_max = 4096 };
enum { max_passes = 1000, max_runs = 1000 };
enum { max_calls = 512, call_name_max = 64 };
enum { pc_slots = 1 << 20 };

enum mode { whole_run, by_cycle, by_pass, by_address };

static const char emulator[] = "qemu-arm";
static const char logger_core[] = "arm926";

static long cycles[max_cycles];
static long pass_runs[max_passes][max_runs];
static long pass_run_count[max_passes];
static char call_names[max_calls][call_name_max];
static long call_counts[max_calls];
static int call_kinds;
static unsigned long pc_keys[pc_slots];
static long pc_counts[pc_slots];
static long pc_kinds;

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

static void usage(void)
{
	fprintf(stderr, "usage: trace_count [--cycles WARMUP COUNT | --passes | --profile] [QEMU_LOG]\n"
			"       trace_count [--cycles WARMUP COUNT | --passes | --profile] [--output FILE]"
			" --run PROGRAM [ARG...]\n");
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

/* The name of a system call line of qemu's strace, "PID NAME(ARGS) =
 * RESULT", or NULL for any other line; *length is the name's length. */
static const char *call_name(const char *line, size_t *length)
{
	const char *p = line, *name;

	while (*p >= '0' && *p <= '9')
		++p;
	if (p == line || *p != ' ')
		return NULL;
	name = ++p;
	while ((*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9') || *p == '_')
		++p;
	if (p == name || *p != '(')
		return NULL;
	*length = (size_t)(p - name);
	return name;
}

static int is_sleep_call(const char *name, size_t length)
{
	return (length == 9 && strncmp(name, "nanosleep", 9) == 0) ||
	       (length >= 15 && strncmp(name, "clock_nanosleep", 15) == 0);
}

/* The pass a marker call opens (0..max_passes-1), -2 for the marker that
 * closes a pass, -1 for any other call. */
static int marker_pass(const char *name, size_t length)
{
	long code;
	char *end;

	if (length != 5 || strncmp(name, "close(", 6) != 0)
		return -1;
	code = strtol(name + 6, &end, 10);
	if (*end != ')')
		return -1;
	if (code == -999)
		return -2;
	if (code <= -1000 && code > -1000 - max_passes)
		return (int)(-1000 - code);
	return -1;
}

static void count_call(const char *name, size_t length)
{
	int k;

	if (length >= call_name_max)
		length = call_name_max - 1;
	for (k = 0; k < call_kinds; ++k)
		if (strlen(call_names[k]) == length && strncmp(call_names[k], name, length) == 0)
			break;
	if (k == call_kinds) {
		if (call_kinds == max_calls)
			return;
		memcpy(call_names[k], name, length);
		call_names[k][length] = '\0';
		++call_kinds;
	}
	++call_counts[k];
}

/* The address of a trace line "Trace N: HOST [CS_BASE/PC/FLAGS/CFLAGS] ...",
 * or 0 when it holds none. */
static unsigned long trace_address(const char *line)
{
	const char *p = strchr(line, '[');

	if (p == NULL || (p = strchr(p, '/')) == NULL)
		return 0;
	return strtoul(p + 1, NULL, 16);
}

static int count_address(unsigned long pc)
{
	unsigned long slot = (pc >> 1) * 2654435761u % pc_slots;

	while (pc_counts[slot] != 0 && pc_keys[slot] != pc)
		slot = (slot + 1) % pc_slots;
	if (pc_counts[slot] == 0) {
		if (++pc_kinds > pc_slots / 2) {
			fprintf(stderr, "trace_count: more than %d instruction addresses\n", pc_slots / 2);
			return -1;
		}
		pc_keys[slot] = pc;
	}
	++pc_counts[slot];
	return 0;
}

/* The emulator's flag for one instruction per translated block, as this
 * emulator spells it. */
static const char *one_insn_flag(void)
{
	static char text[1 << 16];
	const char *flag = "-singlestep";
	FILE *help = popen("qemu-arm -h 2>&1", "r");
	size_t n;

	if (help == NULL)
		return flag;
	n = fread(text, 1, sizeof text - 1, help);
	text[n] = '\0';
	pclose(help);
	if (strstr(text, "-one-insn-per-tb") != NULL)
		flag = "-one-insn-per-tb";
	return flag;
}

static char fifo_dir[4096], fifo_path[4096 + 16];

/* Starts PROGRAM under the emulator, logging into a new FIFO (fifo_path);
 * its standard output into OUTPUT. Returns its pid, or -1. */
static pid_t start_emulator(char **program, const char *output)
{
	const char *tmp = getenv("TMPDIR");
	const char *flag = one_insn_flag();
	int argc = 0, k;
	char **argv;
	pid_t pid;

	while (program[argc] != NULL)
		++argc;
	snprintf(fifo_dir, sizeof fifo_dir, "%s/trace_count.XXXXXX", tmp && *tmp ? tmp : "/tmp");
	if (mkdtemp(fifo_dir) == NULL) {
		perror("trace_count: mkdtemp");
		return -1;
	}
	snprintf(fifo_path, sizeof fifo_path, "%s/log", fifo_dir);
	if (mkfifo(fifo_path, 0600) != 0) {
		perror("trace_count: mkfifo");
		rmdir(fifo_dir);
		return -1;
	}
	argv = calloc((size_t)argc + 10, sizeof *argv);
	if (argv == NULL)
		return -1;
	k = 0;
	argv[k++] = (char *)emulator;
	argv[k++] = "-cpu";
	argv[k++] = (char *)logger_core;
	argv[k++] = (char *)flag;
	argv[k++] = "-d";
	argv[k++] = "nochain,exec,strace";
	argv[k++] = "-D";
	argv[k++] = fifo_path;
	memcpy(argv + k, program, (size_t)argc * sizeof *argv);
	fflush(NULL);
	pid = fork();
	if (pid == 0) {
		int in = open("/dev/null", O_RDONLY);
		int out = open(output, O_WRONLY | O_CREAT | O_TRUNC, 0644);

		if (in < 0 || out < 0) {
			perror(out < 0 ? output : "/dev/null");
			_exit(127);
		}
		dup2(in, 0);
		dup2(out, 1);
		execvp(emulator, argv);
		perror(emulator);
		_exit(127);
	}
	free(argv);
	if (pid < 0)
		perror("trace_count: fork");
	return pid;
}

static void remove_fifo(void)
{
	unlink(fifo_path);
	rmdir(fifo_dir);
}

/* 0 when the emulated run's wait status is 0; a message otherwise. */
static int check_status(int status, const char *program)
{
	if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
		return 0;
	if (WIFEXITED(status))
		fprintf(stderr, "trace_count: %s under %s ended with status %d\n", program, emulator,
			WEXITSTATUS(status));
	else
		fprintf(stderr, "trace_count: %s under %s ended by signal %d\n", program, emulator,
			WTERMSIG(status));
	return 1;
}

/* 0 when the emulated run ended with status 0; a message otherwise. */
static int check_run(pid_t pid, const char *program)
{
	int status;

	while (waitpid(pid, &status, 0) < 0)
		if (errno != EINTR)
			return 1;
	return check_status(status, program);
}

/* The log's FIFO opened for reading once the emulator has opened it for
 * writing, or NULL when the emulator ended before (a FIFO's open for
 * reading alone would wait for a writer for ever). */
static FILE *open_log(pid_t pid, const char *program)
{
	int fd = open(fifo_path, O_RDONLY | O_NONBLOCK), status;
	struct pollfd ready;

	if (fd < 0) {
		perror(fifo_path);
		return NULL;
	}
	ready.fd = fd;
	ready.events = POLLIN;
	/* No POLLHUP before a writer has come: only data or its end. */
	while (poll(&ready, 1, 100) == 0 || (ready.revents & (POLLIN | POLLHUP)) == 0) {
		if (waitpid(pid, &status, WNOHANG) == pid) {
			fprintf(stderr, "trace_count: %s under %s wrote no log\n", program, emulator);
			check_status(status, program);
			close(fd);
			return NULL;
		}
	}
	fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
	return fdopen(fd, "r");
}

int main(int argc, char **argv)
{
	static char line[line_max];
	static char buffer[1 << 20];
	long warmup = 0, wanted = 0, warmup_seen = 0, stored = 0, current = 0, total = 0;
	long pass_count = 0;
	int started = 0, pass = -1, next = 1, k;
	enum mode mode = whole_run;
	double first_counted = 0, last_counted = 0;
	const char *output = "/dev/null";
	char **program = NULL;
	pid_t emulated = -1;
	FILE *log = stdin;

	if (argc > next && strcmp(argv[next], "--cycles") == 0) {
		if (argc < next + 3)
			usage();
		mode = by_cycle;
		warmup = parse_count(argv[next + 1], max_cycles);
		wanted = parse_count(argv[next + 2], max_cycles);
		if (wanted == 0)
			usage();
		next += 3;
	} else if (argc > next && strcmp(argv[next], "--passes") == 0) {
		mode = by_pass;
		++next;
	} else if (argc > next && strcmp(argv[next], "--profile") == 0) {
		mode = by_address;
		++next;
	}
	if (argc > next + 1 && strcmp(argv[next], "--output") == 0) {
		output = argv[next + 1];
		next += 2;
		if (argc == next || strcmp(argv[next], "--run") != 0)
			usage();
	}
	if (argc > next && strcmp(argv[next], "--run") == 0) {
		if (argc == next + 1)
			usage();
		program = argv + next + 1;
	} else if (argc > next + 1 || (argc == next + 1 && argv[next][0] == '-')) {
		usage();
	}
	if (program != NULL) {
		signal(SIGPIPE, SIG_IGN);
		if ((emulated = start_emulator(program, output)) < 0)
			return 1;
		log = open_log(emulated, program[0]);
		if (log == NULL) {
			kill(emulated, SIGKILL);
			waitpid(emulated, NULL, 0);
			remove_fifo();
			return 1;
		}
	} else if (argc == next + 1 && (log = fopen(argv[next], "r")) == NULL) {
		perror(argv[next]);
		return 1;
	}
	setvbuf(log, buffer, _IOFBF, sizeof buffer);
	while (fgets(line, sizeof line, log)) {
		size_t length = strlen(line), name_length;
		int whole = length > 0 && line[length - 1] == '\n';
		const char *name;

		if (strncmp(line, "Trace", 5) == 0) {
			++total;
			++current;
			if (mode == by_address && count_address(trace_address(line)) != 0)
				break;
		} else if ((name = call_name(line, &name_length)) != NULL) {
			if (mode == by_cycle && is_sleep_call(name, name_length)) {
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
			} else if (mode == by_pass) {
				int marker = marker_pass(name, name_length);

				if (marker >= 0) {
					pass = marker;
					current = 0;
				} else if (marker == -2 && pass >= 0) {
					if (pass_run_count[pass] < max_runs)
						pass_runs[pass][pass_run_count[pass]++] = current;
					if (pass >= pass_count)
						pass_count = pass + 1;
					pass = -1;
				}
			} else if (mode == by_address) {
				count_call(name, name_length);
			}
		}
		/* The rest of a line longer than the buffer is no new line. */
		while (!whole) {
			int c = getc(log);

			if (c == EOF || c == '\n')
				break;
		}
	}
	if (emulated > 0) {
		int failed;

		fclose(log);
		if (mode == by_cycle && stored == wanted) {
			/* Counted: the rest of the loop is of no interest. */
			kill(emulated, SIGKILL);
			waitpid(emulated, NULL, 0);
			failed = 0;
		} else {
			failed = check_run(emulated, program[0]);
		}
		remove_fifo();
		if (failed && mode != by_cycle)
			return 1;
	}
	switch (mode) {
	case whole_run:
		printf("%ld\n", total);
		return 0;
	case by_pass:
		for (k = 0; k < pass_count; ++k) {
			long m = pass_run_count[k];

			if (m == 0)
				continue;
			qsort(pass_runs[k], (size_t)m, sizeof pass_runs[k][0], compare_long);
			printf("pass %d: median %ld instructions over %ld runs\n", k, pass_runs[k][(m - 1) / 2], m);
		}
		return 0;
	case by_address:
		if (pc_kinds > pc_slots / 2)
			return 1;
		printf("total %ld\n", total);
		for (k = 0; k < call_kinds; ++k)
			printf("call %s %ld\n", call_names[k], call_counts[k]);
		for (long s = 0; s < pc_slots; ++s)
			if (pc_counts[s] != 0)
				printf("pc %lx %ld\n", pc_keys[s], pc_counts[s]);
		return 0;
	case by_cycle:
		break;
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
