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

constexpr std::size_t kTextValueLength = 7;  // the reader's buffer holds 7 characters

std::string_view Trim(std::string_view text) {
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
    };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool SameNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
               };
               return lower(x) == lower(y);
           });
}

// A whole signed decimal integer, nothing else; nullopt for anything else and
// for numbers beyond 64 bits.
std::optional<std::int64_t> Integer(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// "True", "False" (any letter case) or a number (0 false, any other true),
// read from at most 7 characters; anything else gives the default, false.
bool Boolean(const std::optional<std::string>& value) {
    if (!value) {
        return false;
    }
    const std::string_view text = Trim(std::string_view(*value).substr(0, kTextValueLength));
    if (SameNoCase(text, "True")) {
        return true;
    }
    if (const std::optional<std::int64_t> number = Integer(text)) {
        return *number != 0;
    }
    return false;
}

// R(x): nearest whole number, halves to even.
double RoundHalfEven(double x) { return std::nearbyint(x); }

int ClampToInt(double value) {
    constexpr double kMax = std::numeric_limits<int>::max();
    constexpr double kMin = std::numeric_limits<int>::min();
    return std::isnan(value) ? 0 : static_cast<int>(std::clamp(value, kMin, kMax));
}

// R(a) \ R(b), truncated toward zero.
int TwipsQuotient(double a, double b) {
    const double divisor = RoundHalfEven(b);
    return divisor == 0 ? 0 : ClampToInt(std::trunc(RoundHalfEven(a) / divisor));
}

bool TitleBarOnAScreen(int x, int y, const ScreenFigures& figures) {
    const std::int64_t left = x;
    const std::int64_t top = y;
    const std::int64_t right = left + std::max(figures.windowWidth, 1);
    const std::int64_t bottom = top + std::max(figures.titleBarHeight, 1);
    return std::any_of(figures.screens.begin(), figures.screens.end(), [&](const PixelRect& s) {
        return left < std::int64_t{s.x} + s.width && right > s.x &&
               top < std::int64_t{s.y} + s.height && bottom > s.y;
    });
}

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

IniReader::IniReader(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        bytes.remove_prefix(3);  // a UTF-8 byte-order mark
    }
    std::string section;
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        std::string_view line = Trim(bytes.substr(0, end));
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        if (line.empty() || line.front() == ';' || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            if (close != std::string_view::npos) {
                section = std::string(Trim(line.substr(1, close - 1)));
            }
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        entries_.push_back({section, std::string(Trim(line.substr(0, equals))),
                            std::string(Trim(line.substr(equals + 1)))});
    }
}

std::optional<std::string> IniReader::Value(std::string_view section, std::string_view key) const {
    for (const Entry& entry : entries_) {
        if (SameNoCase(entry.section, section) && SameNoCase(entry.key, key)) {
            return entry.value;  // the first of duplicates
        }
    }
    return std::nullopt;
}

LoadedSettings ReadSettings(const std::optional<std::string>& bytes, const ScreenFigures& figures) {
    const IniReader ini(bytes ? std::string_view(*bytes) : std::string_view());
    LoadedSettings loaded;
    const auto integer = [&](std::string_view key) -> std::optional<std::int64_t> {
        const std::optional<std::string> value = ini.Value("Settings", key);
        return value ? Integer(*value) : std::nullopt;
    };

    const int centreX =
        figures.primary.x +
        TwipsQuotient((figures.primary.width - figures.windowWidth) * figures.twipsPerPixelX,
                      2 * figures.twipsPerPixelX);
    const int centreY =
        figures.primary.y +
        TwipsQuotient((figures.primary.height - figures.windowHeight) * figures.twipsPerPixelY,
                      2 * figures.twipsPerPixelY);
    const std::optional<std::int64_t> x = integer("PosX");
    const std::optional<std::int64_t> y = integer("PosY");
    loaded.posX = x ? ClampToInt(static_cast<double>(*x)) : centreX;
    loaded.posY = y ? ClampToInt(static_cast<double>(*y)) : centreY;
    // A position out of reach (a monitor since unplugged, a hand-edited value)
    // would leave the window where nobody can grab it.
    if (!TitleBarOnAScreen(loaded.posX, loaded.posY, figures)) {
        loaded.posX = centreX;
        loaded.posY = centreY;
    }

    const std::optional<std::int64_t> format = integer("Format");
    loaded.values.SavedFormat =
        format && *format >= 0 && *format <= 2 ? static_cast<std::int16_t>(*format) : -1;
    loaded.values.SavedDropAdds = Boolean(ini.Value("Settings", "DnDisAdd"));
    loaded.values.SavedHistoryVisible = Boolean(ini.Value("History", "Visible"));
    return loaded;
}

LoadedSettings MergeWithFileNow(const LoadedSettings& read, const LoadedSettings& now,
                                const std::optional<LoadedSettings>& onDisk) {
    if (!onDisk) {
        return now;
    }
    const auto pick = [](const auto& readValue, const auto& nowValue, const auto& diskValue) {
        return nowValue == readValue ? diskValue : nowValue;
    };
    LoadedSettings merged = now;
    if (now.posX == read.posX && now.posY == read.posY) {
        merged.posX = onDisk->posX;
        merged.posY = onDisk->posY;
    }
    merged.values.SavedFormat =
        pick(read.values.SavedFormat, now.values.SavedFormat, onDisk->values.SavedFormat);
    merged.values.SavedDropAdds =
        pick(read.values.SavedDropAdds, now.values.SavedDropAdds, onDisk->values.SavedDropAdds);
    merged.values.SavedHistoryVisible =
        pick(read.values.SavedHistoryVisible, now.values.SavedHistoryVisible,
             onDisk->values.SavedHistoryVisible);
    return merged;
}

std::string SettingsText(int posX, int posY, const SavedValues& values) {
    const auto boolean = [](bool b) { return b ? "True" : "False"; };
    std::string text;
    text += "[Settings]\r\n";
    text += "PosX=" + std::to_string(posX) + "\r\n";
    text += "PosY=" + std::to_string(posY) + "\r\n";
    text += "Format=" + std::to_string(values.SavedFormat) + "\r\n";
    text += std::string("DnDisAdd=") + boolean(values.SavedDropAdds) + "\r\n";
    text += "\r\n";
    text += "[History]\r\n";
    text += std::string("Visible=") + boolean(values.SavedHistoryVisible) + "\r\n";
    return text;
}

int PixelsForTwips(double twips, double twipsPerPixel) {
    return TwipsQuotient(twips, twipsPerPixel);
}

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
