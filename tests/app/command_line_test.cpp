// The command line: what parses, and every refusal with its reason.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

CommandLine Parse(std::vector<std::string> words)
{
    words.insert(words.begin(), "installer");
    std::vector<const char*> argv;
    for (const std::string& word : words)
        argv.push_back(word.c_str());
    return ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

TEST(CommandLineTest, OptionsAndTheirValues)
{
    const CommandLine station = Parse({"--station", "--count=4", "--package-key", "语文-1", "--no-verify", "--eject"});
    EXPECT_TRUE(station.error.empty()) << station.error;
    EXPECT_TRUE(station.station);
    EXPECT_EQ(station.count, 4);
    EXPECT_EQ(station.packageKey, "语文-1");
    EXPECT_FALSE(station.verify);
    EXPECT_TRUE(station.eject);

    const CommandLine skin = Parse({"--render-skin=/tmp/x"});
    EXPECT_EQ(skin.renderSkinDir, "/tmp/x");
    // A value that looks like an option is still the value.
    EXPECT_EQ(Parse({"--package-key", "--demo"}).packageKey, "--demo");
}

TEST(CommandLineTest, RefusalsNameWhatIsWrong)
{
    const struct {
        std::vector<std::string> words;
        std::string reason;
    } cases[] = {
        {{"--bogus"}, "unknown option: --bogus"},
        {{"--package-key"}, "--package-key needs a value"},
        {{"--station", "--count"}, "--count needs a value"},
        {{"--station", "--count", "0"}, "--count needs a whole number from 1 up: 0"},
        {{"--station", "--count", "-3"}, "--count needs a whole number from 1 up: -3"},
        {{"--station", "--count", "4x"}, "--count needs a whole number from 1 up: 4x"},
        {{"--station", "--count", "1000001"}, "--count needs a whole number from 1 up: 1000001"},
        {{"--count", "2"}, "--count needs --station"},
        {{"--station", "--demo"}, "--station cannot be combined with --demo or --unattended"},
        {{"--station", "--unattended"}, "--station cannot be combined with --demo or --unattended"},
        {{"--countx=3"}, "unknown option: --countx=3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Parse(c.words).error, c.reason) << c.words.front();
}

// A proxy is a scheme, a host and an optional port: a path would be a Unix socket to libcurl.
TEST(CommandLineTest, OnlyAProxyIsTakenAsTheProxy)
{
    for (const char* taken : {"direct", "http://proxy:3128", "https://user:pa%40ss@proxy.example.org:8443/",
             "socks5h://10.0.0.1", "socks4a://[fe80::1]:1080", "socks5://u:p@[::1]"})
        EXPECT_TRUE(Parse({"--proxy", taken}).error.empty()) << taken;
    for (const char* refused : {"socks5h://localhost/run/user/1000/bus", "http://proxy:3128/path", "file:///etc/passwd",
             "unix:///tmp/s", "http://", "http://:3128", "http://proxy:0", "http://proxy:65536", "http://proxy:80x",
             "http://proxy?x", "http://pr oxy", "ftp://proxy", "http://[::1", "http://user@", "proxy:3128"})
        EXPECT_FALSE(Parse({"--proxy", refused}).error.empty()) << refused;
}

// The proxy crosses on standard input, never on the command line the elevated run is given.
TEST(CommandLineTest, TheProxyIsHandedOverOffTheCommandLine)
{
    const std::vector<const char*> argv{
        "installer", "--unattended", "--proxy", "http://u:secret@p:1", "--proxy=http://u:secret@p:2", "--eject"};
    EXPECT_EQ(ArgumentsWithoutSecrets(static_cast<int>(argv.size()), argv.data()),
        (std::vector<std::string>{"--unattended", "--eject"}));

    const CommandLine given = Parse({"--proxy", "http://u:secret@p:1"});
    EXPECT_EQ(HandOverText(given, "unused"), "proxy=http://u:secret@p:1\n");
    EXPECT_EQ(HandOverText(Parse({}), "socks5://d:1080"), "desktop-proxy=socks5://d:1080\n");

    const struct {
        std::string text;
        std::optional<std::string> proxy, desktop;
        bool refused;
    } cases[] = {
        {"proxy=http://u:secret@p:1\n", "http://u:secret@p:1", std::nullopt, false},
        {"desktop-proxy=direct\n\n", std::nullopt, "direct", false},
        {"", std::nullopt, std::nullopt, false},
        {"desktop-proxy=socks5h://localhost/tmp/socket\n", std::nullopt, std::nullopt, true},
        {"XAUTHORITY=/root/.Xauthority\n", std::nullopt, std::nullopt, true},
    };
    for (const auto& c : cases) {
        CommandLine line = Parse({kSettingsOnStdinOption});
        std::istringstream in(c.text);
        EXPECT_EQ(!ReadHandOver(in, line).empty(), c.refused) << c.text;
        EXPECT_EQ(line.proxy, c.proxy) << c.text;
        EXPECT_EQ(line.desktopProxy, c.desktop) << c.text;
    }
}

} // namespace
