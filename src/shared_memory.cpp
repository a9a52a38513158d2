// PLACEHOLDER: not built yet; replaced by the real unit.
#include "shared_memory.h"
int Tshmid; unsigned char *Tshm; int shmid; unsigned char *shm; int Msemid; int Isemid;
int Tlocate_memory() { return 0; }
int locate_server_memory() { return 0; }
int create_memory() { return 0; }
int create_server_memory() { return 0; }
void memory_lock() {}
void memory_release() {}
attach_result attach_or_create_memory() { return ATTACH_T_FAILED; }
