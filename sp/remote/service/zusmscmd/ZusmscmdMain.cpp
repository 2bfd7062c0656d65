// zusmscmd IN OUT: envelopes the file IN for the support centre as S/MIME
// (CMS enveloped data, AES-256-CBC) and writes to OUT what the mail
// transport sends as it is: MIME header fields, an empty line and the
// base64 body. The centre certificate (PEM or DER) is the file named by
// the link "zusmscmd.def" of the data directory. When the mail
// settings name a signer certificate and key, the content is signed first
// (the key file must be this user's and readable by nobody else).
//
// Exit status: 0 done; 2 usage; 3 IN unreadable; 4 centre certificate
// unreadable; 5 signer settings, certificate or key not usable; 6 the CMS
// step failed; 7 OUT cannot be written.

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

#include "platform/Help.h"
#include "platform/RootPath.h"
#include "remote/service/ZuCenterMail.h"
#include "remote/service/ZuInternal.h"

namespace {

enum Exit { kDone = 0, kUsage = 2, kInput = 3, kCentre = 4, kSigner = 5, kCms = 6, kOutput = 7 };

template <class T, void (*F)(T*)>
struct Deleter {
    void operator()(T* p) const { F(p); }
};
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CmsPtr = std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo, CMS_ContentInfo_free>>;

int fail(int status, const std::string& what)
{
    fprintf(stderr, "zusmscmd: %s\n", what.c_str());
    ERR_print_errors_fp(stderr);
    return status;
}

// A certificate in PEM or DER.
X509* readCert(const std::string& realPath)
{
    BioPtr b(BIO_new_file(realPath.c_str(), "rb"));
    if (!b)
        return nullptr;
    X509* x = PEM_read_bio_X509(b.get(), nullptr, nullptr, nullptr);
    if (x)
        return x;
    ERR_clear_error();
    BIO_reset(b.get());
    return d2i_X509_bio(b.get(), nullptr);
}

// The signer's key: a regular file of this user that nobody else may read.
EVP_PKEY* readKey(const std::string& realPath, std::string& why)
{
    const int fd = ::open(realPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()
        || (st.st_mode & 077) != 0) {
        if (fd >= 0)
            ::close(fd);
        why = "is not an owner-only file of this user";
        return nullptr;
    }
    BioPtr b(BIO_new_fd(fd, BIO_CLOSE));
    EVP_PKEY* k = b ? PEM_read_bio_PrivateKey(b.get(), nullptr, nullptr, nullptr) : nullptr;
    if (!k)
        why = "holds no private key in PEM";
    return k;
}

} // namespace

int main(int argc, char** argv)
{
    if (sp::platform::helpAsked(argc, argv)) {
        return sp::platform::printHelp(
            "Usage: zusmscmd IN OUT\n"
            "Envelopes the file IN for the support centre as S/MIME (signed first when the mail\n"
            "settings name a signer) and writes the mail body to OUT. Exit status 0 done, 2 usage,\n"
            "3 IN unreadable, 4 centre certificate, 5 signer, 6 CMS step, 7 OUT not written.\n");
    }
    if (argc != 3)
        return fail(kUsage, "usage: zusmscmd IN OUT");
    const std::string in = sp::platform::rootPath(argv[1]);
    const std::string out = sp::platform::rootPath(argv[2]);

    BioPtr input(BIO_new_file(in.c_str(), "rb"));
    if (!input)
        return fail(kInput, std::string(argv[1]) + ": " + strerror(errno));

    std::string centrePath;
    if (sp::remote::zu::settingsFilePath(nullptr, "zusmscmd.def", centrePath) != 0)
        return fail(kCentre, "the data directory is not known");
    X509Ptr centre(readCert(sp::platform::rootPath(centrePath)));
    if (!centre)
        return fail(kCentre, centrePath + ": no certificate in PEM or DER");

    char signerCert[ZU_SIGNER_PATH], signerKey[ZU_SIGNER_PATH];
    if (ZU_GetSmimeSigner(signerCert, signerKey, nullptr) != 0)
        return fail(kSigner, "the signer settings of zusmail.dft are not valid");

    // The content to envelope: the file, or the signed MIME entity of it.
    BioPtr content;
    if (signerCert[0]) {
        X509Ptr cert(readCert(sp::platform::rootPath(signerCert)));
        if (!cert)
            return fail(kSigner, std::string(signerCert) + ": no certificate in PEM or DER");
        std::string why;
        KeyPtr key(readKey(sp::platform::rootPath(signerKey), why));
        if (!key)
            return fail(kSigner, std::string(signerKey) + " " + why);
        CmsPtr signedData(CMS_sign(cert.get(), key.get(), nullptr, input.get(), CMS_BINARY | CMS_STREAM));
        content.reset(BIO_new(BIO_s_mem()));
        if (!signedData || !content || !SMIME_write_CMS(content.get(), signedData.get(), input.get(),
                                                        CMS_BINARY | CMS_STREAM))
            return fail(kCms, "signing failed");
    } else {
        content = std::move(input);
    }

    STACK_OF(X509)* recipients = sk_X509_new_null();
    if (!recipients || !sk_X509_push(recipients, centre.get())) {
        sk_X509_free(recipients);
        return fail(kCms, "out of memory");
    }
    CmsPtr enveloped(CMS_encrypt(recipients, content.get(), EVP_aes_256_cbc(), CMS_BINARY));
    sk_X509_free(recipients);
    if (!enveloped)
        return fail(kCms, "enveloping failed");

    // Owner-only: the message carries customer data.
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 || ::fchmod(fd, 0600) != 0) {
        if (fd >= 0)
            ::close(fd);
        return fail(kOutput, std::string(argv[2]) + ": " + strerror(errno));
    }
    BioPtr output(BIO_new_fd(fd, BIO_CLOSE));
    if (!output || !SMIME_write_CMS(output.get(), enveloped.get(), nullptr, CMS_BINARY)
        || BIO_flush(output.get()) != 1 || ::fsync(fd) != 0) {
        output.reset();
        ::unlink(out.c_str());
        return fail(kOutput, std::string(argv[2]) + ": write failed");
    }
    return kDone;
}
