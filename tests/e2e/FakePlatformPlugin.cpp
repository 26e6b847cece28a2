// What an attacker leaves in a folder: a library that Qt takes for a platform theme plugin, a
// kind Qt looks for in the plugin path given by -platformpluginpath, under the names the
// platforms ask for (and "launch-test", the theme the launch test asks for, so that no theme
// installed under one of those names is taken first). Loading it is enough to run its code;
// this one only leaves a mark, the file named by LAUNCH_MARK, and then fails as a plugin.
#include <QObject>
#include <QtPlugin>

#include <cstdio>
#include <cstdlib>

namespace {

const bool marked = [] {
    if (const char *mark = std::getenv("LAUNCH_MARK")) {
        if (std::FILE *file = std::fopen(mark, "w"))
            std::fclose(file);
    }
    return true;
}();

} // namespace

class FakePlatformPlugin : public QObject
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QPA.QPlatformThemeFactoryInterface.5.1" FILE
                          "FakePlatformPlugin.json")
};

#include "FakePlatformPlugin.moc"
