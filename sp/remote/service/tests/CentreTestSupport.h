/*
 * Receives mail, takes it apart and decrypts it, so that a test can compare what arrived with what
 * was sent. A connection goes to Inbox::serve, which appends the raw message to mails under the
 * mutex; header() and attachment() then cut single values out of that text. installCentre() has to
 * run before an encrypted mail is made, because it puts the certificate of centre() in place, and
 * open() on that same object holds the matching private key.
 */
#pragma once
// The support centre's side of the centre mail in tests: a loopback SMTP
// inbox, the parts of a received mail, and the centre's S/MIME key with
// zusmscmd of this build installed in a root.

#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <ctype.h>
#include <sys/stat.h>

#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "MailTestSupport.h"
#include "testsupport/TempRoot.h"
#include "testsupport/TestRoot.h"

namespace sp::remote::zu::centretest {

using mailtest::Conn;

inline bool startsWith(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

// An SMTP server that accepts every mail (or refuses the recipient) and
// keeps what it received.
struct Inbox {
    // Guards mails and connections. refuseRecipient is read without it and so has to be set before
    // the first connection is served.
    std::mutex mu;
    std::vector<std::string> mails;
    bool refuseRecipient = false;
    size_t connections = 0;
    void serve(Conn& c)
    {
        {
            std::lock_guard<std::mutex> g(mu);
            ++connections;
        }
        c.send("220 loopback ESMTP\r\n");
        for (;;) {
            std::string l = c.readLine(20000);
            // An empty line ends the session without a reply.
            if (l.empty())
                return;
            if (startsWith(l, "DATA")) {
                c.send("354 go\r\n");
                std::string data = c.readData();
                {
                    // The lock covers the append alone, not the reads and sends around it, so a
                    // slow client does not block others. The 250 follows the append: a client that
                    // has seen it finds its mail in the list.
                    std::lock_guard<std::mutex> g(mu);
                    mails.push_back(data);
                }
                c.send("250 stored\r\n");
            } else if (startsWith(l, "RCPT") && refuseRecipient) {
                c.send("550 no such user\r\n");
            } else if (startsWith(l, "QUIT")) {
                c.send("221 bye\r\n");
                return;
            } else {
                c.send("250 ok\r\n");
            }
        }
    }
};

// The search stops at the blank line before the body. For "Subject: Hi\r" (12 characters, name 7)
// it returns substr(9, 2), "Hi", without the carriage return. The name is matched with its case,
// and a folded header yields its first line alone.
inline std::string header(const std::string& mail, const std::string& name)
{
    std::istringstream in(mail);
    for (std::string l; std::getline(in, l) && l != "\r";)
        if (startsWith(l, (name + ": ").c_str()))
            return l.substr(name.size() + 2, l.size() - name.size() - 3);
    return {};
}

inline std::vector<uint8_t> base64(const std::string& text)
{
    std::string clean;
    // EVP_DecodeBlock needs whole groups of four characters, so line breaks and other foreign
    // characters are dropped first.
    for (char c : text)
        if (isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=')
            clean += c;
    std::vector<uint8_t> out(clean.size() * 3 / 4 + 3);
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(clean.data()),
                                  static_cast<int>(clean.size()));
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    // The decoder counts padding as zero bytes: "QQ==" gives 3 bytes, and popping one per '='
    // leaves the single byte 'A'.
    while (!clean.empty() && clean.back() == '=') {
        clean.pop_back();
        out.pop_back();
    }
    return out;
}

// The attachment of a plain (not partial) mail: the base64 part after the
// attachment's Content-Disposition.
inline std::vector<uint8_t> attachment(const std::string& mail)
{
    size_t at = mail.find("Content-Disposition: attachment");
    if (at == std::string::npos)
        return {};
    at = mail.find("\r\n\r\n", at);
    // The part ends before the next boundary line; without one, the rest of the mail is taken.
    const size_t end = mail.find("\r\n--", at + 4);
    return base64(mail.substr(at + 4, end == std::string::npos ? std::string::npos : end - at - 4));
}

// A self-signed certificate with its private key. The object owns both and frees them in its
// destructor.
struct CentreKey {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    CentreKey()
    {
        key = EVP_RSA_gen(2048);
        cert = X509_new();
        // X.509 counts versions from zero, so 2 means version 3.
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 7);
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
        X509_set_pubkey(cert, key);
        X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("Test Centre"), -1, -1, 0);
        X509_set_issuer_name(cert, X509_get_subject_name(cert));
        // Signing comes last because the signature covers the fields set above.
        X509_sign(cert, key, EVP_sha256());
    }
    ~CentreKey()
    {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
    std::string pem() const
    {
        BIO* b = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(b, cert);
        char* p = nullptr;
        // The bytes still belong to the BIO, so they are copied before it is freed.
        const long n = BIO_get_mem_data(b, &p);
        std::string s(p, static_cast<size_t>(n));
        BIO_free(b);
        return s;
    }
    std::string der() const
    {
        unsigned char* p = nullptr;
        // With a null pointer i2d_X509 allocates the buffer itself, which OPENSSL_free then
        // releases.
        const int n = i2d_X509(cert, &p);
        std::string s(reinterpret_cast<char*>(p), static_cast<size_t>(n));
        OPENSSL_free(p);
        return s;
    }
    std::string keyPem() const
    {
        BIO* b = BIO_new(BIO_s_mem());
        PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr);
        char* p = nullptr;
        const long n = BIO_get_mem_data(b, &p);
        std::string s(p, static_cast<size_t>(n));
        BIO_free(b);
        return s;
    }
    // Opens an S/MIME message (whole mail); empty when it does not decrypt.
    std::string open(const std::string& mail) const
    {
        BIO* in = BIO_new_mem_buf(mail.data(), static_cast<int>(mail.size()));
        CMS_ContentInfo* cms = SMIME_read_CMS(in, nullptr);
        BIO* out = BIO_new(BIO_s_mem());
        std::string s;
        // CMS_BINARY keeps line ends as they are, so the result can be compared byte for byte.
        if (cms && CMS_decrypt(cms, key, cert, nullptr, out, CMS_BINARY) == 1) {
            char* p = nullptr;
            const long n = BIO_get_mem_data(out, &p);
            s.assign(p, static_cast<size_t>(n));
        }
        CMS_ContentInfo_free(cms);
        BIO_free(in);
        BIO_free(out);
        return s;
    }
};

inline const CentreKey& centre()
{
    // One key per process: an installed certificate and a later open() belong together.
    static CentreKey k;
    return k;
}

// zusmscmd of this build installed in the root, with the test centre's
// certificate behind the link zusmscmd.def.
inline void installCentre(const sp::test::TempRoot& root, bool der = false)
{
    std::string cmd;
    // Each word is put in single quotes for the shell, so no word may contain one itself.
    for (const auto& a : sp::test::programCommand(sp::test::binaryDir() + "/sp/remote/service/zusmscmd"))
        cmd += " '" + a + "'";
    // Written in the link's place, never through it (a root laid out as
    // scripts/spenv does links the build's program there).
    std::filesystem::remove(root.path("/opt/QZKPrlib/bin/zusmscmd"));
    // exec replaces the shell, so the caller gets the program's own exit status.
    root.writeFile("/opt/QZKPrlib/bin/zusmscmd", "#!/bin/sh\nexec" + cmd + " \"$@\"\n");
    ::chmod(root.path("/opt/QZKPrlib/bin/zusmscmd").c_str(), 0755);
    root.writeFile("/opt/QZKPrlib/etc/zusmscmd1.def", der ? centre().der() : centre().pem());
    // create_symlink fails on an existing name, hence the removal. The relative target keeps the
    // link inside the root.
    std::filesystem::remove(root.path("/opt/QZKPrlib/etc/zusmscmd.def"));
    std::filesystem::create_symlink("zusmscmd1.def", root.path("/opt/QZKPrlib/etc/zusmscmd.def"));
}

} // namespace sp::remote::zu::centretest
