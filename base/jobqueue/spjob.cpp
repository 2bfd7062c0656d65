// spjob: the job manager from the shell.
//   spjob list
//   spjob regist QUEUE TARGET CODE     registers a job (numbers as 0x.. or decimal) and
//                                      prints its id; refused with the reason for an
//                                      unknown code, a queue the code does not go to or
//                                      that no reader has opened, a target outside the
//                                      code's units
//   spjob take QUEUE                   takes the next job handed to QUEUE: "id code target"
//   spjob suspend|resume|end ID
//   spjob status ID
//   spjob endcode ID                   the code the job was ended with (0 ended, 1 error, 2 refused)

#include "jobqueue/JobQueue.h"

#include "ipmistack/IpmiStack.h"
#include "platform/Help.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Both the help text on standard output and the usage error on standard error come from this one
// string. JOB_EXEC_QUEUE is joined in by literal concatenation, so it has to stay a string literal
// macro.
const char* const kUsage =
    "Usage: spjob list\n"
    "       spjob regist QUEUE TARGET CODE [FLAGS [WORD0]]\n"
    "       spjob take QUEUE\n"
    "       spjob suspend|resume|end|status|endcode ID\n"
    "The job manager of the root $SP_ROOT from the shell (numbers decimal or 0x-hex).\n"
    "  list       the registered jobs\n"
    "  regist     registers a job of control CODE on the units of TARGET and prints its id;\n"
    "             a code with a handler is run from " JOB_EXEC_QUEUE " (name that QUEUE), any\n"
    "             other known code goes to QUEUE; the queue must have been opened by its reader\n"
    "             (IPMIMain's tasks). An unknown code or queue, or a TARGET outside the code's\n"
    "             units, is refused with the reason (exit code 1)\n"
    "             FLAGS bit 0: every unit of the class; WORD0: first parameter word\n"
    "  take       takes the next job handed to QUEUE: \"id code target\"\n"
    "  suspend, resume, end   change the job's state; status: queued, running or suspended\n"
    "  endcode    the code the job was ended with (0 ended, 1 error, 2 refused)\n";

// Exit code 2 marks a badly formed command line; a well-formed command that fails or is refused
// exits with 1.
int usage()
{
    fputs(kUsage, stderr);
    return 2;
}

// Parses a whole argument as an unsigned number no larger than max. A leading '-' is turned away
// first because strtoull would negate it: "-1" would become 2^64-1 and pass as a target. Callers
// must ignore out when the result is false, since it may already have been written.
bool number(const char* s, unsigned long long max, unsigned long long& out)
{
    if (s == nullptr || *s == '\0' || *s == '-') {
        return false;
    }
    char* end = nullptr;
    // strtoull reports overflow only through errno, so an old value has to be cleared first. Base
    // 0 takes the base from the prefix: "0x10" is 16, "10" is ten and "010" is 8.
    errno = 0;
    out = strtoull(s, &end, 0);
    return errno == 0 && *end == '\0' && out <= max;
}

} // namespace

int main(int argc, char** argv)
{
    if (sp::platform::helpAsked(argc, argv)) {
        return sp::platform::printHelp(kUsage);
    }
    if (argc < 2) {
        return usage();
    }
    const std::string cmd = argv[1];
    if (cmd == "list" && argc == 2) {
        // 40960 bytes, static to keep them off the stack.
        static char text[256 * 160];
        if (Job_List(text, sizeof text) != 0) {
            fprintf(stderr, "spjob: cannot read the job table\n");
            return 1;
        }
        fputs(text, stdout);
        return 0;
    }
    // FLAGS bit 0: the job is on every unit of its class; WORD0: the first
    // word of the parameter block (the mode of the PSU jobs).
    if (cmd == "regist" && argc >= 5 && argc <= 7) {
        unsigned long long target, code, flags = 0, word0 = 0;
        // The argc tests come first in each pair, so argv[5] and argv[6] are read only when given;
        // otherwise flags and word0 stay 0. The limits also make the later casts to 32 bits
        // lossless.
        if (!number(argv[3], ~0ull, target) || !number(argv[4], 0xFFFFFFFFull, code) ||
            (argc >= 6 && !number(argv[5], 1, flags)) || (argc == 7 && !number(argv[6], 0xFFFFFFFFull, word0))) {
            return usage();
        }
        const uint32_t c = static_cast<uint32_t>(code);
        const uint64_t units = Job_CodeUnits(c);
        if (units == 0) {
            fprintf(stderr, "spjob: unknown job code 0x%x: the job manager has no such control code; job not registered\n", c);
            return 1;
        }
        // A code without a handler gets the caller's own queue name back and passes; a handler
        // code such as 0x87 gets the runner's queue, so any other name is refused here.
        const char* to = Job_DeliveryQueue(c, argv[2]);
        if (strcmp(to, argv[2]) != 0) {
            fprintf(stderr, "spjob: job code 0x%x is run by IPMIMain's job runner from %s, not from %s; job not registered\n",
                    c, to, argv[2]);
            return 1;
        }
        // One bit outside the code's units refuses the whole target: with units 0xFFFF, 0x10001
        // leaves 0x10000. Zero needs its own test because it would pass the mask.
        if (target == 0 || (target & ~units) != 0) {
            fprintf(stderr, "spjob: target 0x%llx names units job code 0x%x does not run on (its units: 0x%llx); job not registered\n",
                    target, c, static_cast<unsigned long long>(units));
            return 1;
        }
        // The rest of the block stays zero; WORD0 fills its first four bytes in host byte order.
        uint8_t param[JOB_PARAM_SIZE] = {};
        const uint32_t w = static_cast<uint32_t>(word0);
        memcpy(param, &w, sizeof w);
        uint32_t id = 0;
        const int rc = Job_RegistToOpenQueue(target, static_cast<uint32_t>(code), static_cast<uint32_t>(flags), param,
                                             argv[2], &id);
        // -2 has to be tested before the general failure below, or the hint about the missing
        // reader would be lost.
        if (rc == -2) {
            fprintf(stderr, "spjob: no queue %s under the root (no reader has opened it: is IPMIMain running?); job not registered\n",
                    to);
            return 1;
        }
        if (rc != 0) {
            fprintf(stderr, "spjob: registration refused (%d)\n", rc);
            return 1;
        }
        printf("%u\n", id);
        return 0;
    }
    if (cmd == "take" && argc == 3) {
        static MsgPkt_T pkt;
        memset(&pkt, 0, sizeof pkt);
        // WAIT_NONE makes an empty queue fail at once instead of blocking. The size is checked
        // before the record is copied out. A taken job stays running until it is ended by id.
        if (GetMsg(&pkt, argv[2], WAIT_NONE, 0) != 0 || pkt.Size < sizeof(job_record_t)) {
            fprintf(stderr, "spjob: no job in %s\n", argv[2]);
            return 1;
        }
        job_record_t r;
        memcpy(&r, pkt.Data, sizeof r);
        printf("%u 0x%x 0x%016llx\n", r.id, r.code, static_cast<unsigned long long>(r.target));
        return 0;
    }
    // All remaining commands take exactly one ID; regist with a wrong argument count also ends up
    // in a usage error.
    if (argc != 3) {
        return usage();
    }
    unsigned long long id;
    if (!number(argv[2], 0xFFFFFFFFull, id)) {
        return usage();
    }
    const uint32_t job = static_cast<uint32_t>(id);
    int rc;
    if (cmd == "suspend") {
        rc = Job_Suspend(job);
    } else if (cmd == "resume") {
        rc = Job_Resume(job);
    } else if (cmd == "end") {
        // Job_EndNotice answers JOB_END_OK when it accepts the end, so ending a job twice becomes
        // -1 and reaches the shared message below.
        rc = Job_EndNotice(job, JOB_END_OK) == JOB_END_OK ? 0 : -1;
    } else if (cmd == "endcode") {
        int end = 0;
        rc = Job_EndCodeGet(job, &end);
        // Handled here because a job that exists but is still running has no end code either, so
        // "no job" would mislead.
        if (rc != 0) {
            fprintf(stderr, "spjob: no end code kept for job %u\n", job);
            return 1;
        }
        printf("%d\n", end);
    } else if (cmd == "status") {
        uint32_t state = 0;
        rc = Job_StatusGet(job, &state);
        if (rc == 0) {
            printf("%s\n", state == JOB_STATE_SUSPENDED ? "suspended" : state == JOB_STATE_RUNNING ? "running" : "queued");
        }
    } else {
        return usage();
    }
    if (rc != 0) {
        fprintf(stderr, "spjob: no job %u\n", job);
        return 1;
    }
    return 0;
}
