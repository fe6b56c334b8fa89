// The desktop files name the program by the same application id as the one it
// reports to the session (QGuiApplication::setDesktopFileName).
#include <gtest/gtest.h>

#include <QFile>
#include <QString>

#include "app/application.h"
#include "qt_environment.h"

namespace kelvaron::app {
namespace {

QString Read(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromUtf8(file.readAll());
}

TEST(DesktopFiles, ShareTheApplicationId) {
    const QString id = QString::fromUtf16(kApplicationId);
    const QString data = QStringLiteral(KELVARON_DATA_DIR "/");
    const QString desktop = Read(data + id + QStringLiteral(".desktop"));
    EXPECT_TRUE(desktop.contains(QStringLiteral("\nIcon=") + id + u'\n'));
    // Files from a file manager come as URLs.
    EXPECT_TRUE(desktop.contains(QStringLiteral("\nExec=kelvaron %U\n")));
    for (const char* type : {"audio/mpeg;", "audio/x-wav;", "video/mp4;"}) {
        EXPECT_TRUE(desktop.contains(QString::fromLatin1(type))) << type;
    }
    // Listing folders would make the calculator the desktop's folder opener;
    // the file managers' own actions offer it for folders instead.
    EXPECT_FALSE(desktop.contains(QStringLiteral("inode/directory")));
    const QString metainfo = Read(data + id + QStringLiteral(".metainfo.xml"));
    EXPECT_TRUE(metainfo.contains(QStringLiteral("<id>") + id + QStringLiteral("</id>")));
    EXPECT_TRUE(metainfo.contains(QStringLiteral("<launchable type=\"desktop-id\">") + id +
                                  QStringLiteral(".desktop</launchable>")));
    EXPECT_TRUE(QFile::exists(data + QStringLiteral("icons/") + id + QStringLiteral(".svg")));
}

}  // namespace
}  // namespace kelvaron::app
