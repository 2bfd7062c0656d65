#pragma once
/*
 * Process-ready notices (C linkage): the long-running processes of the
 * firmware report ready by name on one System V message queue, which the
 * platform start-up of the IPMI host process waits on. The queue's key
 * comes from its key file under the root; the queue is owner-only.
 */

#ifdef __cplusplus
extern "C" {
#endif

/* Ready names (index of zqlib_send_process_ready). */
enum BMC_INIT_READY_MSG {
    READY_MSG_ZUMRA = 0,
    READY_MSG_OSCONSOLED0,
    READY_MSG_OSCONSOLED1,
    READY_MSG_OSCONSOLED2,
    READY_MSG_OSCONSOLED3,
    READY_MSG_OSCONSOLED4,
    READY_MSG_OSCONSOLED5,
    READY_MSG_OSCONSOLED6,
    READY_MSG_OSCONSOLED7,
    READY_MSG_PROVISIONING,
    READY_MSG_LAST
};
#define PROCESS_READY_QUEUE_FILE "/var/Process_Ready_Wait_Q"
#define PROCESS_READY_TEXT_SIZE 1024

/* The System V message of a process-ready notice: only the name's
 * characters travel (no terminating NUL). */
struct bmc_init_msgbuf {
    long mtype; /* always 1 */
    char mtext[PROCESS_READY_TEXT_SIZE];
};

/* "ZUMRA_Ready", "OSConsoled00_Ready" .. "OSConsoled07_Ready",
 * "Provisioning_Ready". */
extern const char* const BMC_INIT_PROCESS_READY_MSGS[READY_MSG_LAST];

/* Sends ready name `id` (0 to 9); an unknown id, a queue that cannot be
 * opened or a full queue are not reported. */
void zqlib_send_process_ready(int id);

/* Opens (creating when missing) the ready queue and its key file: the
 * queue identifier, or -1. */
int zqlib_open_process_ready_queue(void);

#ifdef __cplusplus
}
#endif
