// Certificate verification against authorities made by the test, the link
// to the certificate generation in force, and the work file.

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "GatewayTestSupport.h"
#include "remote/gateway/ZugWebGui.h"

using namespace sp::remote::zug::test;
namespace fs = std::filesystem;

namespace {

// Throwaway authorities and certificates are made once for the suite with the openssl command, and
// each test then gets a fresh root in which one of the authorities is installed and leaf2 is the
// certificate in use. Two generation files, zusmscmd1.def and zusmscmd2.def, stand behind the link
// zusmscmd.def, and the record ZUG_Cert.bin names the one in force. The tests check the verdict on
// a new certificate, how link and record are brought back into agreement, and how an installation
// moves both to the other generation.
const std::string kEtc = "/opt/QZKPrlib/etc/";

class CertTest : public sp::test::RootedTest {
protected:
    // Two authorities, certificates of each and a self-signed one, made once.
    static void SetUpTestSuite()
    {
        // mkdtemp writes the final name into this array, so it cannot be a string literal.
        char dir[] = "/tmp/zugcertXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        // Has to be set before the first sh(), which changes into this directory.
        ca_ = dir;
        ASSERT_EQ(sh("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key "
                     "-out ca.pem -subj /CN=TrustedCA -days 30"), 0);
        ASSERT_EQ(sh("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout other.key "
                     "-out other.pem -subj /CN=OtherCA -days 30"), 0);
        // Both leaves come from the authority that SetUp installs; "stranger" below comes from the
        // one that is never installed.
        for (const char* leaf : {"leaf", "leaf2"})
            ASSERT_EQ(issue(leaf, "ca"), 0);
        ASSERT_EQ(issue("stranger", "other"), 0);
        ASSERT_EQ(sh("openssl x509 -in leaf.pem -outform DER -out leaf.der"), 0);
    }
    static void TearDownTestSuite() { fs::remove_all(ca_); }
    void SetUp() override
    {
        installGatewayData(root_);
        // Only ca.pem becomes a known authority, which is why certificates of the other one must
        // fail.
        fs::copy_file(ca_ + "/ca.pem", root_.path("/opt/zumra/zumra_def/deffile/def/ZUG_CAC.def"),
                      fs::copy_options::overwrite_existing);
        // The certificate in use is leaf2.
        fs::copy_file(ca_ + "/leaf2.pem", root_.path(kEtc + "zusmscmd2.def"), fs::copy_options::overwrite_existing);
        link(kEtc + "zusmscmd2.def");
    }
    // Runs the command inside the suite's directory. The parentheses make the redirection cover a
    // whole chain of commands, and the result is the status of system(), 0 on success.
    static int sh(const std::string& cmd) { return system(("cd " + ca_ + " && (" + cmd + ") >/dev/null 2>&1").c_str()); }
    // Makes a key and a request, then has the authority sign it; the second step is skipped if the
    // first fails. It leaves name.key, name.csr and name.pem, and the authority's own .pem and
    // .key must exist already.
    static int issue(const std::string& name, const std::string& ca)
    {
        return sh("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + name +
                  ".key -out " + name + ".csr -subj /CN=" + name + " && openssl x509 -req -in " + name + ".csr -CA " +
                  ca + ".pem -CAkey " + ca + ".key -CAcreateserial -out " + name + ".pem -days 30");
    }
    void link(const std::string& target)
    {
        // The old link goes first because create_symlink fails if the name is taken. The target is
        // written as a full path below the root, unlike the relative names the code under test
        // makes.
        fs::remove(root_.path(kEtc + "zusmscmd.def"));
        fs::create_symlink(root_.path(target), root_.path(kEtc + "zusmscmd.def"));
    }
    std::string linkTarget()
    {
        std::error_code ec;
        const fs::path t = fs::read_symlink(root_.path(kEtc + "zusmscmd.def"), ec);
        // A missing link gives an empty text instead of an exception, so the comparison simply
        // fails.
        return ec ? "" : t.string();
    }
    std::string put(const std::string& name, const std::string& content)
    {
        root_.writeFile("/var/tmp/up/" + name, content);
        // Returns the installed path and not the one below the root, since that is the form the
        // functions under test are given.
        return "/var/tmp/up/" + name;
    }
    std::string file(const std::string& name)
    {
        // Opened as binary so that the DER form arrives byte for byte.
        std::ifstream in(ca_ + "/" + name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static std::string ca_;
};
std::string CertTest::ca_;

TEST_F(CertTest, VerifiesNewCertificatesAgainstTheAuthorities)
{
    const std::string pem = file("leaf.pem");
    struct Case {
        const char* what;
        std::string content;
        // 0 is a good new certificate, 11 the one already in use, -234 one that no installed
        // authority vouches for, and -233 one that cannot be read at all.
        int rc;
    } cases[] = {
        {"signed by the authority, not in use", pem, 0},
        {"the same in DER form", file("leaf.der"), 0},
        {"the certificate in use", file("leaf2.pem"), 11},
        {"signed by another authority", file("stranger.pem"), -234},
        {"self-signed, not an authority of ours", file("other.pem"), -234},
        {"PEM after blank lines is read as DER", "\n\n" + pem, -233},
        {"shorter than 28 bytes", pem.substr(0, 27), -233},
        {"no certificate", std::string(400, 'x'), -233},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Verify_Cert(put("c.pem", c.content).c_str()), c.rc) << c.what;
    // A file that does not exist gives the same result as an unreadable one; the log checked below
    // tells them apart.
    EXPECT_EQ(Verify_Cert("/var/tmp/up/none.pem"), -233);
    // The library's reasons are logged.
    EXPECT_FALSE(logWith("unable to get local issuer certificate").empty());
    EXPECT_FALSE(logWith("Read_X509_CertFile(/var/tmp/up/none.pem) error.\n"
                         "error:fopen(/var/tmp/up/none.pem) error(2) - Read_X509_CertFile")
                     .empty());
}

TEST_F(CertTest, RecoveryMakesTheLinkFollowTheRecord)
{
    const std::string l = kEtc + "zusmscmd.def", r = kEtc + "ZUG_Cert.bin";
    // An empty text stands for no record and removes the file, so a row never inherits the record
    // of the row before.
    auto record = [&](const std::string& content) {
        if (content.empty())
            fs::remove(root_.path(r));
        else
            root_.writeFile(r, content);
    };
    // A record is the file name filled up with zero bytes to 24: "zusmscmd2.def" has 13 characters
    // and gets 11 of them. The name must not be longer than 24, or the subtraction wraps round.
    auto rec24 = [](const std::string& name) { return name + std::string(24 - name.size(), '\0'); };
    struct Case {
        const char* what;
        const char* linkTo;    // null: no link
        std::string record;    // empty: none
        // 11 means nothing had to be done, 10 that the link was made again from a valid record,
        // and 12 that the record was unusable, in which case both link and record are set to
        // generation 1 even if the link named generation 2.
        int rc;
        const char* after;     // generation the link names afterwards
        bool rewritten;
    } cases[] = {
        {"link and record agree", "zusmscmd2.def", rec24("zusmscmd2.def"), 11, "zusmscmd2.def", false},
        {"no record", "zusmscmd2.def", "", 12, "zusmscmd1.def", true},
        {"no link", nullptr, rec24("zusmscmd2.def"), 10, "zusmscmd2.def", false},
        {"the link follows the record", "zusmscmd1.def", rec24("zusmscmd2.def"), 10, "zusmscmd2.def", false},
        {"a record of 23 bytes", "zusmscmd2.def", rec24("zusmscmd2.def").substr(0, 23), 12, "zusmscmd1.def", true},
        {"a record of 25 bytes", "zusmscmd2.def", rec24("zusmscmd2.def") + "x", 12, "zusmscmd1.def", true},
        {"a record naming another file", "zusmscmd2.def", rec24("../../../etc/shadow"), 12, "zusmscmd1.def", true},
        {"a record naming another name", "zusmscmd2.def", rec24("ZUG_Cnt.def"), 12, "zusmscmd1.def", true},
    };
    for (const Case& c : cases) {
        if (c.linkTo)
            link(kEtc + c.linkTo);
        else
            fs::remove(root_.path(l));
        // Link and record are both set before each call, so the rows do not depend on their order.
        record(c.record);
        EXPECT_EQ(Recovery_Cert(l.c_str(), r.c_str()), c.rc) << c.what;
        // Made again relative, in the link's own folder.
        EXPECT_EQ(linkTarget(), c.rc == 11 ? root_.path(kEtc + c.after) : std::string(c.after)) << c.what;
        if (c.rewritten) {
            EXPECT_EQ(root_.readFile(r), rec24("zusmscmd1.def")) << c.what;
            struct stat st {};
            ::stat(root_.path(r).c_str(), &st);
            // A record written by the recovery is readable and writable by its owner only.
            EXPECT_EQ(st.st_mode & 0777, 0600u) << c.what;
        }
    }
    // The link as the installation ships it (a relative name) agreeing with
    // the record is left as it is; one naming the other generation follows
    // the record.
    struct Shipped {
        const char* linkTo;
        int rc;
    } shipped[] = {{"zusmscmd1.def", 11}, {"./zusmscmd1.def", 11}, {"zusmscmd2.def", 10}, {"../etc/zusmscmd1.def", 11}};
    // The last row above left a record naming zusmscmd1.def, and this loop relies on it. Spellings
    // such as "./zusmscmd1.def" and "../etc/zusmscmd1.def" lead to the same file and count as
    // agreeing.
    for (const Shipped& c : shipped) {
        fs::remove(root_.path(l));
        fs::create_symlink(c.linkTo, root_.path(l));
        EXPECT_EQ(Recovery_Cert(l.c_str(), r.c_str()), c.rc) << c.linkTo;
        EXPECT_EQ(linkTarget(), c.rc == 11 ? std::string(c.linkTo) : "zusmscmd1.def") << c.linkTo;
        // Reads through the link, so it also shows that the link leads to a real file and not just
        // that its text is right.
        EXPECT_EQ(root_.readFile(kEtc + "zusmscmd.def"), root_.readFile(kEtc + "zusmscmd1.def")) << c.linkTo;
    }
    // A link path that names no folder.
    EXPECT_EQ(Recovery_Cert("zusmscmd.def", r.c_str()), -200);
    EXPECT_FALSE(logWith("zusmscmd.def is not fullpath").empty());
}

// A verified certificate goes to the generation not in force; the record
// and the link then name it, so the generations alternate and the one in
// use is never overwritten.
TEST_F(CertTest, InstallAlternatesTheGenerations)
{
    // The link in use names its generation by a relative path and no
    // record says which it is: the link decides.
    const std::string record = kEtc + "ZUG_Cert.bin";
    // The link names generation 2, so the first certificate has to go to generation 1; from then
    // on the steps alternate.
    fs::remove(root_.path(kEtc + "zusmscmd.def"));
    fs::create_symlink("zusmscmd2.def", root_.path(kEtc + "zusmscmd.def"));
    struct Step {
        const char* source;
        const char* generation;
    } steps[] = {{"leaf.pem", "zusmscmd1.def"}, {"leaf2.pem", "zusmscmd2.def"}, {"leaf.der", "zusmscmd1.def"}};
    for (const Step& s : steps) {
        const std::string in = put("CertFile.wk", file(s.source));
        // Keeps the content of the generation now in force, that is, the one this step does not
        // write, for the comparison at its end.
        const std::string before = root_.readFile(kEtc + (std::string(s.generation) == "zusmscmd1.def"
                                                               ? "zusmscmd2.def" : "zusmscmd1.def"));
        ASSERT_EQ(ZUG_InstallCert(in.c_str()), 0) << s.source;
        EXPECT_EQ(linkTarget(), s.generation) << s.source;
        // The file is stored as it came, so a certificate in DER form stays in DER form.
        EXPECT_EQ(root_.readFile(kEtc + s.generation), file(s.source)) << s.source;
        const std::string rec = root_.readFile(record);
        ASSERT_EQ(rec.size(), 24u);
        // The comparison stops at the first zero byte, so the padding checked by the size above
        // does not disturb it.
        EXPECT_STREQ(rec.c_str(), s.generation);
        // The input file is verified again after the installation; 11 shows that the link now
        // leads to this certificate.
        EXPECT_EQ(Verify_Cert(in.c_str()), 11) << "now the one in use";
        struct stat st {};
        ASSERT_EQ(::stat(root_.path(kEtc + s.generation).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ASSERT_EQ(::stat(root_.path(record).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // The generation that was in force is left as it was.
        EXPECT_EQ(root_.readFile(kEtc + (std::string(s.generation) == "zusmscmd1.def" ? "zusmscmd2.def"
                                                                                          : "zusmscmd1.def")),
                  before);
    }
    // Nothing to install: nothing changes.
    EXPECT_EQ(ZUG_InstallCert("/var/tmp/up/none.pem"), -200);
    EXPECT_EQ(ZUG_InstallCert(put("empty.pem", "").c_str()), -200);
    // The third step ended on generation 1, and neither the missing nor the empty file may have
    // moved the link.
    EXPECT_EQ(linkTarget(), "zusmscmd1.def");
}

// Nothing to remove gives -1 and a removal gives 0. Null is accepted in place of a folder and also
// gives 0 with the work file in /var/tmp/.
TEST_F(CertTest, WorkFileRemoval)
{
    EXPECT_EQ(Remove_CertWKFile("/var/tmp/"), -1);
    root_.writeFile("/var/tmp/CertFile.wk", "x");
    EXPECT_EQ(Remove_CertWKFile("/var/tmp/"), 0);
    EXPECT_FALSE(root_.exists("/var/tmp/CertFile.wk"));
    root_.writeFile("/var/tmp/CertFile.wk", "x");
    EXPECT_EQ(Remove_CertWKFile(nullptr), 0);
    // The folder has 302 characters with its slashes, and this length itself comes back as the
    // result, so a positive value means that the path was too long.
    const std::string longDir = "/" + std::string(300, 'd') + "/";
    EXPECT_EQ(Remove_CertWKFile(longDir.c_str()), static_cast<int>(longDir.size()));
}

} // namespace
