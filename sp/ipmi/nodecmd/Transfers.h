#pragma once
// Bulk transfers through a node's SBC RAM: file download to the node and
// OS dump upload from it, with their per-node state.

#include <pthread.h>
#include <stdint.h>
#include <stdio.h>

#include <string>

struct DLFileData {
    FILE* stream;
    char fileName[256];
    uint32_t sentSize;
    uint32_t fileSize;
    uint32_t sentCount;
};

struct OSDumpData {
    FILE* stream;
    char dumpFile[272];
    int32_t dumpSize;
    uint32_t receivedSize;
};

// The number of dump files present under /var/tmp (at most 8).
class OSDumpCounter {
public:
    static OSDumpCounter* getInstance();
    int show();
    void increment();
    void decrement();

private:
    OSDumpCounter();
    ~OSDumpCounter();
    static OSDumpCounter* instance;
    static pthread_mutex_t osdumpMutex;
    int count_;
};

extern "C" {
extern DLFileData dlData[16];
extern uint8_t DLFileStatus[16];
extern OSDumpData dumpData[16];
extern uint8_t osDumpStatus[16];

void FileDownloadReadyNotice(unsigned char* cc, unsigned int nameLength, unsigned int checksum,
                             unsigned int* fileSize, unsigned char node);
void FileDownloadStart(unsigned char* cc, unsigned char node);
void FileDownloadEnd(unsigned char* cc, unsigned char node);
void DumpUploadReadyNotice(unsigned char* cc, unsigned int length, unsigned int checksum, unsigned char node);
void DumpUploadStart(unsigned char* cc, unsigned char node);
void DumpUploadEnd(unsigned char* cc, unsigned char node);

void initDLFileData(unsigned char node);
void initOSDumpData(unsigned char node);
int noticeOSDumpLog(unsigned char node);
void setOSDumpTimestamp(unsigned char node);
}

namespace nodecmd {

// The folder nodes may download from (system path): "download.dir" of
// /sp/etc/nodecmd.conf, else /conf/sp/download.
std::string downloadDir();
// Opens a file a node asked for: `name` is relative to the download folder
// or an absolute path inside it; every component is a plain name (no "..",
// no ".", no link) and the file is a regular file. A descriptor, or -1 with
// errno.
int openDownload(const char* name);
// Removes the dump files an earlier process of this system left open in
// the dump folder (each named by its node's marker; only regular files of
// this user with no other name), and their markers. Runs once, before the
// first dump of the process; the number removed.
int removeStaleOSDumps();

} // namespace nodecmd
