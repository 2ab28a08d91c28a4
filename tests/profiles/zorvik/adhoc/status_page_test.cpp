/*
 * Checks how a server's status page is fetched and turned into a list of halls. The first tests
 * parse literal strings and need no network. The fixture's tests fetch from a local TLS server:
 * SetUp makes the certificates, serve() puts the page and status code in a folder, and
 * with_server() runs a test body while a Python process answers from that folder. Failures inside
 * such a body come back as a nonzero result, so those tests compare with_server()'s return value
 * with 0.
 */
#include "profiles/zorvik/adhoc/status_page.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "tests/support/network_namespace.h"
#include "tests/support/temp_folder.h"

namespace zorvik::adhoc {
namespace {

// Keeps the order of the halls, so comparing the names also checks the sorting.
std::vector<std::string> names_of(const std::vector<HallInfo>& halls) {
    std::vector<std::string> names;
    for (const HallInfo& h : halls) names.push_back(h.name);
    return names;
}

// Served over TLS as well as parsed directly, and compared with a fetched body as a whole. The
// second group closes itself and lists no users.
const char* const page =
    "<?xml version=\"1.0\"?><status><group name=\"VXRAQ001\" usercount=\"2\"><user>Ann</user><user>Bo</user>"
    "</group><group name=\"OTHER\" usercount=\"1\"/></status>";

TEST(StatusPage, ReadsGroupsAndTheirUsers) {
    // The second argument selects by name prefix: VXRAQ keeps VXRAQ001 and drops OTHER, while the
    // empty prefix below keeps both.
    const std::vector<HallInfo> halls = parse_halls(page, "VXRAQ");
    ASSERT_EQ(halls.size(), 1u);
    EXPECT_EQ(halls[0].name, "VXRAQ001");
    EXPECT_EQ(halls[0].user_count, 2u);
    EXPECT_EQ(halls[0].users, (std::vector<std::string>{"Ann", "Bo"}));
    EXPECT_EQ(parse_halls(page, "").size(), 2u);

    const std::string sorted =
        "<group name=\"VXRAQ010\" usercount=\"x\"/><group name=\"VXRAQ002\"></group>"
        "<group name=\"VXRAQ001\" usercount=\" 7\"><user>A&amp;B</user>";
    // The input runs 010, 002, 001 and must come out ascending. A count of "x" or a missing one
    // reads as 0, and " 7" reads as 7 despite its leading space.
    const std::vector<HallInfo> three = parse_halls(sorted, "VXRAQ");
    EXPECT_EQ(names_of(three), (std::vector<std::string>{"VXRAQ001", "VXRAQ002", "VXRAQ010"}));
    EXPECT_EQ(three[0].user_count, 7u);
    EXPECT_EQ(three[0].users, (std::vector<std::string>{"A&amp;B"}));  // no group end: up to the body's end
    EXPECT_EQ(three[1].user_count, 0u);
    EXPECT_EQ(three[2].user_count, 0u);

    // Attributes: a longer name that ends the same matches when first;
    // values end at a quote inside the tag only.
    const std::string tag = "<group username=\"u\" name=\"n\">";
    // The range ends at the tag's closing bracket. The search meets name=" inside username="
    // first, which gives "u" rather than "n".
    EXPECT_EQ(xml_attribute(tag, 0, tag.size() - 1, "name"), "u");
    const std::string open = "<group name=\"abc>";
    EXPECT_EQ(xml_attribute(open, 0, open.size() - 1, "name"), "");
    // The range stops at 5, within the word group, so the attribute lies outside it and the result
    // is empty.
    EXPECT_EQ(xml_attribute(tag, 0, 5, "name"), "");
    EXPECT_TRUE(parse_halls("<group name=\"VXRAQ1\"", "").empty());  // tag never closes
}

TEST(StatusPage, AnEmptyServerNeverFetchesAndABadHostIsRefused) {
    const ServerHalls none = server_halls("", "VXRAQ");
    EXPECT_FALSE(none.ready);
    EXPECT_TRUE(none.server.empty());
    // Hosts holding a path, a query, a user part or a space, and the empty host, end in the same
    // message as a server that can't be reached.
    for (const char* host : {"evil.example/x?", "user@host", "a b", ""}) {
        EXPECT_EQ(fetch_status_page(host, {}).error, "the server has no status page that can be reached") << host;
    }
}

// The TLS server runs in a namespace of its own on port 443, with a CA made
// for this test.
class StatusPageServer : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here also keeps the test body from running, so machines without namespaces or the
        // tools report a skip rather than a failure.
        const std::string reason = vosk::testing::network_namespace_unavailable();
        if (!reason.empty()) GTEST_SKIP() << reason;
        if (!vosk::testing::run_command("command -v openssl && command -v python3")) GTEST_SKIP() << "needs openssl and python3";
        const std::string d = folder_.path().string();
        const std::string make =
            "cd '" + d + "' && mkdir www && "
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem "
            "-subj '/CN=Vosk Test CA' -days 2 && "
            "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out server.csr "
            "-subj /CN=localhost && printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\\n' > ext.cnf && "
            "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 "
            "-extfile ext.cnf";
        ASSERT_TRUE(vosk::testing::run_command(make));
    }

    // Needs the www folder that SetUp creates. The same two files can be rewritten while the
    // server runs, and a later fetch is expected to show the change.
    void serve(const std::string& body, int code) {
        vosk::testing::write_test_file(folder_.path() / "www" / "status.xml", body);
        vosk::testing::write_test_file(folder_.path() / "www" / "code", std::to_string(code));
    }

    // Runs the body in a namespace with the TLS server up on 127.0.0.1:443.
    int with_server(const std::function<int()>& body) {
        const std::string d = folder_.path().string();
        return vosk::testing::run_in_network_namespace([&]() -> int {
            // A proxy from the environment would take the requests away from the loopback server.
            for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
            const pid_t server = fork();
            if (server == 0) {
                const std::string script = std::string(VOSK_SOURCE_DIR) + "/tests/profiles/zorvik/adhoc/status_server.py";
                execlp("python3", "python3", script.c_str(), (d + "/server.pem").c_str(), (d + "/server.key").c_str(),
                       (d + "/www").c_str(), "443", static_cast<char*>(nullptr));
                // Reached only when python3 could not be started. Leaving by _exit keeps the
                // forked copy from running the test process's exit handlers.
                _exit(127);
            }
            // A plain TCP connect is enough to show that the port is listening; each try uses a
            // fresh socket, as no TLS is spoken here.
            const bool up = vosk::testing::eventually([] {
                const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_port = htons(443);
                a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
                close(s);
                return ok;
            });
            // 96 marks a server that never came up, so the caller's comparison with 0 fails
            // without the body having run.
            const int result = up ? body() : 96;
            // Done whatever the body returned; waitpid then reaps the killed child.
            kill(server, SIGKILL);
            waitpid(server, nullptr, 0);
            return result;
        });
    }

    std::string ca() const { return (folder_.path() / "ca.pem").string(); }

    vosk::testing::TempFolder folder_;
};

TEST_F(StatusPageServer, HallsComeFromTheServersPage) {
    serve(page, 200);
    const std::string ca_file = ca();
    EXPECT_EQ(with_server([&]() -> int {
        // server_halls() takes no options, so the test CA has to be set here before the first
        // call.
        status_page_options().ca_file = ca_file;
        ServerHalls halls;
        // The first call returns before an answer is there, so callers ask again until ready is
        // set.
        VOSK_CHILD_CHECK(!server_halls("localhost", "VXRAQ").ready);
        VOSK_CHILD_CHECK(vosk::testing::eventually([&] {
            halls = server_halls("localhost", "VXRAQ");
            return halls.ready;
        }));
        VOSK_CHILD_CHECK(halls.error.empty());
        VOSK_CHILD_CHECK(halls.server == "localhost");
        VOSK_CHILD_CHECK(halls.halls.size() == 1 && halls.halls[0].name == "VXRAQ001");
        VOSK_CHILD_CHECK((halls.halls[0].users == std::vector<std::string>{"Ann", "Bo"}));

        // Another server forgets the first one's answer.
        VOSK_CHILD_CHECK(vosk::testing::eventually([&] {
            // The wait ends once the answer names the new server, which may be before its page has
            // arrived; the next wait covers that.
            halls = server_halls("127.0.0.1", "VXRAQ");
            return halls.server == "127.0.0.1";
        }));
        VOSK_CHILD_CHECK(vosk::testing::eventually([&] {
            halls = server_halls("127.0.0.1", "VXRAQ");
            return halls.ready;
        }));
        VOSK_CHILD_CHECK(halls.error.empty() && halls.halls.size() == 1);
        return 0;
    }), 0);
}

TEST_F(StatusPageServer, ErrorsOfTheFetchAndCertificateChecks) {
    serve(page, 200);
    const std::string ca_file = ca();
    const auto www = folder_.path() / "www";
    EXPECT_EQ(with_server([&]() -> int {
        const StatusPageOptions trusted{ca_file};
        // The good page is still in place, so the status code alone causes this error.
        vosk::testing::write_test_file(www / "code", "404");
        VOSK_CHILD_CHECK(fetch_status_page("localhost", trusted).error == "the server answered 404");
        // Back to 200 first, or the 404 would hide the error for the empty page.
        vosk::testing::write_test_file(www / "code", "200");
        vosk::testing::write_test_file(www / "status.xml", "");
        VOSK_CHILD_CHECK(fetch_status_page("localhost", trusted).error == "the status page is empty");
        vosk::testing::write_test_file(www / "status.xml", page);
        const StatusPage good = fetch_status_page("localhost", trusted);
        VOSK_CHILD_CHECK(good.error.empty() && good.body == page);
        // Without the test CA the certificate is refused.
        VOSK_CHILD_CHECK(fetch_status_page("localhost", {}).error ==
                         "the server has no status page that can be reached");
        // A page larger than the cap is cut near 1 MiB.
        vosk::testing::write_test_file(www / "status.xml", std::string(3 * 1048576, 'x'));
        const StatusPage big = fetch_status_page("localhost", trusted);
        VOSK_CHILD_CHECK(big.error.empty());
        // Cutting is not an error. The size may pass the limit by up to 4096 bytes, so the cut
        // need not fall on the exact byte.
        VOSK_CHILD_CHECK(big.body.size() >= status_page_limit && big.body.size() <= status_page_limit + 4096);
        return 0;
    }), 0);
}

}  // namespace
}  // namespace zorvik::adhoc
