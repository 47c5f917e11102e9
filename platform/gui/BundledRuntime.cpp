/*
 * Adds the earlier layout's plugin folder to Qt's library paths only when the launcher carries
 * Qt's configuration, the current runtime's platforms folder is missing and the earlier layout's
 * platforms folder exists.
 */
#include "BundledRuntime.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include "platform/RuntimeLayout.h"

namespace korv::gui {

void UseEarlierBundlePluginsUntilUpdated(const std::string& folder) {
    if (!QFile::exists(QStringLiteral(":/qt/etc/qt.conf"))) return;
    const auto platforms = [&](std::string_view plugins) {
        return QString::fromStdString(folder + std::string(plugins) + "/platforms");
    };
    if (QFileInfo(platforms(kRuntimePlugins)).isDir()) return;
    if (!QFileInfo(platforms(kOldRuntimePlugins)).isDir()) return;
    QCoreApplication::addLibraryPath(
        QString::fromStdString(folder + std::string(kOldRuntimePlugins)));
}

}  // namespace korv::gui
