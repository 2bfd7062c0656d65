// The S/MIME certificate of the mail to the support centre: a new
// certificate file verified against the authorities and compared with the
// one in use, the link to the generation in force repaired from its record,
// and the certificate work file removed.
//
// The record names one of the two generations only; any other name in it
// counts as a missing record, so the link never follows a name of the file.

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <filesystem>
#include <string>

#include "platform/RootPath.h"
#include "remote/gateway/ZugGateway.h"
#include "remote/gateway/ZugInternal.h"
#include "remote/gateway/ZugWebGui.h"
#include "remote/service/ZuInternal.h"
#include "remote/service/ZuService.h"

using namespace sp::remote::zu;
using namespace sp::remote::zug;

namespace {

constexpr const char* kPemBegin = "-----BEGIN CERTIFICATE-----";   // 27 bytes
constexpr const char* kGen1 = "zusmscmd1.def";
constexpr const char* kGen2 = "zusmscmd2.def";

void certLog(const char* function, const std::string& text) { glog('E', "SCHLIB", function, text.c_str()); }

std::string dataDirOrDefault()
{
    char dir[1024];
    const int rc = ZU_GetDirectory(1, sizeof dir, dir);
    if (rc != 0 || strlen(dir) > 1010)
        return "/opt/zumra/gui/file/";
    return dir;
}

int verifyCallback(int ok, X509_STORE_CTX* ctx)
{
    if (ok == 0) {
        char text[1024];
        snprintf(text, sizeof text, "%s", X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx)));
        certLog("Verify_Cert", text);
    }
    return ok;
}

// Logs a failed step with the library's texts and frees what is given.
void stepFailed(const char* step, X509* cert, X509_STORE* store, X509_STORE_CTX* ctx)
{
    char errors[1024];
    GetSMIMEError(sizeof errors, errors);
    std::string text = std::string(step) + " error.";
    if (errors[0])
        text += "\n" + std::string(errors);
    certLog("Verify_Cert", text.substr(0, 1023));
    X509_free(cert);
    X509_STORE_free(store);
    X509_STORE_CTX_free(ctx);
}

} // namespace

extern "C" {

int GetSMIMEError(int size, char* out)
{
    if (!out || size <= 0)
        return 0;
    memset(out, 0, static_cast<size_t>(size));
    size_t used = 0;
    unsigned long e;
    while ((e = ERR_get_error()) != 0) {
        char line[256];
        ERR_error_string_n(e, line, sizeof line);
        const size_t n = strlen(line);
        if (used + n + 2 > static_cast<size_t>(size))
            break;
        memcpy(out + used, line, n);
        used += n;
        out[used++] = '\n';
    }
    ERR_clear_error();
    return 0;
}

X509* Read_X509_CertFile(const char* path, int size, char* error)
{
    if (error && size > 0)
        error[0] = '\0';
    if (!path)
        return nullptr;
    FILE* f = fopen(real(path).c_str(), "rb");
    if (!f) {
        if (error && size > 0)
            snprintf(error, static_cast<size_t>(size), "error:fopen(%s) error(%d) - Read_X509_CertFile", path, errno);
        return nullptr;
    }
    char head[28];
    if (fread(head, 1, sizeof head, f) != sizeof head) {
        if (error && size > 0)
            snprintf(error, static_cast<size_t>(size), "error:fread(%s) error(%d) - Read_X509_CertFile", path, errno);
        fclose(f);
        return nullptr;
    }
    rewind(f);
    X509* cert = memcmp(head, kPemBegin, 27) == 0 ? PEM_read_X509(f, nullptr, nullptr, nullptr) : d2i_X509_fp(f, nullptr);
    fclose(f);
    if (!cert && error && size > 0)
        GetSMIMEError(size, error);
    return cert;
}

int Verify_Cert(const char* path)
{
    ERR_clear_error();
    char error[1024];
    X509* cert = Read_X509_CertFile(path, sizeof error, error);
    if (!cert) {
        std::string text = std::string("Read_X509_CertFile(") + (path ? path : "") + ") error.";
        if (error[0])
            text += "\n" + std::string(error);
        certLog("Verify_Cert", text.substr(0, 1023));
        return -233;
    }
    X509_STORE* store = X509_STORE_new();
    if (!store) {
        stepFailed("X509_STORE_new()", cert, nullptr, nullptr);
        return -200;
    }
    X509_STORE_set_verify_cb(store, verifyCallback);
    const std::string cac = real(ZUG_CAC_DEF), dir = real(ZUG_DEFDIR);
    if (X509_STORE_load_file(store, cac.c_str()) != 1 || X509_STORE_load_path(store, dir.c_str()) != 1) {
        stepFailed("X509_STORE_load_locations()", cert, store, nullptr);
        return -200;
    }
    if (X509_STORE_set_default_paths(store) != 1) {
        stepFailed("X509_STORE_set_default_paths()", cert, store, nullptr);
        return -200;
    }
    if (!X509_STORE_add_lookup(store, X509_LOOKUP_file())) {
        stepFailed("X509_STORE_add_lookup()", cert, store, nullptr);
        return -200;
    }
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    if (!ctx) {
        stepFailed("X509_STORE_CTX_new()", cert, store, nullptr);
        return -200;
    }
    if (X509_STORE_CTX_init(ctx, store, cert, nullptr) != 1) {
        stepFailed("X509_STORE_CTX_init()", cert, store, ctx);
        return -200;
    }
    const int ok = X509_verify_cert(ctx);
    X509_free(cert);
    X509_STORE_free(store);
    X509_STORE_CTX_free(ctx);
    ERR_clear_error();
    if (ok != 1)
        return -234;
    const std::string inUse = dataDirOrDefault() + "zusmscmd.def";
    const int rc = Compare_File(path, inUse.c_str());
    return rc == 10 ? 0 : rc;
}

int Recovery_Cert(const char* link, const char* record)
{
    const char* fn = "Recovery_Cert";
    if (!link || !record)
        return -200;
    const std::string l = link;
    // The link lives beside the generations and names one of them by its
    // file name (as the installation ships it): a relative target is read in
    // the link's own folder, a full one (written by older versions, with or
    // without the root prefix) as it stands.
    const size_t linkSlash = l.rfind('/');
    if (linkSlash == std::string::npos) {
        certLog(fn, fmt("%s is not fullpath", link));
        return -200;
    }
    const std::string dir = l.substr(0, linkSlash);
    std::string pointsTo;   // the system path the link leads to, "" without one
    char target[1024] = {0};
    const ssize_t n = ::readlink(real(l).c_str(), target, sizeof target - 1);
    if (n >= 0) {
        target[n] = '\0';
        const std::string prefix = sp::platform::rootPrefix();
        std::string t = target;
        if (t[0] != '/')
            t = dir + "/" + t;
        else if (!prefix.empty() && prefix != "/" && t.compare(0, prefix.size(), prefix) == 0 && t[prefix.size()] == '/')
            t.erase(0, prefix.size());
        pointsTo = std::filesystem::path(t).lexically_normal().string();
    } else if (errno != ENOENT) {
        certLog(fn, fmt("readlink(%s) error(%d)", link, errno));
        return -200;
    }
    std::string wanted = kGen1;
    bool rewrite = true;
    struct stat st {};
    const std::string rr = real(record);
    if (::stat(rr.c_str(), &st) == 0 && st.st_size == 24) {
        FILE* f = fopen(rr.c_str(), "rb");
        if (!f) {
            certLog(fn, fmt("fopen(%s, rb) error(%d)", record, errno));
            return -200;
        }
        char buf[25] = {0};
        const size_t got = fread(buf, 1, 24, f);
        const int e = errno;
        fclose(f);
        if (got != 24) {
            certLog(fn, fmt("fread() error(%d)", e));
            return -200;
        }
        // Only the two generations are names the link may take.
        if (strcmp(buf, kGen1) == 0 || strcmp(buf, kGen2) == 0) {
            wanted = buf;
            rewrite = false;
        }
    }
    if (pointsTo == std::filesystem::path(dir + "/" + wanted).lexically_normal().string())
        return 11;
    ::unlink(real(l).c_str());
    // Relative, so that the link holds under any root and when the folder
    // is copied or mounted elsewhere.
    if (::symlink(wanted.c_str(), real(l).c_str()) != 0) {
        certLog(fn, fmt("symlink(%s,%s) error(%d)", wanted.c_str(), link, errno));
        return -200;
    }
    if (!rewrite)
        return 10;
    FILE* f = fopen(rr.c_str(), "wb");
    if (!f) {
        certLog(fn, fmt("fopen(%s, wb) error(%d)", record, errno));
        return -200;
    }
    char buf[24] = {0};
    memcpy(buf, wanted.c_str(), wanted.size());
    const bool ok = fwrite(buf, 1, sizeof buf, f) == sizeof buf;
    const int e = errno;
    if (fclose(f) != 0 || !ok) {
        certLog(fn, fmt("fwrite() error(%d)", e));
        return -200;
    }
    ::chmod(rr.c_str(), 0600);
    ZU_ChgFileOwner(record, nullptr);
    return 12;
}

int ZUG_InstallCert(const char* path)
{
    const char* fn = "ZUG_InstallCert";
    std::string data;
    if (!path || !readWhole(path, data) || data.empty())
        return -200;
    SemHold sem(108);
    if (!sem.held())
        return -200;
    const std::string dir = dataDirOrDefault();
    const std::string link = dir + "zusmscmd.def", record = dir + "ZUG_Cert.bin";
    // The generation in use is the one the link leads to (whether it names
    // it by a full or a relative path); without such a link, the one the
    // record names; else the first.
    std::string current;
    char target[1024] = {0};
    const ssize_t n = ::readlink(real(link).c_str(), target, sizeof target - 1);
    const char* name = n > 0 ? strrchr(target, '/') : nullptr;
    name = n > 0 ? (name ? name + 1 : target) : "";
    std::string rec;
    if (strcmp(name, kGen1) == 0 || strcmp(name, kGen2) == 0)
        current = name;
    else
        current = readWhole(record, rec) && rec.size() == 24 && strcmp(rec.c_str(), kGen2) == 0 ? kGen2 : kGen1;
    const char* next = current == kGen1 ? kGen2 : kGen1;
    if (replaceFile(dir + next, data, 0600) != 0) {
        certLog(fn, fmt("write(%s%s) error(%d)", dir.c_str(), next, errno));
        return -200;
    }
    std::string wanted(24, '\0');
    memcpy(&wanted[0], next, strlen(next));
    if (replaceFile(record, wanted, 0600) != 0) {
        certLog(fn, fmt("write(%s) error(%d)", record.c_str(), errno));
        return -200;
    }
    // The link is made anew from the record.
    ::unlink(real(link).c_str());
    return Recovery_Cert(link.c_str(), record.c_str()) == 10 ? 0 : -200;
}

int Remove_CertWKFile(const char* directory)
{
    std::string path;
    if (directory) {
        const size_t n = strlen(directory);
        if (n > 256)
            return static_cast<int>(n);
        path = fmt("%s%s", directory, "CertFile.wk");
    } else {
        char dir[512];
        if (ZU_GetDirectory(2, sizeof dir, dir) != 0)
            snprintf(dir, sizeof dir, "/var/tmp/zumra/");
        path = fmt("%s%s", dir, "CertFile.wk");
    }
    const std::string rp = real(path);
    if (::access(rp.c_str(), F_OK) != 0)
        return -1;
    return ::remove(rp.c_str()) == 0 ? 0 : -1;
}

} // extern "C"
