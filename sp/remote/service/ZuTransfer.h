#pragma once
// Transfer files (".ZUS"): an 80-byte file-section header, the message
// section, and for an archive its index and data sections, each coded with
// the block codec, padded to 8 bytes, then four zero bytes and the byte-sum
// checksum. Integers big-endian. Part of libZCM.

#include <stdint.h>

#include "remote/service/ZuProgress.h"
#include "remote/service/ZuService.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    ZU_XFER_HEADER = 80,
    ZU_XFER_MESSAGE_HEAD = 240,
    ZU_XFER_INDEX_HEAD = 8,
    ZU_XFER_INDEX_ENTRY = 56,
    ZU_XFER_VERSION = 5,
    ZU_XFER_COMPRESS = 0x10,      // file attribute / section flag: codec blocks
    ZU_XFER_ENCIPHERED = 0x01,    // section flag: enciphered
};

// One archived file.
typedef struct zu_file_attr {
    const char* path;
    uint32_t type;
    uint32_t attribute;
    uint32_t flags;               // ZU_XFER_COMPRESS
    uint32_t code;
    const char* compressed;       // a file already holding the coded stream, or null
    uint32_t stored_length;       // its length
    uint32_t full_length;         // the file's length before coding
    uint32_t points;              // division points in the coded stream
    uint32_t* point;
} zu_file_attr;

// One mail's share of a file of a divided event.
typedef struct zu_div_entry {
    uint32_t mail;
    uint32_t part;                // 0 undivided, else 1..parts
    uint32_t parts;
    zu_file_attr* attr;
    uint32_t offset;              // in the file's stored data
    uint32_t length;
    uint8_t file_no;              // from 1
} zu_div_entry;

// Division of a coded stream into pieces of a bounded size.
typedef struct zu_div_context {
    uint32_t size;
    uint32_t room;
    uint32_t points;
    uint32_t* point;
} zu_div_context;

// An archived file of DataID 280: its kind (1 or 2) and path.
typedef struct zu_kind_path {
    int32_t kind;
    const char* path;
} zu_kind_path;

void ZU_ReverseInteger(void* bytes, int width);
// File attribute records of a report's files by DataID (zeroed first);
// `files` is an array of paths, or of zu_kind_path for DataID 280. 0, or
// -19 for DataID 264 (its caller brings its own records) and DataIDs that
// carry no files.
int ZU_MakeFileAttributeInfo(uint32_t dataid, uint32_t opt, int count, const void* files, int16_t machine_char,
                             zu_file_attr* records);
// The transfer file of a report: archive of the files (attributes by
// DataID), message record, file section. out_path (260 bytes) receives the
// file's path.
int ZU_MakeTransferFile2(uint32_t dataid, const zu_env_site2* site, uint32_t opt, int count, const void* files,
                         const char* dev_id, const char* host, const char* text, const uint8_t* extra,
                         uint32_t extra_length, char* out_path, const char* time_text);
int ZU_CompressFile(int dst, int src, const uint8_t* buffer, uint32_t length, uint32_t* written,
                    zu_div_context* division);
int ZU_CompressDivisionFile(void* work, const uint8_t* input, uint32_t* input_length, uint8_t* output,
                            uint32_t* room);
int ZU_MakeMessageSection(const char* dev_id, const char* host, const char* text, const uint8_t* extra,
                          uint32_t extra_length, uint8_t** record, uint32_t* record_length, const char* time_text);
int ZU_MakeArchiveSection(const zu_file_attr* attrs, int count, const zu_div_entry* entries, char* data_path,
                          int* data_fd, uint8_t** index, uint32_t* index_length);
int ZU_MakeFileSection(int16_t machine_char, const uint8_t* message, uint32_t message_length, const uint8_t* index,
                       uint32_t index_length, int data_fd, const uint32_t* piece_info, char* out_path);

// ---- divided events --------------------------------------------------------
// Bytes of archived data per mail from the mail format (EventDivision KB,
// EncryptType; S/MIME overheads from zusparam.dft).
uint32_t ZU_GetFileSizeFromEventDivSize(const zu_sendmail_format* format);
// Mode 0: bytes the entries need (or -19); other modes: fills the entries
// of the records over mails of `division` bytes.
int ZU_MakeDivEventInfo(int mode, zu_file_attr* records, int count, uint32_t division, zu_div_entry* entries,
                        int* entry_count, int* mail_count);
// The transfer file of the mail that begins at entry *next; *next moves
// past that mail's entries.
int ZU_MakeDivEventFile(int16_t machine_char, const uint8_t* message, uint32_t message_length,
                        const zu_div_entry* entries, int entry_count, int mail_count, int* next, char* out_path);
// A report divided over as many mails as the division size asks (DataID 1
// never divided), each a complete transfer file with the same message,
// mailed by the centre mail. records: the caller's attribute records
// (required for DataID 264), else made from the files. 0 or the first
// failure; the mails before a failure are sent.
int ZU_CommDivEvent(uint32_t dataid, const zu_env_site2* site, uint32_t opt, int count, const void* files,
                    zu_file_attr* records, const char* dev_id, const char* host, const char* text,
                    const uint8_t* extra, uint32_t extra_length, const zu_env_email2* mail,
                    const zu_sendmail_format* format, zu_comm_log* log, const zu_extinfo2* ext,
                    const zu_env_extend* partition);
// The sender of the file-class reports: event text and extra field by
// DataID, one transfer file mailed, or divided mails in splitting mode 2.
int ZU_CommFile(uint32_t dataid, const zu_env_site2* site, const zu_env_sendfile* ftp, uint32_t opt, int count,
                const void* files, const zu_siteinfo* site_info, const char* text, const zu_extinfo2* ext);
int ZU_ReleaseFileAttrInfo(zu_file_attr* records, int count);
// "done/total" of DataIDs 274 and 275 in the working directory.
int ZU_OutputProgress(uint32_t dataid, int done, int total, const char* directory);

#ifdef __cplusplus
}
#endif
