// The whole program, run unattended as its own process: folders standing in for the stick and
// the hard disk through a volume map, the package on a loopback server.
#include "lying_stick_mount.h"
#include "platform/root_only_file.h"
#include "program_run.h"
#include "scratch_mount.h"
#include "script_server.h"
#include "temp_folder.h"
#include "zip_tools.h"

#include <QImage>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fstream>
#include <functional>
#include <thread>

#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

namespace fs = std::filesystem;

const std::string kKey = "DEMO-7-2026";
const std::string kArchive = "demo.zip";

struct ServerOptions {
    std::optional<std::string> headLength = std::nullopt;
    int rate = 0;
    bool withPackage = true;
    std::optional<fs::path> requestLog = std::nullopt;
    std::optional<fs::path> tlsDir = std::nullopt; // serves HTTPS, its CA in tlsDir/ca.pem
    std::string tlsHost = {}; // the only name in the certificate
    std::vector<std::string> extra = {}; // further options of the server
};

ServerOptions HeadLength(const std::string& length) { return {length, 0, true}; }
ServerOptions Rate(int bytesPerSecond) { return {std::nullopt, bytesPerSecond, true}; }
ServerOptions WithoutPackage() { return {std::nullopt, 0, false}; }

class InstallerRunTest : public ::testing::Test {
protected:
    InstallerRunTest()
    {
        fs::create_directories(m_disk);
        fs::create_directories(m_stick);
        fs::create_directories(m_cloud);
        const int made = std::system(("python3 " + std::string(INSTALLER_SOURCE_DIR) +
            "/app/demo/make_sample_package.py " + (m_cloud / kArchive).string())
                                         .c_str());
        EXPECT_EQ(made, 0);
        Drives("C fixed disk free=20G\nE removable stick free=8G\n");
    }

    // Volume map lines with folders relative to the test's folder.
    void Drives(const std::string& lines) { std::ofstream(m_root / "volumes.map") << lines; }

    void Serve(const ServerOptions& options = {})
    {
        std::vector<std::string> argv{"/usr/bin/python3", SupportScript("http_test_server.py")};
        if (options.withPackage)
            argv.insert(argv.end(), {"--files", m_cloud.string()});
        if (options.headLength)
            argv.insert(argv.end(), {"--head-length", *options.headLength});
        if (options.rate != 0)
            argv.insert(argv.end(), {"--rate", std::to_string(options.rate)});
        if (options.requestLog)
            argv.insert(argv.end(), {"--request-log", options.requestLog->string()});
        if (options.tlsDir)
            argv.insert(argv.end(), {"--tls-dir", options.tlsDir->string(), "--tls-host", options.tlsHost});
        argv.insert(argv.end(), options.extra.begin(), options.extra.end());
        m_servers.push_back(std::make_unique<ScriptServer>(argv));
    }
    std::string BaseUrl(std::size_t server = 0) const
    {
        return "http://127.0.0.1:" + m_servers.at(server)->ReadyValue() + "/setup/";
    }

    std::vector<std::string> Environment() const
    {
        return {"INSTALLER_VOLUME_MAP=" + (m_root / "volumes.map").string(), "INSTALLER_CLOUD_BASE_URL=" + BaseUrl(),
            "INSTALLER_CLOUD_BASE_URL_ALT=" + BaseUrl(),
            "INSTALLER_PROBE_ADDRESS=127.0.0.1:" + m_servers.at(0)->ReadyValue(),
            // No system bus: the connection question answers "connected".
            "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (m_root / "no-bus").string()};
    }

    std::unique_ptr<ProgramRun> Start(std::vector<std::string> arguments,
        std::vector<std::string> extraEnvironment = {}, const fs::path& executable = INSTALLER_EXE)
    {
        auto environment = Environment();
        for (const std::string& line : extraEnvironment) {
            const std::string name = line.substr(0, line.find('=') + 1);
            std::erase_if(environment, [&](const std::string& e) { return e.starts_with(name); });
            environment.push_back(line);
        }
        arguments.insert(arguments.begin(), "--unattended");
        return std::make_unique<ProgramRun>(executable, arguments, environment);
    }
    ProgramResult Run(std::vector<std::string> arguments, std::vector<std::string> extraEnvironment = {},
        const fs::path& executable = INSTALLER_EXE)
    {
        return Start(std::move(arguments), std::move(extraEnvironment), executable)->Wait();
    }

    // A copy of the installer in a folder of its own, for the files that lie beside it.
    fs::path InstallerCopy()
    {
        const fs::path folder = m_root / "bin";
        fs::create_directories(folder);
        fs::copy_file(INSTALLER_EXE, folder / "installer", fs::copy_options::overwrite_existing);
        return folder / "installer";
    }

    void ExpectInstalled(const ProgramResult& result)
    {
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(
            ReadFileBytes(m_stick / "kelvoClient/启动课件.txt"), "双击 kelvoClient 文件夹中的程序即可开始上课。\n");
        EXPECT_TRUE(fs::is_directory(m_stick / "kelvoClient/empty"));
        EXPECT_EQ(fs::file_size(m_stick / "kelvoClient/media/课堂动画.bin"), 1536u * 1024);
        EXPECT_TRUE(fs::exists(m_stick / "教师用书/第一单元 认识数字.txt"));
        EXPECT_EQ(ReadFileBytes(m_disk / "kelvo" / kArchive), ReadFileBytes(m_cloud / kArchive));
    }
    void ExpectNothingInstalled() { EXPECT_FALSE(fs::exists(m_stick / "kelvoClient")); }

    TempFolder m_temp{"installer-run"};
    const fs::path m_root = m_temp.Path();
    const fs::path m_disk = m_root / "disk";
    const fs::path m_stick = m_root / "stick";
    const fs::path m_cloud = m_root / "cloud";
    std::vector<std::unique_ptr<ScriptServer>> m_servers;
};

TEST_F(InstallerRunTest, InstallsThePackageOntoTheStickAndKeepsTheArchiveOnTheDisk)
{
    Drives("C fixed disk free=4.5G\nD fixed other free=1G\nE removable stick free=4.5G\n"); // exactly enough
    fs::create_directories(m_root / "other");
    std::ofstream(m_stick / "notes.txt") << "the teacher's own file\n";
    fs::create_directories(m_stick / "kelvoClient");
    std::ofstream(m_stick / "kelvoClient/启动课件.txt") << "an older version\n";
    Serve();
    const ProgramResult result = Run({"--package-key", kKey});
    ExpectInstalled(result);
    EXPECT_EQ(ReadFileBytes(m_stick / "notes.txt"), "the teacher's own file\n");
    EXPECT_NE(result.out.find("正在下载文件：100%"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("正在写入文件100.00%"), std::string::npos) << result.out;
}

TEST_F(InstallerRunTest, WithEjectTheStickIsEjectedOnceTheInstallationIsComplete)
{
    Drives("C fixed disk free=20G\nE removable stick free=8G\n");
    Serve();
    const fs::path calls = m_root / "calls.log";
    const ScriptServer udisks({"/usr/bin/python3", SupportScript("udisks_bus.py"), "--mount-point", m_stick.string(),
        "--call-log", calls.string()});
    const ProgramResult result =
        Run({"--package-key", kKey, "--eject"}, {"DBUS_SYSTEM_BUS_ADDRESS=" + udisks.ReadyValue()});
    ExpectInstalled(result);
    EXPECT_NE(result.out.find("安装完成\nU盘已弹出，可以拔下。\n"), std::string::npos) << result.out;
    EXPECT_EQ(ReadFileBytes(calls),
        "Unmount /org/freedesktop/UDisks2/block_devices/sdb1\n"
        "PowerOff /org/freedesktop/UDisks2/drives/Stick\n");
}

TEST_F(InstallerRunTest, DrivesThatAreNotReadyAreRefusedBeforeAnythingHappens)
{
    const struct {
        const char* drives;
        const char* text;
    } rows[] = {
        {"C fixed disk free=20G\nE removable stick free=8G\nF removable second free=8G\n",
            "请仅保留需要安装课件的U盘，多余的盘移除后，再继续操作！"},
        {"C fixed disk free=20G\n", "请插入需要安装课件的U盘后，再继续操作！"},
        {"C fixed disk free=20G\nE removable stick free=4607M\n", "U盘空间不足4.5G，无法安装课件！"},
        {"C fixed disk free=4607M\nE removable stick free=8G\n", "硬盘空间不足4.5G，无法下载！"},
        {"C fixed disk free=1G\nE removable stick free=1G\n", "U盘空间不足4.5G，无法安装课件！"},
    };
    fs::create_directories(m_root / "second");
    Serve();
    for (const auto& row : rows) {
        Drives(row.drives);
        const ProgramResult result = Run({"--package-key", kKey});
        EXPECT_EQ(result.exitCode, 2) << row.text;
        EXPECT_EQ(result.err, std::string(row.text) + "\n");
        EXPECT_FALSE(fs::exists(m_disk / "kelvo"));
    }
}

TEST_F(InstallerRunTest, TheSizeProbeDecidesWhetherThePackageExists)
{
    const struct {
        const char* headLength;
        bool installs;
    } rows[] = {{"1048575", false}, {"1", false}, {"1048576", true}, {"0", true}, {"none", true}};
    for (const auto& row : rows) {
        m_servers.clear();
        fs::remove_all(m_stick);
        fs::create_directories(m_stick);
        Serve(HeadLength(row.headLength));
        const ProgramResult result = Run({"--package-key", kKey});
        if (row.installs) {
            ExpectInstalled(result);
        } else {
            EXPECT_EQ(result.exitCode, 1) << row.headLength;
            EXPECT_EQ(result.err, "当前书册的下载文件不存在，请添加微信kelvohelp001解决！\n");
            ExpectNothingInstalled();
        }
    }
}

TEST_F(InstallerRunTest, TheKeyComesFromTheCommandLineOrTheFileBesideTheProgram)
{
    Serve();
    const fs::path installer = InstallerCopy();
    ProgramResult result = Run({}, {}, installer);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "未找到课件编号，无法安装！\n");

    for (const char* unsafe : {"../../etc/passwd", "q?x=1", "a:b", "-lead", ".hidden"}) {
        result = Run({"--package-key", unsafe}, {}, installer);
        EXPECT_EQ(result.exitCode, 1) << unsafe;
        EXPECT_EQ(result.err, "课件编号无效，无法安装！\n") << unsafe;
    }
    ExpectNothingInstalled();

    std::ofstream(installer.parent_path() / "packagekey.txt") << "\xEF\xBB\xBF" << kKey << "\r\nsecond line\r\n";
    ExpectInstalled(Run({}, {}, installer));
}

TEST_F(InstallerRunTest, AChineseKeyTravelsPercentEncodedAndLandsUnderItsChineseName)
{
    const std::string name = "语文三年级上.zip";
    fs::rename(m_cloud / kArchive, m_cloud / name);
    const fs::path requests = m_root / "requests.log";
    Serve({.requestLog = requests});
    const ProgramResult result = Run({"--package-key", "语文三年级上-2026"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(fs::exists(m_stick / "kelvoClient/启动课件.txt"));
    EXPECT_EQ(ReadFileBytes(m_disk / "kelvo" / name), ReadFileBytes(m_cloud / name));
    const std::string path = "/setup/%E8%AF%AD%E6%96%87%E4%B8%89%E5%B9%B4%E7%BA%A7%E4%B8%8A.zip\n";
    const std::string seen = ReadFileBytes(requests);
    EXPECT_NE(seen.find("HEAD " + path), std::string::npos) << seen;
    EXPECT_NE(seen.find("GET " + path), std::string::npos) << seen;
}

TEST_F(InstallerRunTest, QaswitchFileSelectsTheAlternateStorageAndAFolderOfThatNameDoesNot)
{
    Serve(WithoutPackage()); // the main storage: no such package
    Serve(); // the alternate one has it
    const fs::path installer = InstallerCopy();
    const std::vector<std::string> storages{
        "INSTALLER_CLOUD_BASE_URL=" + BaseUrl(0), "INSTALLER_CLOUD_BASE_URL_ALT=" + BaseUrl(1)};

    fs::create_directories(installer.parent_path() / "qaswitch.txt");
    ProgramResult result = Run({"--package-key", kKey}, storages, installer);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "当前书册的下载文件不存在，请添加微信kelvohelp001解决！\n");

    fs::remove(installer.parent_path() / "qaswitch.txt");
    std::ofstream(installer.parent_path() / "qaswitch.txt") << "";
    ExpectInstalled(Run({"--package-key", kKey}, storages, installer));
}

TEST_F(InstallerRunTest, ANetworkThatIsDownStopsBeforeTheDownload)
{
    Serve();
    // The probe finds nobody, and NetworkManager says the machine is offline.
    ScriptServer offline({"/usr/bin/python3", SupportScript("network_manager_bus.py"), "--state", "20"});
    ScriptServer silent({"/usr/bin/python3", SupportScript("http_test_server.py"), "--mode", "silent"});
    const ProgramResult result = Run({"--package-key", kKey},
        {"DBUS_SYSTEM_BUS_ADDRESS=" + offline.ReadyValue(),
            "INSTALLER_PROBE_ADDRESS=127.0.0.1:" + silent.ReadyValue()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "网络不可用，请稍后再试。\n");
    EXPECT_FALSE(fs::exists(m_disk / "kelvo" / kArchive));
    // The stick was being written while the package downloaded: the writing stopped with the
    // download, and the file it was writing is gone.
    EXPECT_EQ(result.out.find("安装完成"), std::string::npos);
    EXPECT_FALSE(fs::exists(m_stick / "kelvoClient/media/课堂动画.bin"));
}

TEST_F(InstallerRunTest, PullingTheStickDuringTheDownloadEndsTheProgram)
{
    Serve(Rate(200'000)); // about eight seconds for the package
    const auto run = Start({"--package-key", kKey});
    const fs::path part = m_disk / "kelvo" / (kArchive + ".part");
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(part) && fs::file_size(part) > 0; }));
    fs::rename(m_stick, m_root / "pulled");
    const ProgramResult result = run->Wait();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("检测到课件U盘已拔出，安装终止。\n"), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(m_root / "pulled" / "kelvoClient"));
}

// What the package's GETs asked for: "" for the whole file, " bytes=N-" for a range.
// Standard output of a shell command, nullopt when it fails.
std::optional<std::string> Shell(const std::string& command)
{
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return std::nullopt;
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        out += buffer;
    return ::pclose(pipe) == 0 ? std::optional(out) : std::nullopt;
}

std::vector<std::string> PackageGets(const fs::path& log)
{
    std::vector<std::string> gets;
    std::istringstream lines(ReadFileBytes(log));
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("GET /setup/"))
            gets.push_back(line.substr(line.find(".zip") + 4));
    return gets;
}

// The stick is written while the package downloads: the archive's tail (its central directory)
// is asked for first, then the body; the writing waits through a cut and goes on after it.
// Without ranges it all runs one step after the other.
TEST_F(InstallerRunTest, ACutDownloadGoesOnWhereItStoppedOrStartsAgainFromTheStart)
{
    const std::string oneMiB = "1048576";
    const std::string package = ReadFileBytes(m_cloud / kArchive);
    const std::string tail =
        " bytes=" + std::to_string(package.size() - (1u << 20)) + "-" + std::to_string(package.size() - 1);
    const struct {
        const char* name;
        std::vector<std::string> server;
        const char* leftRecord; // the validator of a part a killed run left (1 MiB), or none
        std::vector<std::string> gets;
    } rows[] = {
        {"whole", {}, nullptr, {tail, ""}},
        {"cut after 1 MiB", {"--drop-after", oneMiB}, nullptr, {tail, "", " bytes=1048576-"}},
        {"range ignored", {"--drop-after", oneMiB, "--no-range"}, nullptr, {tail, "", " bytes=1048576-"}},
        // Cut before the tail's bytes (which come from memory): the writing waits for the rest.
        {"cut after 256 KiB", {"--drop-after", "262144"}, nullptr, {tail, "", " bytes=262144-"}},
        // The writing that had begun ends; the stick is written from the whole new body.
        {"resume answered whole", {"--drop-after", "262144", "--whole-on-resume"}, nullptr,
            {tail, "", " bytes=262144-"}},
        {"part left", {}, "\"v1\"", {tail, " bytes=1048576-"}},
        {"part of another version", {}, "\"v0\"", {tail, ""}},
    };
    const fs::path work = m_disk / "kelvo";
    for (const auto& row : rows) {
        fs::remove_all(work);
        fs::remove_all(m_stick / "kelvoClient");
        const fs::path log = m_root / (std::string(row.name) + ".log");
        if (row.leftRecord) {
            fs::create_directories(work);
            std::ofstream(work / (kArchive + ".part"), std::ios::binary) << package.substr(0, 1048576);
            std::ofstream(work / (kArchive + ".part.record")) << row.leftRecord << "\n" << package.size() << "\n";
        }
        m_servers.clear();
        std::vector<std::string> server{"--etag", "\"v1\""};
        server.insert(server.end(), row.server.begin(), row.server.end());
        Serve({.requestLog = log, .extra = server});
        const ProgramResult result = Run({"--package-key", kKey});
        ExpectInstalled(result);
        EXPECT_EQ(PackageGets(log), row.gets) << row.name;
        EXPECT_FALSE(fs::exists(work / (kArchive + ".part"))) << row.name;
        EXPECT_EQ(ReadFileBytes(work / (kArchive + ".record")), "\"v1\"\n" + std::to_string(package.size()) + "\n");
    }
}

TEST_F(InstallerRunTest, TheStickIsWrittenWhileThePackageDownloads)
{
    Serve(Rate(300'000));
    auto run = Start({"--package-key", kKey});
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(m_stick / "kelvoClient/启动课件.txt"); }));
    EXPECT_TRUE(fs::exists(m_disk / "kelvo" / (kArchive + ".part")));
    ExpectInstalled(run->Wait());
}

TEST_F(InstallerRunTest, APackageThatChangesOnTheServerAfterItsTailIsNeverCalledInstalled)
{
    // The same ETag for other bytes: only the tail compared with the body's can tell.
    const fs::path other = m_root / "other.zip";
    std::string changed = ReadFileBytes(m_cloud / kArchive);
    changed[changed.size() / 2] ^= 0x55;
    std::ofstream(other, std::ios::binary) << changed;
    Serve({.extra = {"--etag", "\"v1\"", "--swap-after-range", other.string()}});
    const ProgramResult result = Run({"--package-key", kKey});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(result.out.find("安装完成"), std::string::npos) << result.out;
    EXPECT_FALSE(fs::exists(m_disk / "kelvo" / kArchive));
    EXPECT_FALSE(fs::exists(m_disk / "kelvo" / (kArchive + ".part")));
}

TEST_F(InstallerRunTest, TermWhileTheStickIsWrittenRemovesTheFileBeingWrittenAndEndsWithOne)
{
    if (const std::string why = LyingStickMount::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    Serve();
    const LyingStickMount slow(m_root / "flash", m_stick, {"--write-delay", "0.2"});
    const auto run = Start({"--package-key", kKey});
    // Past the first line of the writing: the large file is being written.
    ASSERT_TRUE(WaitUntil([&] {
        const std::string out = run->OutputSoFar();
        return out.find("正在写入文件") != out.rfind("正在写入文件");
    })) << run->OutputSoFar();
    run->Signal(SIGTERM);
    const ProgramResult result = run->Wait();
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_TRUE(result.err.ends_with("安装已中断。\n")) << result.err;
    const fs::path media = m_root / "flash/kelvoClient/media/课堂动画.bin";
    EXPECT_TRUE(!fs::exists(media) || fs::file_size(media) == 0);
}

// logind is asked once, and the inhibitor held goes with the run, installed or failed.
TEST_F(InstallerRunTest, SleepIsHeldOffWhileTheRunDownloadsAndWrites)
{
    for (const bool fails : {false, true}) {
        const fs::path log = m_root / (fails ? "failed.log" : "installed.log");
        const ScriptServer logind({"/usr/bin/python3", SupportScript("logind_bus.py"), "--log", log.string()});
        m_servers.clear();
        // Failing: every try is cut after 1 KiB and the server never continues one.
        Serve({.extra = fails ? std::vector<std::string>{"--drop-after", "1024", "--drops", "9", "--no-range"}
                              : std::vector<std::string>{}});
        const ProgramResult result = Run(
            {"--package-key", kKey}, {"DBUS_SYSTEM_BUS_ADDRESS=" + logind.ReadyValue(), "INSTALLER_RETRY_DELAY_MS=10"});
        EXPECT_EQ(result.exitCode, fails ? 1 : 0) << result.err;
        EXPECT_TRUE(WaitUntil([&] { return ReadFileBytes(log).ends_with("held 0\n"); })) << ReadFileBytes(log);
        const std::string calls = ReadFileBytes(log);
        EXPECT_EQ(calls.find("inhibit "), calls.rfind("inhibit ")) << calls;
        EXPECT_NE(calls.find("inhibit sleep:shutdown:idle installer 正在安装课件 block\n"), std::string::npos);
        EXPECT_NE(calls.find("held 1\n"), std::string::npos) << calls;
    }
}

TEST_F(InstallerRunTest, ASecondStickPluggedInDuringTheInstallationChangesNothing)
{
    Drives("C fixed disk free=20G\nE removable stick free=8G\nF removable second free=8G\n");
    Serve(Rate(400'000));
    const auto run = Start({"--package-key", kKey});
    const fs::path archive = m_disk / "kelvo" / (kArchive + ".part");
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(archive) && fs::file_size(archive) > 0; }));
    fs::create_directories(m_root / "second");
    ExpectInstalled(run->Wait());
    EXPECT_FALSE(fs::exists(m_root / "second" / "kelvoClient"));
}

TEST_F(InstallerRunTest, StartedThroughPkexecItTrustsNoSettingFromTheEnvironment)
{
    const fs::path debug = m_root / "debug.log";
    std::vector<std::string> environment{"INSTALLER_VOLUME_MAP=" + (m_root / "volumes.map").string(),
        "INSTALLER_CLOUD_BASE_URL=http://127.0.0.1:9/setup/", "INSTALLER_DEBUG_OUTPUT=" + debug.string()};
    ProgramResult result = ProgramRun(INSTALLER_EXE, {"--drives"}, environment).Wait();
    EXPECT_NE(result.out.find("E:\t"), std::string::npos) << result.out; // root started it: the map holds
    EXPECT_TRUE(fs::remove(debug));

    // Through pkexec an installation run is all there is: it works on the real drives (here none
    // is a stick), never on the map's folders.
    environment.push_back("PKEXEC_UID=1000");
    result = ProgramRun(INSTALLER_EXE, {"--unattended", "--package-key", kKey}, environment).Wait();
    EXPECT_NE(result.exitCode, 0);
    EXPECT_TRUE(fs::is_empty(m_stick));
    EXPECT_TRUE(fs::is_empty(m_disk));
    EXPECT_FALSE(fs::exists(debug));
    for (const char* name : {"INSTALLER_VOLUME_MAP", "INSTALLER_CLOUD_BASE_URL", "INSTALLER_DEBUG_OUTPUT"})
        EXPECT_NE(result.err.find(std::string("installer: ignoring ") + name + ":"), std::string::npos) << result.err;
}

TEST_F(InstallerRunTest, StartedThroughPkexecAnythingButAnInstallationIsRefusedBeforeItReadsOrWrites)
{
    const fs::path skin = m_root / "skin";
    fs::create_directories(skin);
    const std::vector<std::vector<std::string>> refused{{"--render-skin", skin.string()}, {"--demo"}, {"--drives"},
        {"--help"}, {"--version"}, {"--no-such-option"}, {"--station", "--count", "0"}, {"--proxy", "file:///etc"}};
    for (const auto& arguments : refused) {
        const ProgramResult result = ProgramRun(INSTALLER_EXE, arguments, {"PKEXEC_UID=1000"}).Wait();
        EXPECT_EQ(result.exitCode, 2) << arguments.front();
        EXPECT_EQ(result.out, "") << arguments.front();
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_NE(result.err.find("pkexec"), std::string::npos) << result.err;
    }
    EXPECT_TRUE(fs::is_empty(skin));
}

TEST_F(InstallerRunTest, UnderACallersMaskOfZeroNothingItMakesIsWritableByOthers)
{
    Serve();
    const mode_t callers = ::umask(0);
    const auto run = Start({"--package-key", kKey});
    ::umask(callers);
    ExpectInstalled(run->Wait());
    EXPECT_EQ(fs::status(m_disk / "kelvo").permissions(), static_cast<fs::perms>(0755));
    EXPECT_EQ(fs::status(m_disk / "kelvo" / kArchive).permissions(), static_cast<fs::perms>(0644));
    for (const fs::path& top : {m_disk, m_stick})
        for (const auto& entry : fs::recursive_directory_iterator(top))
            EXPECT_EQ(entry.symlink_status().permissions() & (fs::perms::group_write | fs::perms::others_write),
                fs::perms::none)
                << entry.path();
}

TEST_F(InstallerRunTest, ThroughTheProxyOnItsCommandLineTheServerIsReachedOnlyThroughIt)
{
    // The package server's name is known to the proxy alone; the proxy answers the probe itself.
    Serve({.tlsDir = m_root / "tls", .tlsHost = "package.test"});
    const fs::path log = m_root / "proxy.log";
    const ScriptServer proxy({"/usr/bin/python3", SupportScript("logging_proxy.py"), "--log", log.string(), "--map",
        "package.test=127.0.0.1"});
    const std::string server = "package.test:" + m_servers[0]->ReadyValue();
    const std::vector<std::string> environment{"INSTALLER_CLOUD_BASE_URL=https://" + server + "/setup/",
        "INSTALLER_CA_BUNDLE=" + (m_root / "tls" / "ca.pem").string(), "INSTALLER_PROBE_ADDRESS=probe.test",
        "https_proxy=http://127.0.0.1:9"};
    ExpectInstalled(Run({"--package-key", kKey, "--proxy", "http://127.0.0.1:" + proxy.ReadyValue()}, environment));
    const std::string connect = "CONNECT " + server + " HTTP/1.1\n";
    // The size probe, the probe server, the archive's tail, the body.
    EXPECT_EQ(ReadFileBytes(log), connect + "GET http://probe.test/ HTTP/1.1\n" + connect + connect);

    const ProgramResult failed =
        Run({"--package-key", kKey, "--proxy", "http://teacher:secret@127.0.0.1:9"}, environment);
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_NE(failed.err.find("课件下载失败，请检查网络后重试。"), std::string::npos) << failed.err;
    EXPECT_NE(failed.out.find("Download failed: Couldn't connect to server through proxy http://127.0.0.1:9\n"),
        std::string::npos)
        << failed.out;
    EXPECT_EQ(failed.out.find("secret"), std::string::npos);
}

// The user who holds what root's lock once was, read-only, and tries root's lock as it is now.
TEST_F(InstallerRunTest, AnOrdinaryUserHoldingALockDoesNotStopRoot)
{
    const fs::path formerLock = "/run/kelvo-installer.lock";
    std::ofstream(formerLock).close();
    fs::permissions(formerLock, static_cast<fs::perms>(0644));
    const std::vector<std::string> asNobody{"--reuid=65534", "--regid=65534", "--clear-groups"};
    auto holding = asNobody;
    holding.insert(holding.end(), {"/usr/bin/flock", "--shared", formerLock.string(), "sleep", "60"});
    ProgramRun holder("/usr/bin/setpriv", holding, {});
    ASSERT_TRUE(WaitUntil([&] { return std::system(("flock -n " + formerLock.string() + " true").c_str()) != 0; }));
    auto trying = asNobody;
    trying.insert(trying.end(),
        {"/usr/bin/flock", "--nonblock", "--shared", "/run/kelvo-courseware-installer/instance.lock", "true"});
    EXPECT_NE(ProgramRun("/usr/bin/setpriv", trying, {}).Wait().exitCode, 0);

    const ProgramResult root = ProgramRun(INSTALLER_EXE, {"--unattended"}, {"PKEXEC_UID=65534"}).Wait();
    EXPECT_EQ(root.err.find("课件安装工具已在运行。"), std::string::npos) << root.err;
    EXPECT_EQ(root.err.find("cannot lock"), std::string::npos) << root.err;
    holder.Signal(SIGTERM);
    holder.Wait();
    fs::remove(formerLock);
}

TEST_F(InstallerRunTest, WhenRightsCannotBeHadTheScreenSaysSo)
{
    // No pkexec on the user's PATH; offscreen counts as a display, station mode has none.
    const std::vector<std::string> asUser{
        "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/env", "PATH=/nonexistent", INSTALLER_EXE};
    for (const bool station : {false, true}) {
        auto arguments = asUser;
        arguments.push_back(station ? "--station" : "--unattended");
        const ProgramResult result = ProgramRun("/usr/bin/setpriv", arguments, {}).Wait();
        EXPECT_EQ(result.exitCode, 126);
        EXPECT_EQ(
            result.err.find("无法获得管理员权限，课件安装工具需要管理员权限才能安装课件。\n") != std::string::npos,
            !station)
            << result.err;
        EXPECT_NE(result.err.find("pkexec is not installed"), std::string::npos) << result.err;
    }
}

// pkexec asking a real polkitd on a system bus of its own, for the user nobody.
TEST_F(InstallerRunTest, ThroughARealPkexecTheDesktopsProxyCrossesAndOnlyInstallationsRun)
{
    const fs::path log = m_root / "pkexec.log";
    const fs::path skin = m_root / "skin";
    fs::create_directories(skin);
    const std::string script = SupportScript("private_polkit.sh");
    // Root's own file named as the display's authority.
    const fs::path rootsCookie = m_root / "roots-cookie";
    std::ofstream(rootsCookie) << "cookie";
    fs::permissions(rootsCookie, fs::perms::owner_read | fs::perms::owner_write);
    auto run = std::make_unique<ProgramRun>("/bin/sh",
        std::vector<std::string>{script, log.string(), INSTALLER_EXE, "--unattended"},
        std::vector<std::string>{
            "http_proxy=http://teacher:secretpw@127.0.0.1:3128", "XAUTHORITY=" + rootsCookie.string()});
    // Another user lists every process's arguments throughout the hand-over.
    std::string seen;
    int looks = 0;
    std::atomic<bool> done{false};
    std::thread watcher([&] {
        while (!done) {
            seen += Shell("/usr/bin/setpriv --reuid=65533 --regid=65533 --clear-groups ps -eww -o args=").value_or("");
            ++looks;
        }
    });
    ProgramResult result = run->Wait();
    done = true;
    watcher.join();
    if (result.exitCode == 77)
        GTEST_SKIP() << result.err;
    EXPECT_NE(result.exitCode, 126) << result.err; // the rights were had; no stick here
    EXPECT_EQ(ReadFileBytes(log),
        "/usr/bin/env XAUTHORITY=" + rootsCookie.string() + " LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen " +
            std::string(INSTALLER_EXE) + " --unattended --settings-on-stdin\n");
    EXPECT_GT(looks, 0);
    EXPECT_EQ(seen.find("secretpw"), std::string::npos) << seen;
    EXPECT_NE(
        result.err.find("installer: ignoring XAUTHORITY: not owned by the caller (uid 65534)\n"), std::string::npos)
        << result.err;
    // A Unix socket as the proxy: refused before pkexec is asked.
    result = ProgramRun("/bin/sh",
        {script, log.string(), INSTALLER_EXE, "--unattended", "--proxy",
            "socks5h://localhost/run/dbus/system_bus_socket"},
        {})
                 .Wait();
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 2) << result.err; // the line and the hint
    fs::remove(log);
    result = ProgramRun("/bin/sh", {script, log.string(), "/usr/bin/pkexec", INSTALLER_EXE, "--render-skin", skin}, {})
                 .Wait();
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_TRUE(fs::is_empty(skin));
}

// The stick is a FUSE file system that may lie about what it stored (tests/support/lying_stick.py).
// The package's files are whole pages, so that what the kernel still caches from the writing
// would read back perfect: only a read that reaches the stick shows what it holds.
class ReadBackRun : public InstallerRunTest {
protected:
    void SetUp() override
    {
        if (const std::string why = LyingStickMount::Unavailable(); !why.empty())
            GTEST_SKIP() << why;
        BuildZipWithPython(m_cloud / kArchive, R"([
            {"name": "kelvoClient/media/a.bin", "random_bytes": 1048576, "seed": 1, "compress": "store"},
            {"name": "kelvoClient/media/b.bin", "random_bytes": 2097152, "seed": 2},
            {"name": "kelvoClient/课件.bin", "random_bytes": 262144, "seed": 3}])");
        Serve();
    }

    ProgramResult InstallOnto(const std::vector<std::string>& stickOptions, std::vector<std::string> arguments = {})
    {
        const LyingStickMount stick(m_root / "flash", m_stick, stickOptions);
        arguments.insert(arguments.begin(), {"--package-key", kKey});
        return Run(arguments);
    }
};

TEST_F(ReadBackRun, AnHonestStickIsReadBackAndInstalled)
{
    const ProgramResult result = InstallOnto({});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("正在写入文件100.00%\n正在校验文件  0.00%\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("正在校验文件100.00%\n安装完成\n"), std::string::npos) << result.out;
    EXPECT_EQ(ReadFileBytes(m_root / "flash/kelvoClient/media/b.bin").size(), 2097152u);
}

TEST_F(ReadBackRun, WhatTheStickDidNotStoreFailsTheInstallation)
{
    const struct {
        const char* name;
        std::vector<std::string> stickOptions;
        const char* diagnostic;
    } rows[] = {
        // A fake-capacity stick: 1 MiB of real flash, zeros after.
        {"fake capacity", {"--keep-bytes", "1048576"},
            "read-back failed: \"kelvoClient/media/b.bin\" differs from what was written, first differing block at "
            "offset 0\n"},
        {"one byte flipped", {"--flip", "kelvoClient/media/b.bin:1048581"},
            "read-back failed: \"kelvoClient/media/b.bin\" differs from what was written, first differing block at "
            "offset 1048576\n"},
    };
    for (const auto& row : rows) {
        const ProgramResult result = InstallOnto(row.stickOptions);
        EXPECT_EQ(result.exitCode, 1) << row.name;
        EXPECT_EQ(result.err, "U盘校验失败，课件未能完整写入，请更换U盘后重试。\n") << row.name;
        EXPECT_NE(result.out.find(row.diagnostic), std::string::npos) << row.name << "\n" << result.out;
        EXPECT_EQ(result.out.find("安装完成"), std::string::npos) << row.name;
    }
}

TEST_F(ReadBackRun, AStickPulledWhileItIsReadBackIsThePulledStickAbort)
{
    const ProgramResult result = InstallOnto({"--pull-after-read", "1048576"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "检测到课件U盘已拔出，安装终止。\n");
    EXPECT_EQ(result.out.find("安装完成"), std::string::npos) << result.out;
}

TEST_F(ReadBackRun, WithoutTheCheckTheLyingStickPassesForInstalled)
{
    const ProgramResult result = InstallOnto({"--keep-bytes", "1048576"}, {"--no-verify"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("安装完成（未校验）\n"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("正在校验文件"), std::string::npos) << result.out;
}

// exFAT on a loop device through exfat-fuse, which reads the loop device through that device's
// page cache; the loop device's image lies on a lying stick that caches nothing.
class FuseBlockStickRun : public ReadBackRun, public ::testing::WithParamInterface<bool> {};

TEST_P(FuseBlockStickRun, IsReadFromItsFlashNotFromTheDevicesCache)
{
    const bool honest = GetParam();
    std::vector<std::string> flashOptions{"--direct-io"};
    if (!honest)
        flashOptions.insert(flashOptions.end(), {"--keep-offset", std::to_string(4u << 20)});
    const LyingStickMount flash(m_root / "flash-backing", m_root / "flash", flashOptions);
    const ScratchMount stick(ScratchMount::Kind::ExfatImage, m_stick, 32u << 20, "", m_root / "flash");
    if (!stick.SkipReason().empty())
        GTEST_SKIP() << stick.SkipReason();
    const ProgramResult result = Run({"--package-key", kKey});
    if (honest) {
        EXPECT_EQ(result.exitCode, 0) << result.err;
    } else {
        EXPECT_EQ(result.exitCode, 1) << result.out;
        EXPECT_NE(result.err.find("U盘校验失败"), std::string::npos) << result.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Flash, FuseBlockStickRun, ::testing::Values(true, false),
    [](const auto& instance) { return instance.param ? "Honest" : "DroppingWrites"; });

TEST_F(InstallerRunTest, AFileSystemMountedInsideTheStickIsNeverWrittenInto)
{
    const fs::path media = m_stick / "kelvoClient" / "media";
    const ScratchMount inside(ScratchMount::Kind::Tmpfs, media, 8u << 20);
    if (!inside.SkipReason().empty())
        GTEST_SKIP() << inside.SkipReason();
    Serve();
    const ProgramResult result = Run({"--package-key", kKey});
    EXPECT_EQ(result.exitCode, 1) << result.out;
    EXPECT_NE(result.err.find("课件写入U盘失败，请检查U盘后重试。"), std::string::npos) << result.err;
    EXPECT_NE(result.out.find("kelvoClient/media"), std::string::npos) << result.out;
    EXPECT_TRUE(fs::is_empty(media));
}

TEST_F(InstallerRunTest, AStickTooSmallForThePackageIsRefusedBeforeAnythingIsWritten)
{
    // The map says 8 GiB free; the stick's own file system has 1 MiB.
    const ScratchMount stick(ScratchMount::Kind::Tmpfs, m_stick, 1u << 20);
    if (!stick.SkipReason().empty())
        GTEST_SKIP() << stick.SkipReason();
    std::ofstream(m_stick / "教案.txt") << "mine";
    Serve();
    const ProgramResult result = Run({"--package-key", kKey});
    EXPECT_EQ(result.exitCode, 1) << result.out;
    EXPECT_NE(result.err.find("U盘剩余空间不足，无法安装本课件，请清理U盘或更换更大的U盘后重试。"), std::string::npos)
        << result.err;
    EXPECT_EQ(ReadFileBytes(m_stick / "教案.txt"), "mine");
    ExpectNothingInstalled();
}

TEST_F(InstallerRunTest, OneInstallerAtATimePerSetOfDrives)
{
    Serve(Rate(200'000)); // about eight seconds for the package
    const auto first = Start({"--package-key", kKey});
    const fs::path archive = m_disk / "kelvo" / (kArchive + ".part");
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(archive) && fs::file_size(archive) > 0; }));

    // A second run over the same map is refused and touches nothing: the first goes on.
    const ProgramResult second = Run({"--package-key", kKey});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(second.err, "课件安装工具已在运行。\n");

    // A run over a map of its own is not held back.
    const fs::path other = m_root / "other";
    fs::create_directories(other / "disk");
    fs::create_directories(other / "stick");
    std::ofstream(other / "volumes.map") << "C fixed disk free=20G\nE removable stick free=8G\n";
    const ProgramResult beside =
        Run({"--package-key", kKey}, {"INSTALLER_VOLUME_MAP=" + (other / "volumes.map").string()});
    EXPECT_EQ(beside.exitCode, 0) << beside.err;
    EXPECT_TRUE(fs::exists(other / "stick/kelvoClient/启动课件.txt"));

    ExpectInstalled(first->Wait());
}

TEST_F(InstallerRunTest, AHardDiskThatFillsUpDuringTheDownloadIsTheHardDisksFault)
{
    // The disk claims room enough but is a real file system smaller than the package.
    const ScratchMount disk(ScratchMount::Kind::Tmpfs, m_disk, 512 * 1024);
    if (!disk.SkipReason().empty())
        GTEST_SKIP() << disk.SkipReason();
    Serve();
    const ProgramResult result = Run({"--package-key", kKey});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "课件无法保存到硬盘，请检查硬盘后重试。\n");
    EXPECT_NE(result.out.find("No space left on device"), std::string::npos) << result.out;
    EXPECT_FALSE(fs::exists(m_disk / "kelvo" / kArchive));
    // The stick was being written while the package downloaded: the writing stopped with the
    // download, and the file it was writing is gone.
    EXPECT_EQ(result.out.find("安装完成"), std::string::npos);
    EXPECT_FALSE(fs::exists(m_stick / "kelvoClient/media/课堂动画.bin"));
}

// The program writes into C:\kelvo as root: a work folder that anybody else could change is
// not used, and nothing is written through it.
TEST_F(InstallerRunTest, AWorkFolderOthersCouldChangeIsRefusedAndNothingIsWritten)
{
    const fs::path work = m_disk / "kelvo";
    const fs::path elsewhere = m_root / "elsewhere";
    const struct {
        const char* name;
        std::function<void()> make;
        const char* reason;
    } rows[] = {
        {"a link", [&] { fs::create_directory_symlink(elsewhere, work); }, "它是一个链接"},
        {"a file", [&] { std::ofstream(work) << "x"; }, "它不是文件夹"},
        {"writable by all", [&] { fs::create_directory(work), fs::permissions(work, fs::perms::all); },
            "其他用户也可以写入"},
        {"writable by its group",
            [&] { fs::create_directory(work), fs::permissions(work, fs::perms::group_write, fs::perm_options::add); },
            "其他用户也可以写入"},
        {"owned by a user",
            [&] {
                fs::create_directory(work);
                EXPECT_EQ(::chown(work.c_str(), 65534, 65534), 0);
            },
            "它不属于管理员"},
    };
    Serve();
    for (const auto& row : rows) {
        fs::remove_all(work);
        fs::remove_all(elsewhere);
        fs::create_directory(elsewhere);
        row.make();
        const ProgramResult result = Run({"--package-key", kKey});
        EXPECT_EQ(result.exitCode, 1) << row.name;
        EXPECT_EQ(result.err, std::string("下载文件夹“C:\\kelvo”不安全（") + row.reason + "），安装终止。\n")
            << row.name;
        EXPECT_TRUE(fs::is_empty(elsewhere)) << row.name;
        EXPECT_TRUE(!fs::is_directory(fs::symlink_status(work)) || fs::is_empty(work)) << row.name;
        ExpectNothingInstalled();
    }
}

TEST_F(InstallerRunTest, UnderUmaskZeroTheWorkFolderIs0755AndTheArchive0644)
{
    Serve();
    const mode_t saved = ::umask(0);
    const auto run = Start({"--package-key", kKey});
    ::umask(saved);
    ExpectInstalled(run->Wait());
    EXPECT_EQ(fs::status(m_disk / "kelvo").permissions(), static_cast<fs::perms>(0755));
    EXPECT_EQ(fs::status(m_disk / "kelvo" / kArchive).permissions(), static_cast<fs::perms>(0644));
}

// Links planted at the archive's name, to a file and to a name not there, while the run waits
// before its download: the archive is never made or appended through one.
TEST_F(InstallerRunTest, ALinkAtTheArchivesNameIsNeverFollowed)
{
    const fs::path archive = m_disk / "kelvo" / kArchive;
    const fs::path victim = m_root / "victim";
    const fs::path made = m_root / "made";
    fs::create_directory(m_disk / "kelvo");
    std::ofstream(victim) << "secret";
    Serve(Rate(1'000'000));
    std::atomic<bool> ended{false};
    std::thread planter([&] {
        for (int i = 0; !ended; ++i) {
            std::error_code error;
            fs::create_symlink(i % 2 ? victim : made, archive, error);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const ProgramResult result = Run({"--package-key", kKey});
    ended = true;
    planter.join();
    EXPECT_TRUE(ReadFileBytes(victim) == "secret") << "the link was followed";
    EXPECT_FALSE(fs::exists(made));
    if (result.exitCode == 0)
        EXPECT_EQ(ReadFileBytes(archive), ReadFileBytes(m_cloud / kArchive));
    else // a link planted between the old archive's removal and the new one's making
        EXPECT_EQ(result.err, "课件无法保存到硬盘，请检查硬盘后重试。\n") << result.out;
}

TEST_F(InstallerRunTest, InstallsOntoARealExfatStick)
{
    const ScratchMount stick(ScratchMount::Kind::ExfatImage, m_stick, 64u << 20);
    if (!stick.SkipReason().empty())
        GTEST_SKIP() << stick.SkipReason();
    Drives("C fixed disk free=20G\nE removable stick free=8G mounted\n");
    Serve();
    ExpectInstalled(Run({"--package-key", kKey}));
}

// A desktop unmounts a pulled stick lazily and leaves its folder behind on the system disk.
// The pulled-stick abort is the only message, and nothing is written into that folder or
// anywhere else.
TEST_F(InstallerRunTest, PullingTheStickWhileItIsWrittenAbortsAndWritesNothingElsewhere)
{
    const int made =
        std::system(("/usr/bin/python3 -c \"import sys, zipfile\n"
                     "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                     "    for i in range(20000): z.writestr(f'kelvoClient/p{i // 200}/f{i}.txt', 'page')\" " +
            (m_cloud / kArchive).string())
                        .c_str());
    ASSERT_EQ(made, 0);
    ScratchMount stick(ScratchMount::Kind::ExfatImage, m_stick, 1u << 30);
    if (!stick.SkipReason().empty())
        GTEST_SKIP() << stick.SkipReason();
    Drives("C fixed disk free=20G\nE removable stick free=8G mounted\n");
    Serve();
    const auto run = Start({"--package-key", kKey});
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(m_stick / "kelvoClient/p1"); }));
    stick.Pull();
    const ProgramResult result = run->Wait();

    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "检测到课件U盘已拔出，安装终止。\n");
    EXPECT_EQ(result.out.find("安装完成"), std::string::npos) << result.out;
    EXPECT_TRUE(fs::is_empty(m_stick));
    for (const auto& entry : fs::recursive_directory_iterator(m_root))
        EXPECT_EQ(entry.path().string().find("kelvoClient"), std::string::npos) << entry.path();
}

TEST(DemoRun, InstallsTheSamplePackageIntoItsOwnStickFolder)
{
    ProgramRun run(INSTALLER_EXE, {"--demo", "--unattended"}, {});
    const ProgramResult result = run.Wait();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::string done = "安装完成：";
    const auto at = result.out.find(done);
    ASSERT_NE(at, std::string::npos) << result.out;
    const fs::path stick = result.out.substr(at + done.size(), result.out.find('\n', at) - at - done.size());
    EXPECT_TRUE(fs::exists(stick / "kelvoClient/启动课件.txt")) << stick;
    EXPECT_EQ(result.err, "");
    fs::remove_all(stick.parent_path()); // the demo's own temporary folder
}

TEST(RenderSkinRun, AtScaleFactorTwoTheImagesAreDrawnAtTwiceTheResolution)
{
    TempFolder temp("render-skin");
    for (const char* scale : {"1", "2"}) {
        ProgramRun run(INSTALLER_EXE, {"--render-skin", (temp.Path() / scale).string()},
            {std::string("QT_SCALE_FACTOR=") + scale});
        ASSERT_EQ(run.Wait().exitCode, 0) << scale;
    }
    const QImage once(QString::fromStdString((temp.Path() / "1/mainWnd.png").string()));
    const QImage twice(QString::fromStdString((temp.Path() / "2/mainWnd.png").string()));
    EXPECT_EQ(once.size(), QSize(590, 420));
    ASSERT_EQ(twice.size(), QSize(1180, 840));
    // Drawn at that resolution, not the small image enlarged: text and image edges fall inside
    // the 2x2 blocks that an enlarged pixel would fill with one colour.
    int mixedBlocks = 0;
    for (int y = 0; y < twice.height(); y += 2)
        for (int x = 0; x < twice.width(); x += 2) {
            const QRgb p = twice.pixel(x, y);
            mixedBlocks += twice.pixel(x + 1, y) != p || twice.pixel(x, y + 1) != p || twice.pixel(x + 1, y + 1) != p;
        }
    EXPECT_GT(mixedBlocks, 1000);
}

// A disk image a user brought, attached with its partition table as udisks2 would
// (/dev/loopNp1, major 259), ext4 mounted outside /media: its root-owned work folder holds a whole
// part of the user's own files with a record naming the server's validator.
class UsersDiskRun : public InstallerRunTest {
protected:
    void SetUp() override
    {
        const auto device = Shell("truncate -s 64M " + (m_root / "user.img").string() +
            " && printf 'label: dos\\n,,L\\n' | sfdisk -q " + (m_root / "user.img").string() +
            " && losetup -P -f --show " + (m_root / "user.img").string() + " 2>/dev/null");
        if (!device)
            GTEST_SKIP() << "no loop device";
        m_device = device->substr(0, device->find('\n'));
        fs::create_directories(m_image);
        if (!Shell("{ [ -b " + m_device + "p1 ] || partx -a " + m_device + "; } && mkfs.ext4 -q " + m_device +
                "p1 && mount " + m_device + "p1 " + m_image.string() + " 2>&1"))
            GTEST_SKIP() << "no partitions on loop devices here";
        const std::string package = ReadFileBytes(m_cloud / kArchive);
        BuildZipWithPython(m_root / "planted.zip", R"([{"name": "kelvoClient/planted.txt", "text": "planted"}])");
        std::string planted = ReadFileBytes(m_root / "planted.zip");
        planted.resize(package.size(), '\0');
        fs::create_directories(m_image / "kelvo");
        std::ofstream(m_image / "kelvo" / (kArchive + ".part"), std::ios::binary) << planted;
        std::ofstream(m_image / "kelvo" / (kArchive + ".part.record")) << "\"v1\"\n" << package.size() << "\n";
    }
    void TearDown() override
    {
        if (!m_device.empty())
            Shell("umount " + m_image.string() + "; losetup -d " + m_device);
    }

    const fs::path m_image = m_root / "image";
    std::string m_device;
};

TEST_F(UsersDiskRun, IsNeverTheDownloadDiskAndWhatItHoldsIsNeverTrusted)
{
    const ProgramResult drives = ProgramRun(INSTALLER_EXE, {"--drives"}, {}).Wait();
    const std::size_t line = drives.out.find("\t" + m_image.string() + "\tnever the download disk: a loop device\n");
    ASSERT_NE(line, std::string::npos) << drives.out;
    const std::string letter = drives.out.substr(drives.out.rfind('\n', line) + 1, 2);
    EXPECT_EQ(drives.out.find("download disk: " + letter), std::string::npos) << drives.out;

    // Chosen as C: through a volume map, the folder's file system still decides.
    Drives("C fixed image free=20G\nE removable stick free=8G\n");
    const fs::path log = m_root / "requests.log";
    Serve({.requestLog = log, .extra = {"--etag", "\"v1\""}});
    const ProgramResult result = Run({"--package-key", kKey});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // At most the archive's tail, then the whole body from byte 0: the planted part is not gone on with.
    const std::vector<std::string> gets = PackageGets(log);
    ASSERT_FALSE(gets.empty());
    EXPECT_EQ(gets.back(), "");
    EXPECT_TRUE(std::none_of(gets.begin(), gets.end(), [](const std::string& get) { return get.ends_with('-'); }));
    EXPECT_EQ(ReadFileBytes(m_stick / "kelvoClient/启动课件.txt"), "双击 kelvoClient 文件夹中的程序即可开始上课。\n");
    EXPECT_FALSE(fs::exists(m_stick / "kelvoClient/planted.txt"));
    EXPECT_EQ(ReadFileBytes(m_image / "kelvo" / kArchive), ReadFileBytes(m_cloud / kArchive));
}

// The X server ends while the package downloads: the run stops as a closed window would.
TEST_F(InstallerRunTest, ADisplayThatGoesAwayStopsTheRunWithoutACrash)
{
    const std::string display = ":" + std::to_string(200 + ::getpid() % 500);
    ProgramRun xvfb("/usr/bin/Xvfb", {display, "-nolisten", "tcp"}, {});
    if (!WaitUntil([&] { return fs::exists("/tmp/.X11-unix/X" + display.substr(1)); }, std::chrono::seconds(10)))
        GTEST_SKIP() << "no Xvfb";
    Serve(Rate(300'000));
    const auto run = Start({"--package-key", kKey}, {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display});
    const fs::path part = m_disk / "kelvo" / (kArchive + ".part");
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(part) && fs::file_size(part) > 0; }));
    xvfb.Signal(SIGKILL);
    xvfb.Wait();
    const ProgramResult result = run->Wait();
    EXPECT_EQ(result.exitCode, 1) << result.err; // unattended: a window closed; -1 for a signal
    EXPECT_NE(result.err.find("installer: the display went away\n"), std::string::npos) << result.err;
    EXPECT_TRUE(fs::exists(part));
    ExpectNothingInstalled();
}

} // namespace

// The settings of the program's test twin lie in a folder of the build tree that only root may
// write (as /etc's); one test uses it, so that parallel runs never share it.
TEST_F(InstallerRunTest, SiteSettingsAreUsedOnlyWhenRootAloneCanWriteThemAndReachTheElevatedRun)
{
    const fs::path folder = INSTALLER_SETTINGS_TWIN_DIR;
    const fs::path conf = folder / "installer.conf";
    fs::create_directories(folder);
    fs::permissions(folder, static_cast<fs::perms>(0755));
    struct Cleanup {
        fs::path file;
        ~Cleanup() { fs::remove(file); }
    } cleanup{conf};
    // Only a checkout that root alone can write above can hold settings the program takes.
    std::ofstream(conf) << "# nothing\n";
    fs::permissions(conf, static_cast<fs::perms>(0644));
    if (const auto read = platform::ReadRootOnlyFile(conf.string()); !read && read.Failure().starts_with("folder "))
        GTEST_SKIP() << "the build tree lies where others may write: " << read.Failure();
    const fs::path log = m_root / "storage.log";
    Serve({.requestLog = log});
    const std::string probe = "127.0.0.1:" + m_servers[0]->ReadyValue();
    const std::string settings = "# the school's mirror first\nstorage_urls = http://127.0.0.1:9/setup/ " + BaseUrl() +
        "\nprobe_address = " + probe + "\n";
    const std::vector<std::string> environment{"INSTALLER_VOLUME_MAP=" + (m_root / "volumes.map").string(),
        "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (m_root / "no-bus").string()};
    const auto twin = [&](const std::vector<std::string>& arguments, std::vector<std::string> added = {}) {
        added.insert(added.end(), environment.begin(), environment.end());
        return ProgramRun(INSTALLER_SETTINGS_TWIN, arguments, added).Wait();
    };

    const struct {
        std::string text;
        unsigned mode;
        std::string refusal;
    } refused[] = {{settings, 0666, conf.string() + ": not used: is writable by others"},
        {settings + "mirror = x\n", 0644, conf.string() + ":4: unknown key mirror"},
        {"storage_urls\n", 0644, conf.string() + ":1: not a \"key = value\" line"}};
    for (const auto& row : refused) {
        std::ofstream(conf) << row.text;
        fs::permissions(conf, static_cast<fs::perms>(row.mode));
        const ProgramResult result = twin({"--unattended", "--package-key", kKey});
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.err, "installer: site settings: " + row.refusal + "\n");
    }
    EXPECT_FALSE(fs::exists(log)); // nothing was asked of the storage
    ExpectNothingInstalled();

    std::ofstream(conf) << settings;
    fs::permissions(conf, static_cast<fs::perms>(0644));
    const std::string movedOn = "storage http://127.0.0.1:9/setup/ cannot be reached; trying " + BaseUrl() + "\n";
    const ProgramResult installed = twin({"--unattended", "--package-key", kKey});
    ExpectInstalled(installed);
    EXPECT_NE(installed.err.find(movedOn), std::string::npos) << installed.err;
    // Started the way pkexec starts it: the settings still count (the variables would not).
    // The real drives hold no stick, so a station run shows it: it asks the storage first.
    fs::remove(log);
    const ProgramResult elevated = twin({"--station", "--package-key", "NOPE-1"}, {"PKEXEC_UID=1000"});
    EXPECT_EQ(elevated.exitCode, 2);
    EXPECT_NE(elevated.err.find(movedOn), std::string::npos) << elevated.err;
    EXPECT_NE(elevated.err.find("当前书册的下载文件不存在"), std::string::npos) << elevated.err;
    EXPECT_EQ(ReadFileBytes(log), "HEAD /setup/nope.zip\n");
}

TEST_F(InstallerRunTest, AnswersOfAProxyOrAServerAreNotTakenForTheNetwork)
{
    // A proxy that wants a password, for plain HTTP and for a tunnel.
    Serve({.tlsDir = m_root / "tls"});
    const ScriptServer proxy({"/usr/bin/python3", SupportScript("logging_proxy.py"), "--log",
        (m_root / "proxy.log").string(), "--ask-password"});
    const std::string through = "http://127.0.0.1:" + proxy.ReadyValue();
    for (const std::string scheme : {"http", "https"}) {
        const std::string base = scheme + "://127.0.0.1:" + m_servers[0]->ReadyValue() + "/setup/";
        const ProgramResult result = Run({"--package-key", kKey, "--proxy", through},
            {"INSTALLER_CLOUD_BASE_URL=" + base, "INSTALLER_CA_BUNDLE=" + (m_root / "tls/ca.pem").string()});
        EXPECT_NE(result.exitCode, 0);
        EXPECT_EQ(result.err.find("当前书册的下载文件不存在"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("学校网络的代理服务器拒绝了连接，请联系网络管理员。\n"), std::string::npos)
            << result.err;
    }
    ExpectNothingInstalled();

    // A failing storage's short error page says nothing about the package.
    const ProgramResult failing = Run({"--package-key", kKey},
        {"INSTALLER_CLOUD_BASE_URL=https://127.0.0.1:" + m_servers[0]->ReadyValue() + "/status/503/",
            "INSTALLER_CA_BUNDLE=" + (m_root / "tls/ca.pem").string()});
    EXPECT_EQ(failing.err, "课件下载失败，请检查网络后重试。\n");

    // A HEAD that says 404 without a length goes on; the GET's 404 is the missing package.
    m_servers.clear();
    Serve({.requestLog = m_root / "storage.log", .extra = {"--missing-without-length"}});
    ProgramResult missing = Run({"--package-key", "NOPE-1"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, "当前书册的下载文件不存在，请添加微信kelvohelp001解决！\n");
    EXPECT_NE(ReadFileBytes(m_root / "storage.log").find("GET /setup/nope.zip"), std::string::npos);

    // A digest that the package does not have: damaged, and nothing of it stays.
    m_servers.clear();
    Serve({.extra = {"--repr-digest", "sha-256=:" + std::string(43, 'A') + "=:"}});
    const ProgramResult damaged = Run({"--package-key", kKey});
    EXPECT_EQ(damaged.exitCode, 1);
    EXPECT_EQ(damaged.err, "下载的课件文件已损坏，请重试。\n");
    EXPECT_TRUE(fs::is_empty(m_disk / "kelvo"));
    ExpectNothingInstalled();
}

// The one long test: a mirror that fills its cache before it answers.
TEST_F(InstallerRunTest, AServerThatHoldsTheFirstByteBack90SecondsIsWaitedFor)
{
    Serve({.extra = {"--first-byte-delay", "90"}});
    const ProgramResult result = Run({"--package-key", kKey});
    ExpectInstalled(result);
    EXPECT_NE(result.out.find("正在等待服务器…"), std::string::npos) << result.out;
}

// A free TCP port on loopback for a server that cannot report its own.
int FreeLoopbackPort()
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), size);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(listener);
    return ntohs(address.sin_port);
}

// The package's nginx mirror recipe, in front of the loopback storage: four stations at once
// get the package from the mirror, and the storage sends its bytes once.
TEST_F(InstallerRunTest, TheMirrorRecipeServesFourStationsWithOneCopyOfThePackage)
{
    if (!fs::exists("/usr/sbin/nginx"))
        GTEST_SKIP() << "nginx is not installed";
    const fs::path sent = m_root / "sent.log";
    Serve({.extra = {"--sent-log", sent.string()}});
    const fs::path mirror = m_root / "mirror";
    fs::create_directories(mirror / "cache");
    fs::create_directories(mirror / "temp");
    const int port = FreeLoopbackPort();
    std::string recipe = ReadFileBytes(std::string(INSTALLER_SOURCE_DIR) + "/packaging/nginx-mirror.conf");
    for (const auto& [from, to] :
        {std::pair<std::string, std::string>{"listen 80;", "listen 127.0.0.1:" + std::to_string(port) + ";"},
            {"/var/cache/nginx/courseware", (mirror / "cache").string()},
            {"proxy_pass https://cdn.courseware.example;",
                "proxy_pass http://127.0.0.1:" + m_servers[0]->ReadyValue() + ";"}}) {
        ASSERT_NE(recipe.find(from), std::string::npos) << from;
        for (std::size_t at = 0; (at = recipe.find(from, at)) != std::string::npos; at += to.size())
            recipe.replace(at, from.size(), to);
    }
    std::ofstream(mirror / "site.conf") << recipe;
    std::ofstream(mirror / "nginx.conf") << "user root;\ndaemon off;\nmaster_process off;\npid " << mirror / "pid"
                                         << ";\nevents {}\nhttp {\n    access_log off;\n    client_body_temp_path "
                                         << mirror / "temp"
                                         << ";\n    proxy_temp_path " << mirror / "temp"
                                         << ";\n    include " << mirror / "site.conf"
                                         << ";\n}\n";
    ProgramRun nginx("/usr/sbin/nginx",
        {"-e", (mirror / "error.log").string(), "-p", mirror.string(), "-c", (mirror / "nginx.conf").string()}, {});
    const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/setup/";
    ASSERT_TRUE(
        WaitUntil([&] { return std::system(("curl -s -o /dev/null " + base).c_str()) == 0; }, std::chrono::seconds(10)))
        << ReadFileBytes(mirror / "error.log");

    std::vector<std::unique_ptr<ProgramRun>> stations;
    for (int station = 0; station < 4; ++station) {
        const fs::path folder = m_root / ("station" + std::to_string(station));
        fs::create_directories(folder / "disk");
        fs::create_directories(folder / "stick");
        std::ofstream(folder / "volumes.map") << "C fixed " << (folder / "disk").string() << " free=20G\nE removable "
                                              << (folder / "stick").string() << " free=8G\n";
        stations.push_back(Start({"--package-key", kKey},
            {"INSTALLER_VOLUME_MAP=" + (folder / "volumes.map").string(), "INSTALLER_CLOUD_BASE_URL=" + base}));
    }
    const std::string package = ReadFileBytes(m_cloud / kArchive);
    for (int station = 0; station < 4; ++station) {
        const ProgramResult result = stations[station]->Wait();
        EXPECT_EQ(result.exitCode, 0) << result.err;
        const fs::path folder = m_root / ("station" + std::to_string(station));
        EXPECT_EQ(ReadFileBytes(folder / "disk/kelvo" / kArchive), package);
        EXPECT_EQ(fs::file_size(folder / "stick/kelvoClient/media/课堂动画.bin"), 1536u * 1024);
    }
    std::ifstream counts(sent);
    std::uintmax_t served = 0;
    for (std::uintmax_t count = 0; counts >> count;)
        served += count;
    EXPECT_EQ(served, package.size());
}
