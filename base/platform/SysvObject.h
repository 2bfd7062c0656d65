#pragma once
// System V objects under fixed keys. A key is known to every local user, so
// another user can make the object first (before the service processor
// starts, after an ipcrm) and take part in, or block, what the system does
// with it. An object found under a key is only used when it is this user's
// own: owned and made by the effective user, with no permission for group
// or others beyond what the caller grants a peer.

#include <sys/types.h>

#include <string>

namespace sp::platform {

enum class SysvKind { Semaphore, SharedMemory, MessageQueue };

// 0 when the object id (found under key) is this user's own and grants
// group and others nothing beyond the bits of `shared` (e.g. 060 for a
// peer group); 1 when it is not (*why, when given, says whose it is and
// names the key); -1 with errno when it cannot be examined (removed
// meanwhile: EINVAL or EIDRM).
int sysvCheckOwn(SysvKind kind, int id, key_t key, unsigned shared = 0, std::string* why = nullptr);

// The id of the object of a key the system owns, made with
// IPC_CREAT | IPC_EXCL and `mode` when there is none and create is set
// (size: the semaphores of a set or the bytes of a segment; 0 finds any).
// An object that is not this user's own is removed and made again; *note
// then says so (naming the key and whose it was), for the caller's log.
// When it cannot be removed (another user's object seen by an unprivileged
// process) the result is -1 with errno EACCES and *note says why. -1 with
// errno ENOENT when there is none and create is not set. *made tells
// whether this call made the object (the caller initialises it).
int sysvOpenOwn(SysvKind kind, key_t key, size_t size, unsigned mode, bool create, bool* made = nullptr,
                std::string* note = nullptr);

} // namespace sp::platform
