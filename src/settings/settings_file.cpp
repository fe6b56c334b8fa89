#include "settings/settings_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvaron {
namespace {

QString ErrorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Writes all of bytes to fd; empty, or why not.
QString WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return ErrorText(written < 0 ? errno : EIO);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// Where a save writes: the path itself (a regular file, or nothing yet), or
// the regular file a symbolic link there leads to; else why not.
struct SaveTarget {
    QString path;
    QString refusal;  // empty when path may be written
};

SaveTarget TargetOf(const QString& path) {
    const QFileInfo info(path);
    if (info.isSymLink()) {
        // People keep their dotfiles in a repository, linked from the
        // configuration folder: a link to a regular file is followed. A link
        // that leads nowhere (or round in a circle) makes no file at its end.
        const QString target = info.canonicalFilePath();
        if (target.isEmpty()) {
            return {{}, QStringLiteral("it is a symbolic link that leads nowhere")};
        }
        if (!QFileInfo(target).isFile()) {
            return {
                {},
                QStringLiteral("it is a symbolic link to something that is not a regular file")};
        }
        return {target, {}};
    }
    if (info.exists() && !info.isFile()) {  // a folder, FIFO, socket or device
        return {{}, QStringLiteral("it is not a regular file")};
    }
    return {path, {}};
}

}  // namespace

QString IniPath(const QString& programFolder, const QString& configFolder) {
    const QString portable = QDir(programFolder).filePath(QStringLiteral("Kelvaron.ini"));
    const QFileInfo info(portable);
    if (info.isFile() && info.isWritable() && QFileInfo(programFolder).isWritable()) {
        return portable;
    }
    return QDir(configFolder).filePath(QStringLiteral("Kelvaron.ini"));
}

std::optional<std::string> ReadFileBytes(const QString& path) {
    // Opened here rather than by QFile, which cannot open without waiting:
    // a FIFO would hold open(2) up until a writer comes. What is no regular
    // file is not opened at all (a device may act on being opened); what is
    // put in its place between the look and the opening is not waited for
    // (O_NONBLOCK) and not read (it is not the same regular file).
    const QByteArray name = QFile::encodeName(path);
    struct stat before {};
    if (::stat(name.constData(), &before) != 0 || !S_ISREG(before.st_mode)) {
        return std::nullopt;
    }
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return std::nullopt;
    }
    QFile file;
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != before.st_dev ||
        opened.st_ino != before.st_ino ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    // A settings file is a few lines; a huge file is no settings file.
    const QByteArray bytes = file.read(1 << 20);
    if (file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

SaveOutcome SaveSettingsFile(const QString& path, const std::string& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    const SaveTarget target = TargetOf(path);
    if (!target.refusal.isEmpty()) {
        return {false, target.refusal};
    }
    // Written beside the old file and renamed over it: a failure or a kill at
    // any moment leaves the old file or the new one.
    QSaveFile file(target.path);
    if (!file.open(QIODevice::WriteOnly)) {
        return {false, file.errorString()};
    }
    // Not QSaveFile::write(): it only fills a buffer, commit() renames the
    // file even when writing that buffer out failed (a full disk, a size
    // limit), and a short write leaves no reason. The bytes go to the new
    // file's descriptor instead, every write checked, and the flush to disk
    // too (commit() ignores its failure).
    QString failure = WriteAll(file.handle(), text);
    if (failure.isEmpty() && ::fdatasync(file.handle()) != 0) {
        failure = ErrorText(errno);
    }
    if (!failure.isEmpty()) {
        file.cancelWriting();  // the commit removes the new file, the old one stays
        file.commit();
        return {false, failure};
    }
    if (!file.commit()) {
        return {false, file.errorString()};
    }
    return {true, {}};
}

}  // namespace kelvaron
