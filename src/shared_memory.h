// Exchange memory: the two System V segments shared with the logger and the
// exchange lock (a semaphore) that every whole-image copy takes.
#ifndef SHARED_MEMORY_H
#define SHARED_MEMORY_H

#include <sys/types.h>

constexpr key_t key = 5680;        // T segment: raw image written by the logger
constexpr key_t key_SERVER = 5678; // server segment: published image
constexpr key_t MSEMKEY = 75;      // exchange lock
constexpr key_t ISEMKEY = 100;     // second semaphore, created with the T segment
constexpr int SHMSZ = 2000;
constexpr int TSHMSZ = 2000;

extern int Tshmid;
extern unsigned char *Tshm;
extern int shmid;
extern unsigned char *shm;
extern int Msemid;
extern int Isemid;

// Each returns 1 on success, 0 on failure; semaphore failures print a perror
// diagnostic and end the process with status 1.
int Tlocate_memory();
int locate_server_memory();
int create_memory();
int create_server_memory();
void memory_lock();
void memory_release();

// The attach-or-create sequence run at start by the scaling loop and the
// values viewer.
enum attach_result { ATTACH_OK, ATTACH_T_FAILED, ATTACH_SERVER_FAILED };
attach_result attach_or_create_memory();

#endif
