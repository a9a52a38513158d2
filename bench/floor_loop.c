/* The floor of the scaling loop: a statically linked process that does
 * every cycle only what the loop cannot avoid, the two locked 2000-byte
 * copies (T segment to a working image, working image to the server
 * segment, each under the exchange lock) and the 2 ms pause. It attaches the
 * segments and the lock that the logger's acquisition created and never
 * creates anything. scripts/bench measures linear.cgi -r beside it.
 * Usage: floor_loop [CYCLES]   (without CYCLES it runs until killed) */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>

/* The exchange memory's fixed keys and size (src/shared_memory.h). */
enum { t_key = 5680, server_key = 5678, lock_key = 75, image_size = 2000 };
enum { cycle_pause_us = 2000 };

static unsigned char *t_image;
static unsigned char *server_image;
static int lock_id;
static unsigned char working[image_size];

static void *attach(int segment_key)
{
	int id = shmget(segment_key, image_size, 0666);
	void *at;

	if (id < 0)
		return NULL;
	at = shmat(id, NULL, 0);
	return at == (void *)-1 ? NULL : at;
}

/* The lock operation as the plug-in makes it: one semop with SEM_UNDO. */
static void lock_op(short op)
{
	struct sembuf operation = {0, op, SEM_UNDO};

	while (semop(lock_id, &operation, 1) < 0) {
		if (errno != EINTR) {
			perror("semop");
			exit(1);
		}
	}
}

/* One cycle without its pause. Not inlined, so that an instruction count
 * can be collected for it alone (valgrind --toggle-collect=floor_cycle). */
__attribute__((noinline)) void floor_cycle(void)
{
	lock_op(-1);
	memcpy(working, t_image, image_size);
	lock_op(+1);
	lock_op(-1);
	memcpy(server_image, working, image_size);
	lock_op(+1);
}

int main(int argc, char **argv)
{
	long cycles = -1;

	if (argc > 1) {
		char *end;

		cycles = strtol(argv[1], &end, 10);
		if (*argv[1] == '\0' || *end != '\0' || cycles < 0) {
			fprintf(stderr, "usage: floor_loop [CYCLES]\n");
			return 2;
		}
	}
	t_image = attach(t_key);
	server_image = attach(server_key);
	lock_id = semget(lock_key, 1, 0);
	if (t_image == NULL || server_image == NULL || lock_id < 0) {
		fprintf(stderr, "floor_loop: the exchange memory is missing (start the acquisition first)\n");
		return 1;
	}
	for (; cycles != 0; cycles -= cycles > 0) {
		floor_cycle();
		usleep(cycle_pause_us);
	}
	return 0;
}
