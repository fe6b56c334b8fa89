#include "settings/settings_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <cstring>
#include <future>
#include <map>
#include <random>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kelvaron {
namespace {

// A file's text for a place and the stored format, drop option and history.
std::string Text(int x, int y, int format = -1, bool dropAdds = false, bool historyShown = false) {
    return SettingsText(
        {x,
         y,
         {format < 0 ? DisplayFormat::HoursMinutesSeconds : static_cast<DisplayFormat>(format),
          format >= 0, dropAdds, historyShown}});
}

TEST(SettingsFile, SavesAtomicallyAndAFailedSaveKeepsTheOldFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("config/kelvaron/Kelvaron.ini"));
    const std::string first = Text(1, 2);
    ASSERT_TRUE(SaveSettingsFile(path, first));  // the folder is made too
    EXPECT_EQ(ReadFileBytes(path), first);
    const std::string second = Text(3, 4, 2, true, true);
    ASSERT_TRUE(SaveSettingsFile(path, second));
    EXPECT_EQ(ReadFileBytes(path), second);

    // A folder that cannot be written (unless root, who can write anywhere).
    QFile::setPermissions(QFileInfo(path).absolutePath(), QFile::ReadOwner | QFile::ExeOwner);
    if (!QFileInfo(QFileInfo(path).absolutePath()).isWritable()) {
        EXPECT_FALSE(SaveSettingsFile(path, first));
        EXPECT_EQ(ReadFileBytes(path), second);
    }
    QFile::setPermissions(QFileInfo(path).absolutePath(),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A path whose folder is a file: no save, nothing lost.
    EXPECT_FALSE(SaveSettingsFile(path + QStringLiteral("/x.ini"), first));
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files),
              QStringList{QStringLiteral("Kelvaron.ini")});
}

// What stands in the settings file's place, in a folder of its own.
enum class Kind {
    Nothing,
    Regular,
    LinkToRegular,
    LinkToLinkToRegular,
    Fifo,
    LinkToFifo,
    Directory,
    LinkToDirectory,
    Socket,
    LinkToSocket,
    LinkToDevice,
    Dangling,
    LinkLoop,
};

// Differs from every text the place tests save, so an untouched file can be told from a written
// one. The array ends in a NUL that is not part of the file, hence strlen and not sizeof where it
// is written.
constexpr char kOldText[] = "[Settings]\r\nPosX=7\r\n";

// Gives the path in the 8-bit form that system calls take. A pointer from constData() is valid
// only while the returned array lives, so keep the array in a variable if the pointer is needed
// beyond one expression.
QByteArray Local(const QString& path) { return QFile::encodeName(path); }

// Returns void because the ASSERT macros leave a function with a plain return.
void MakeSocket(const QByteArray& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, so that one byte of the zeroed address remains as the terminating NUL: a
    // 108-byte sun_path takes a path of at most 107 bytes.
    ASSERT_LT(static_cast<std::size_t>(path.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    // Binding creates the node in the folder, and closing the descriptor does not remove it. What
    // remains is a socket nobody listens on.
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

// A character device for a link to lead to. As root, a node of the null
// device made in the folder, so that a save that wrongly replaced it would
// replace only that; otherwise /dev/null itself, which nobody else can replace.
QByteArray DeviceIn(const QTemporaryDir& dir) {
    if (::geteuid() != 0) {
        return "/dev/null";
    }
    const QByteArray node = Local(dir.filePath(QStringLiteral("device")));
    // Even root may be refused this, in a container for instance. The empty result makes Make
    // return false, and the case is skipped.
    if (::mknod(node.constData(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
        return {};
    }
    return node;
}

// Makes what kind says at dir/Kelvaron.ini (targets beside it); false when
// this machine cannot make it.
bool Make(const QTemporaryDir& dir, Kind kind) {
    // Needs a fresh folder for each call: mkfifo, mkdir, symlink and bind all fail on a name that
    // exists.
    const QByteArray ini = Local(dir.filePath(QStringLiteral("Kelvaron.ini")));
    const QByteArray target = Local(dir.filePath(QStringLiteral("target")));
    const auto write = [](const QByteArray& path) {
        QFile file(QFile::decodeName(path));
        return file.open(QIODevice::WriteOnly) &&
               file.write(kOldText) == static_cast<qint64>(std::strlen(kOldText));
    };
    // A bare "target" is resolved from the folder of the link, not from the working directory.
    // Other cases pass a full path, so both forms of link text are covered.
    const auto link = [&](const QByteArray& to) { return ::symlink(to, ini) == 0; };
    switch (kind) {
        case Kind::Nothing:
            return true;
        case Kind::Regular:
            return write(ini);
        case Kind::LinkToRegular:
            return write(target) && link("target");
        case Kind::LinkToLinkToRegular: {
            // The chain runs from Kelvaron.ini by full path to target2, and from there by the
            // relative name to target, which holds the old text.
            const QByteArray second = target + QByteArray("2");
            return write(target) && ::symlink("target", second) == 0 && link(second);
        }
        case Kind::Fifo:
            return ::mkfifo(ini, 0600) == 0;
        case Kind::LinkToFifo:
            return ::mkfifo(target, 0600) == 0 && link("target");
        case Kind::Directory:
            return ::mkdir(ini, 0700) == 0;
        case Kind::LinkToDirectory:
            return ::mkdir(target, 0700) == 0 && link(target);
        case Kind::Socket:
            MakeSocket(ini);
            return true;
        case Kind::LinkToSocket:
            MakeSocket(target);
            return link("target");
        case Kind::LinkToDevice: {
            const QByteArray device = DeviceIn(dir);
            return !device.isEmpty() && link(device);
        }
        // Makes the same link as for a regular file but no target, so following it finds nothing.
        case Kind::Dangling:
            return link("target");
        // The link names itself, so following it fails with ELOOP, while lstat still sees a link.
        case Kind::LinkLoop:
            return link("Kelvaron.ini");
    }
    return false;
}

// Every entry of a folder as lstat(2) sees it (a regular file with its bytes,
// a link with its text), and the node a link outside leads to.
std::map<std::string, std::string> Snapshot(const QString& folder) {
    // A sorted map of plain strings, so two snapshots compare with == and a failed comparison
    // prints what differs.
    std::map<std::string, std::string> entries;
    const QByteArray base = Local(folder);
    const auto describe = [](const QByteArray& path, bool follow) {
        struct stat st {};
        // A link that leads nowhere or loops ends up here when followed. That is an ordinary
        // description, equal before and after a save that did nothing.
        if ((follow ? ::stat : ::lstat)(path.constData(), &st) != 0) {
            return std::string("(none)");
        }
        // The inode number gives away a node replaced by another with the same type and content,
        // which the text alone would not show.
        std::string text = std::to_string(st.st_mode) + " ino " + std::to_string(st.st_ino) +
                           " rdev " + std::to_string(st.st_rdev);
        if (S_ISLNK(st.st_mode)) {
            char to[4096] = {};
            const ssize_t length = ::readlink(path.constData(), to, sizeof to);
            // readlink adds no NUL and returns -1 on failure, so the length decides how much is
            // taken, and a failure gives an empty text.
            text += " -> " + std::string(to, length > 0 ? static_cast<std::size_t>(length) : 0);
        } else if (S_ISREG(st.st_mode)) {
            QFile file(QFile::decodeName(path));
            // Contents are read for regular files alone: opening a FIFO here would wait for a
            // writer.
            text +=
                " '" + (file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "?") + "'";
        }
        return text;
    };
    if (DIR* d = ::opendir(base.constData()); d != nullptr) {
        while (const dirent* entry = ::readdir(d)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                entries[name] = describe(base + '/' + entry->d_name, false);
            }
        }
        ::closedir(d);
    }
    // This follows the link, so it also covers a device outside the folder, which the listing
    // cannot show. The brackets and blanks keep the key apart from the names the tests create.
    entries["(what Kelvaron.ini leads to)"] = describe(base + "/Kelvaron.ini", true);
    return entries;
}

// The FIFOs of a folder opened for writing and closed again: a reader held up
// in open(2) or read(2) on one of them goes on.
void ReleaseFifos(const QString& folder) {
    // QDir::System is what brings FIFOs into the listing. O_NONBLOCK makes the open fail at once
    // on a FIFO without a reader instead of waiting for one, and with no O_TRUNC a regular file
    // keeps its bytes.
    for (const QString& name : QDir(folder).entryList(QDir::System | QDir::Files)) {
        const int fd =
            ::open(Local(QDir(folder).filePath(name)).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

// Shared by the reading and the writing test. "Nothing" is marked as not regular because there is
// nothing to read, yet a save there must succeed, so the writing test treats it separately.
const struct PlaceCase {
    Kind kind;
    const char* name;
    bool regular;  // read and written; else never opened, never replaced
} kPlaces[] = {
    {Kind::Nothing, "nothing", false},
    {Kind::Regular, "a regular file", true},
    {Kind::LinkToRegular, "a link to a regular file", true},
    {Kind::LinkToLinkToRegular, "a link to a link to a regular file", true},
    {Kind::Fifo, "a FIFO", false},
    {Kind::LinkToFifo, "a link to a FIFO", false},
    {Kind::Directory, "a directory", false},
    {Kind::LinkToDirectory, "a link to a directory", false},
    {Kind::Socket, "a socket", false},
    {Kind::LinkToSocket, "a link to a socket", false},
    {Kind::LinkToDevice, "a link to a character device", false},
    {Kind::Dangling, "a link that leads nowhere", false},
    {Kind::LinkLoop, "a link to itself", false},
};

TEST(ReadFileBytes, ReadsARegularFileAndOpensNothingElse) {
    for (const PlaceCase& c : kPlaces) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        if (!Make(dir, c.kind)) {
            std::printf("skipped: %s cannot be made here\n", c.name);
            continue;
        }
        const QString ini = dir.filePath(QStringLiteral("Kelvaron.ini"));
        // Runs in a thread of its own because opening a FIFO for reading can block without end,
        // and the test must be able to notice that.
        std::future<std::optional<std::string>> read =
            std::async(std::launch::async, [&] { return ReadFileBytes(ini); });
        if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << c.name << ": the read waits";
            // Without this the test would hang after reporting: get() waits for the thread, and so
            // does the destructor of a future made by std::async.
            ReleaseFifos(dir.path());
        }
        const std::optional<std::string> bytes = read.get();
        if (c.regular) {
            EXPECT_EQ(bytes, std::string(kOldText)) << c.name;
        } else {
            EXPECT_EQ(bytes, std::nullopt) << c.name;
        }
    }
}

TEST(SettingsFile, WritesARegularFileOrThroughALinkToOneAndNothingElse) {
    const std::string text = Text(1, 2, 2, true, false);
    for (const PlaceCase& c : kPlaces) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        if (!Make(dir, c.kind)) {
            std::printf("skipped: %s cannot be made here\n", c.name);
            continue;
        }
        const QString ini = dir.filePath(QStringLiteral("Kelvaron.ini"));
        const std::map<std::string, std::string> before = Snapshot(dir.path());
        const SaveOutcome saved = SaveSettingsFile(ini, text);
        std::map<std::string, std::string> after = Snapshot(dir.path());
        if (c.kind == Kind::Nothing || c.regular) {
            EXPECT_TRUE(saved) << c.name << ": " << saved.reason.toStdString();
            EXPECT_EQ(ReadFileBytes(ini), text) << c.name;
            // The links stay links, with their text; only the file they lead to changed.
            for (const auto& [name, entry] : before) {
                if (entry.find(" -> ") != std::string::npos) {
                    EXPECT_EQ(after[name], entry) << c.name << ", " << name;
                }
            }
        } else {
            EXPECT_FALSE(saved) << c.name;
            EXPECT_FALSE(saved.reason.isEmpty()) << c.name;
            EXPECT_EQ(after, before) << c.name;  // nothing replaced, nothing made
        }
        if (c.kind == Kind::LinkToDevice && ::geteuid() != 0) {
            struct stat null {};
            ASSERT_EQ(::stat("/dev/null", &null), 0);
            EXPECT_TRUE(S_ISCHR(null.st_mode));
        }
    }
}

// What a save does under a file-size limit (RLIMIT_FSIZE, SIGXFSZ ignored,
// as a shell's `ulimit -f` leaves it), in a child process so that the limit
// binds the save alone: saved, and the reason when not.
std::pair<bool, std::string> SaveUnderSizeLimit(const QString& path, const std::string& text,
                                                rlim_t limit) {
    // The child reports through this pipe: one character, 1 or 0, followed by the reason. "0File
    // too large" becomes false with "File too large".
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        return {false, "no pipe"};
    }
    const pid_t child = ::fork();
    // The child must end in _exit: returning would run the remaining tests a second time, and a
    // normal exit would flush output buffers copied from the parent.
    if (child == 0) {
        ::close(pipeEnds[0]);
        // By default this signal kills the process. Ignored, it lets the write fail with EFBIG,
        // which the save can then report.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit bound{};
        ::getrlimit(RLIMIT_FSIZE, &bound);
        // Lowers the soft limit and leaves the hard one, which needs no privilege.
        bound.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &bound);
        const SaveOutcome saved = SaveSettingsFile(path, text);
        const std::string report = std::string(saved ? "1" : "0") + saved.reason.toStdString();
        // The size limit applies to files and not to pipes, so the report gets through even with a
        // limit of 0.
        [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    // The parent's writing end has to be closed before this loop, or the read would never see the
    // end of the input. Reading comes before waitpid so that a long report cannot leave both sides
    // waiting.
    std::string report;
    char buffer[256];
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
        report.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A failed fork also arrives here, with child at -1 and status still 0, which looks like a
    // normal exit; hence the separate test of child. An empty report means that the child ended
    // without telling its result.
    if (child < 0 || !WIFEXITED(status) || report.empty()) {
        return {false, "the child did not report"};
    }
    return {report[0] == '1', report.substr(1)};
}

TEST(SettingsFile, AFailedWriteReturnsFalseAndLeavesTheOldBytes) {
    const std::string text = Text(1024, -30, 1, true, true);
    const rlim_t size = text.size();
    const struct {
        rlim_t limit;
        bool oldFile;
        bool saved;
    } cases[] = {
        {0, true, false},         // not one byte
        {16, true, false},        // torn after 16 bytes before
        {size - 1, true, false},  // all but the last byte
        {16, false, false},       // no old file: none made either
        {size, true, true},       // exactly enough
        {size, false, true},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString ini = dir.filePath(QStringLiteral("Kelvaron.ini"));
        const std::string old = Text(5, 6);
        if (c.oldFile) {
            ASSERT_TRUE(SaveSettingsFile(ini, old));
        }
        const auto [saved, reason] = SaveUnderSizeLimit(ini, text, c.limit);
        const std::string label = std::to_string(c.limit) + (c.oldFile ? " over a file" : "");
        EXPECT_EQ(saved, c.saved) << label;
        EXPECT_EQ(reason, c.saved ? "" : "File too large") << label;
        const QStringList left =
            QDir(dir.path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        if (c.saved) {
            EXPECT_EQ(ReadFileBytes(ini), text) << label;
        } else if (c.oldFile) {
            EXPECT_EQ(ReadFileBytes(ini), old) << label;  // every byte as it was
        }
        // No temporary file is left behind.
        EXPECT_EQ(left, c.saved || c.oldFile ? QStringList{QStringLiteral("Kelvaron.ini")}
                                             : QStringList{})
            << label;
    }
}

// With no file beside the program the path in the config folder is returned, although no file
// exists there either and the program's folder is writable. An empty file beside the program is
// enough to change the answer: its presence counts, not its content.
TEST(IniPath, PrefersAWritableFileBesideTheProgram) {
    QTemporaryDir program;
    QTemporaryDir config;
    EXPECT_EQ(IniPath(program.path(), config.path()),
              config.filePath(QStringLiteral("Kelvaron.ini")));
    QFile beside(program.filePath(QStringLiteral("Kelvaron.ini")));
    ASSERT_TRUE(beside.open(QIODevice::WriteOnly));
    beside.close();
    EXPECT_EQ(IniPath(program.path(), config.path()),
              program.filePath(QStringLiteral("Kelvaron.ini")));
}

}  // namespace
}  // namespace kelvaron
