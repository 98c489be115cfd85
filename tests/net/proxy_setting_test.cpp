// The program-wide proxy setting: every request goes exactly as it says, through a logging
// proxy on loopback, and libproxy's answers as values of --proxy.
#include "net/http_request.h"
#include "net/package_address.h"
#include "net/proxy_setting.h"
#include "net_test_support.h"

#include <gtest/gtest.h>

namespace {

TEST(ProxyValueTest, TheFirstProxyLibcurlCanUseOrDirect)
{
    using Answers = std::vector<std::string>;
    const std::vector<std::pair<Answers, std::string>> cases{{{"http://proxy:3128", "direct://"}, "http://proxy:3128"},
        {{"direct://"}, "direct"}, {{}, "direct"}, {{"socks://s:1080"}, "socks5://s:1080"},
        {{"socks4://s:1080"}, "socks4://s:1080"}, {{"https://p:443"}, "https://p:443"},
        {{"wpad://", "ftp://p:21", "http://p:8080"}, "http://p:8080"}, {{"http://"}, "direct"},
        {{"direct://", "http://p:8080"}, "direct"}};
    for (const auto& [answers, value] : cases)
        EXPECT_EQ(net::ProxyValueFromAnswers(answers), value) << (answers.empty() ? "" : answers.front());
}

class ProxySettingTest : public testing::Test {
protected:
    ProxySettingTest()
        : m_proxy({"/usr/bin/python3", SupportScript("logging_proxy.py"), "--log", m_log.string(), "--map",
              "package.test=127.0.0.1"})
    {
    }
    ~ProxySettingTest() override { net::g_proxy.reset(); }

    std::string ProxyUrl() const { return "http://127.0.0.1:" + m_proxy.ReadyValue(); }
    std::string Log() const { return ReadWholeFile(m_log); }

    TempDir m_dir;
    const std::filesystem::path m_log = m_dir.Path() / "proxy.log";
    const TestHttpServer m_server;
    ScriptServer m_proxy;
};

TEST_F(ProxySettingTest, RequestsGoExactlyAsTheSettingSaysWhateverTheEnvironmentSays)
{
    const std::string url = m_server.Url("/file/1000");
    const ScopedEnv viaEnvironment("http_proxy", ProxyUrl());
    const ScopedEnv notForLoopback("no_proxy", std::nullopt);
    // Unset, libcurl reads the environment.
    EXPECT_EQ(GetRemoteFileSize(url), 1000);
    EXPECT_EQ(Log(), "HEAD " + url + " HTTP/1.1\n");

    // Direct: the environment's proxy is not used.
    net::g_proxy = "direct";
    EXPECT_EQ(GetRemoteFileSize(url), 1000);
    EXPECT_EQ(Log(), "HEAD " + url + " HTTP/1.1\n");

    // A proxy: every request goes through it, no_proxy and the environment's proxy aside.
    const ScopedEnv deadProxy("http_proxy", "http://127.0.0.1:9");
    const ScopedEnv exempt("no_proxy", "127.0.0.1");
    net::g_proxy = ProxyUrl();
    EXPECT_EQ(GetRemoteFileSize(url), 1000);
    probeAddress = m_server.Address();
    EXPECT_EQ(ProbeServer(), 0);
    EXPECT_EQ(Log(),
        "HEAD " + url + " HTTP/1.1\nHEAD " + url + " HTTP/1.1\nGET http://" + m_server.Address() + "/ HTTP/1.1\n");
}

TEST_F(ProxySettingTest, TlsIsVerifiedThroughTheProxyAndAFailingProxyIsNamed)
{
    // A server only the proxy can find: its name resolves nowhere else.
    const TestHttpServer hidden(TestHttpServer::Mode::Serve, TestHttpServer::Tls{m_dir.Path() / "tls", "package.test"});
    const std::string port = hidden.Address().substr(hidden.Address().find(':') + 1);
    const std::string url = "https://package.test:" + port + "/file/2000";
    net::g_proxy = ProxyUrl();
    {
        const ScopedEnv trust("INSTALLER_CA_BUNDLE", hidden.CaFile());
        EXPECT_EQ(GetRemoteFileSize(url), 2000);
        EXPECT_EQ(Log(), "CONNECT package.test:" + port + " HTTP/1.1\n");
    }
    {
        const ScopedEnv noTrust("INSTALLER_CA_BUNDLE", std::nullopt);
        testing::internal::CaptureStderr();
        EXPECT_EQ(GetRemoteFileSize(url), -1);
        testing::internal::GetCapturedStderr();
    }
    net::g_proxy = "http://teacher:secret@127.0.0.1:9";
    testing::internal::CaptureStderr();
    EXPECT_EQ(GetRemoteFileSize(url), -1);
    const std::string line = testing::internal::GetCapturedStderr();
    EXPECT_NE(line.find(" through proxy http://127.0.0.1:9\n"), std::string::npos) << line;
    EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

} // namespace
