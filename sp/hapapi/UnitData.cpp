// Unit data: setup, current hardware and current HAP data of a unit, the
// patch of a unit's HAP data, its status word, and file reads.

#include "hapapi/HAPAPIImpl.h"

#include "hapapi/Internal.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "platform/RootPath.h"
#include "hapinfo/HapInfoStore.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace sp::hce::hapapi {

using namespace detail;

namespace {
// Copies property records between a unit and caller buffers, and reads pieces of files. The three
// record getters share lhapi_get_data and differ in property key, size limit and log codes; the
// two setters share lhapi_set_fruhaphap_data and differ in whether the result is also handed to
// the HAP info store. Each path counts the call, resets the API return value when there is an
// info, checks its arguments and only then touches the unit or file. Success is 0, except that the
// file read returns the byte count.
constexpr unsigned int kSetupMax = 768;
constexpr unsigned int kHardMax = 0x3400;
// Also the buffer size when a patched record is stored, so changing it affects both the limit and
// what zqlib_hapinfo_store is given.
constexpr unsigned int kHapMax = 0x7100;
} // namespace

// The log codes are built from base: base on entry, +1 for a size that is too small, +2 for one
// too large, +3 on success. An oversized hardware request therefore logs 0xb002.
int HAPAPIImpl::lhapi_get_data(HCEInfo* info, int api, unsigned long base, int key, unsigned int maxSize,
                               const char* name, Component* unit, unsigned char* data, unsigned int size)
{
    countApi(api);
    int ch = get_sbc_ch_value(info);
    lg().info(ch, base, lhapi_api_counter[api], 0ul, 0ul, 0ul);
    if (info)
        info->setAPIRtnValue(0);
    UnitList units{unit};
    if (lhapi_check_unit(info, ch, api, units) != 0)
        return -1;
    if (lhapi_check_data(info, ch, unit, data) != 0)
        return -1;
    // A size of 1 is what sizeof gives for a single unsigned char, a sign that the caller passed a
    // cast byte instead of its record type.
    if (size <= 1) {
        printf("%s arg cast error. please do not cast data. (data_size=0x%lx)\n", name,
               static_cast<unsigned long>(size));
        fflush(stdout);
        lg().error(ch, base + 1, size, 0ul, 0ul, 0ul);
        return lhapi_set_error_arg_para_cei(info, treeRoot(), chByte(ch));
    }
    // The limit itself is allowed: 768 bytes of setup data pass, 769 are refused before the
    // property is read.
    if (size > maxSize) {
        // Larger than any record of this kind: the private buffer would overflow.
        lg().error(ch, base + 2, size, maxSize, 0ul, 0ul);
        return lhapi_set_error_arg_para_cei(info, treeRoot(), chByte(ch));
    }
    // Straight into the caller's record: a stored value shorter than the
    // record leaves zeros in the rest, never what the caller had there.
    unsigned got = 0;
    try {
        got = unit->getProperty(key, data, size);
    } catch (...) {
        return lhapi_set_error_rsc_db_ue(info, unit, chByte(ch));
    }
    // With 700 bytes stored and a 768-byte record, the last 68 bytes are cleared. The test also
    // keeps size - got from wrapping round. A short property still counts as success.
    if (got < size)
        memset(data + got, 0, size - got);
    lg().info(ch, base + 3, size, 0ul, 0ul, 0ul);
    return 0;
}

int HAPAPIImpl::hapi_get_setup_data(HCEInfo* info, const char*, int, Component* unit, unsigned char* data,
                                    unsigned int size)
{
    return lhapi_get_data(info, GET_SETUP_DATA, 0xa000, PROP_SETUP_INFO, kSetupMax, "hapi_get_setup_data", unit,
                          data, size);
}

int HAPAPIImpl::hapi_get_currenthard_data(HCEInfo* info, const char*, int, Component* unit, unsigned char* data,
                                          unsigned int size)
{
    return lhapi_get_data(info, GET_CRHARD_DATA, 0xb000, PROP_CURRENT_HARD_INFO, kHardMax,
                          "hapi_get_currenthard_data", unit, data, size);
}

int HAPAPIImpl::hapi_get_currenthap_data(HCEInfo* info, const char*, int, Component* unit, unsigned char* data,
                                         unsigned int size)
{
    return lhapi_get_data(info, GET_CRHAP_DATA, 0xc000, PROP_CURRENT_HAP_INFO, kHapMax, "hapi_get_currenthap_data",
                          unit, data, size);
}

int HAPAPIImpl::hapi_set_fruhap_data(HCEInfo* info, const char*, int, Component* unit, unsigned char* part,
                                     unsigned int sizeA, unsigned int sizeB, unsigned char* record,
                                     unsigned int recordSize)
{
    return lhapi_set_fruhaphap_data(info, get_sbc_ch_value(info), unit, part, sizeA, sizeB, record, recordSize,
                                    true);
}

int HAPAPIImpl::hapi_set_hap_data(HCEInfo* info, const char*, int, Component* unit, unsigned char* part,
                                  unsigned int sizeA, unsigned int sizeB, unsigned char* record,
                                  unsigned int recordSize)
{
    return lhapi_set_fruhaphap_data(info, get_sbc_ch_value(info), unit, part, sizeA, sizeB, record, recordSize,
                                    false);
}

// Patches one part of a unit's HAP data. The caller's record serves only to locate the part: its
// distance from the start of record is the offset. The bytes around the part come from a fresh
// read of the unit, so changes the caller made elsewhere in its copy are not written.
int HAPAPIImpl::lhapi_set_fruhaphap_data(HCEInfo* info, int ch, Component* unit, unsigned char* part,
                                         unsigned int sizeA, unsigned int sizeB, unsigned char* record,
                                         unsigned int recordSize, bool store)
{
    // The offset is only meaningful when part lies in the record.
    unsigned long offset = (part && record && part >= record) ? static_cast<unsigned long>(part - record) : ~0ul;
    // Logged before any check, so a part that does not follow the record shows up as an offset of
    // all ones.
    lg().info(ch, store ? 0x26000 : 0x26001, offset, sizeA, sizeB, recordSize);
    int api = store ? SET_FRUHAP_DATA : SET_HAP_DATA;
    countApi(api);
    // The larger of the two sizes is what gets copied: sizeA 4 and sizeB 16 patch 16 bytes, all of
    // which must be readable at part.
    unsigned int length = sizeA > sizeB ? sizeA : sizeB;
    if (info)
        info->setAPIRtnValue(0);
    UnitList units{unit};
    if (lhapi_check_unit(info, ch, api, units) != 0)
        return -1;
    if (lhapi_check_data(info, ch, unit, record) != 0 || lhapi_check_data(info, ch, unit, part) != 0)
        return -1;
    if (recordSize <= 1) {
        printf("lhapi_set_fruhaphap_data arg cast error. please do not cast data. (data_size=0x%lx)\n",
               static_cast<unsigned long>(recordSize));
        fflush(stdout);
        lg().error(ch, 0x26002, recordSize, 0ul, 0ul, 0ul);
        return lhapi_set_error_arg_para_cei(info, treeRoot(), chByte(ch));
    }
    // A record larger than any HAP data record, or a part that does not lie
    // wholly inside the record, would write outside the buffer.
    if (recordSize > kHapMax || offset == ~0ul || offset > recordSize || length > recordSize - offset) {
        lg().error(ch, 0x26003, offset, length, recordSize, 0ul);
        return lhapi_set_error_arg_para_cei(info, treeRoot(), chByte(ch));
    }
    // The record's own size, unless it is stored: the store writes the
    // unit's whole property from the buffer, so that one takes the largest
    // record. Bytes past what the property held read as zeros.
    const unsigned int bufSize = store ? kHapMax : recordSize;
    std::unique_ptr<unsigned char[]> buf(new unsigned char[bufSize]);
    try {
        // Held from the read to the write-back, so that another writer using this lock cannot
        // change the record in between and have its change overwritten. It is released at the end
        // of the try block.
        Component::WriteLock lock(unit);
        const unsigned got = unit->getProperty(PROP_CURRENT_HAP_INFO, buf.get(), recordSize);
        memset(buf.get() + got, 0, bufSize - got);
        // Has to follow the read and the zero fill, which would otherwise overwrite the new bytes.
        memcpy(buf.get() + offset, part, length);
        // The logged index counts from the start of the part, not of the record.
        for (unsigned int i = 0; i < length; ++i)
            lg().info(ch, 0x26004, i, buf[offset + i], 0ul, 0ul);
        // Writes recordSize bytes even when the buffer is larger for the store.
        unit->setProperty(PROP_CURRENT_HAP_INFO, buf.get(), recordSize);
    } catch (...) {
        return lhapi_set_error_rsc_db_ue(info, unit, chByte(ch));
    }
    // Reached only when the property update succeeded, as a failure has already returned.
    if (store)
        zqlib_hapinfo_store(unit, buf.get());
    lg().info(ch, 0x26005, 0ul, 0ul, 0ul, 0ul);
    return 0;
}

// Gives the first four bytes of the common info as the status word, the same word that
// lhapi_push_unit filters on.
int HAPAPIImpl::hapi_get_status(HCEInfo* info, const char*, int, Component* unit, unsigned int* status)
{
    countApi(GET_STATUS);
    int ch = get_sbc_ch_value(info);
    int id = 0;
    // The id is wanted only for the log and is looked up before the unit is checked. A null unit
    // or a failed lookup is logged as 0, and the checks below decide the result.
    try {
        id = unit ? unit->getComponentId() : 0;
    } catch (...) {
    }
    lg().info(ch, 0xd000, static_cast<unsigned long>(id), lhapi_api_counter[GET_STATUS], 0ul, 0ul);
    if (info)
        info->setAPIRtnValue(0);
    UnitList units{unit};
    if (lhapi_check_unit(info, ch, GET_STATUS, units) != 0)
        return -1;
    if (lhapi_check_data32(info, ch, units, status) != 0)
        return -1;
    *status = 0;
    // A short property leaves zeros here, so missing status bits read as clear.
    unsigned char common[32] = {};
    try {
        unit->getProperty(PROP_CURRENT_COMMON_INFO, common, sizeof common);
    } catch (...) {
        return lhapi_set_error_rsc_db_ue(info, unit, chByte(ch));
    }
    // Copied bytewise because the array has no alignment guarantee for an integer; the bytes are
    // taken in the machine's own order.
    memcpy(status, common, 4);
    lg().info(ch, 0xd002, static_cast<unsigned long>(id), *status, 0ul, 0ul);
    return 0;
}

// Reads exactly size bytes from offset or fails. On a failed or short read the buffer may already
// hold some bytes, so its content counts only when size is returned.
int HAPAPIImpl::hapi_read_file(HCEInfo* info, const char*, int, const char* path, unsigned int offset,
                               unsigned char* buffer, unsigned int size)
{
    countApi(READ_FILE);
    int ch = get_sbc_ch_value(info);
    lg().info(ch, 0x15000, offset, size, 0ul, 0ul);
    if (info)
        info->setAPIRtnValue(0);
    if (path == nullptr) {
        lg().error(ch, 0x15001, 0ul, 0ul, 0ul, 0ul);
        return lhapi_set_error_arg_para_cei(info, treeRoot(), chByte(ch));
    }
    if (buffer == nullptr) {
        lg().error(ch, 0x15002, 0ul, 0ul, 0ul, 0ul);
        return lhapi_set_error_arg_data_cei(info, treeRoot(), chByte(ch));
    }
    // Absolute paths are system paths: under the root prefix like every other.
    FILE* f = fopen(sp::platform::rootPath(path).c_str(), "rb");
    if (f == nullptr) {
        lg().error(ch, 0x15003, 0ul, 0ul, 0ul, 0ul);
        return lhapi_set_error_rsc_file_ue(info, treeRoot(), chByte(ch));
    }
    // Seeking beyond the end of a regular file succeeds; such an offset is caught later as a short
    // read.
    if (fseek(f, static_cast<long>(offset), SEEK_SET) != 0) {
        fclose(f);
        lg().error(ch, 0x15004, 0ul, 0ul, 0ul, 0ul);
        return lhapi_set_error_rsc_file_ue(info, treeRoot(), chByte(ch));
    }
    size_t got = fread(buffer, 1, size, f);
    // Has to be asked before fclose, after which the stream may no longer be used.
    bool err = ferror(f) != 0;
    fclose(f);
    if (err) {
        lg().error(ch, 0x15005, 0ul, 0ul, 0ul, 0ul);
        return lhapi_set_error_rsc_file_ue(info, treeRoot(), chByte(ch));
    }
    // The end of the file came too early. For a 100-byte file, offset 90 and size 20 yield 10
    // bytes, and the call fails.
    if (got < size) {
        lg().error(ch, 0x15006, size, got, 0ul, 0ul);
        return lhapi_set_error_rsc_file_ue(info, treeRoot(), chByte(ch));
    }
    lg().info(ch, 0x15007, 0ul, 0ul, 0ul, 0ul);
    return static_cast<int>(size);
}

} // namespace sp::hce::hapapi
