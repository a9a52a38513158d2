/* The floor of a page command: a statically linked process that only writes
 * SIZE bytes to standard output and ends. scripts/bench times each page
 * command of linear.cgi against this program writing as many bytes.
 * Usage: floor_write SIZE */
#include <stdlib.h>
#include <unistd.h>

enum { chunk_size = 65536 };

/* Zero bytes: filling the buffer first would add work (about 20,000
 * instructions on ARM for a memset of the chunk) that no floor should hold,
 * and the reader of a pipe does not care what the bytes are. */
static char chunk[chunk_size];

int main(int argc, char **argv)
{
	char *end;
	long left;

	if (argc != 2)
		return 2;
	left = strtol(argv[1], &end, 10);
	if (*argv[1] == '\0' || *end != '\0' || left < 0)
		return 2;
	while (left > 0) {
		ssize_t n = write(1, chunk, left < chunk_size ? (size_t)left : chunk_size);
		if (n <= 0)
			return 1;
		left -= n;
	}
	return 0;
}
