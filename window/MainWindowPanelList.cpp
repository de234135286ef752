/*
 * Reads the panel list file named in the local configuration and turns a failure into one log
 * line, leaving `panelString` empty so that the designed panels apply.
 */
#include "MainWindowPanelList.h"

#include "statusbar/PanelListFile.h"
#include "store/ConfigKeys.h"
#include "store/RegularFile.h"
#include "store/coConfig.h"

MainWindowPanelList readMainWindowPanelList(const ProgramPaths& paths) {
    MainWindowPanelList list;
    const QString name = coConfig(paths)
                             .LocalConfig(ConfigKeys::name(ConfigKeys::PanelFile.key),
                                          ConfigKeys::name(ConfigKeys::Window))
                             .trimmed();
    // A missing or blank name is not a problem: all fields stay empty.
    if (name.isEmpty())
        return list;
    list.file = ProgramPaths::resolve(name, paths.programFolder);
    QString error;
    // A FIFO would hold the window before it shows; a link another user placed is not read.
    if (const QString kind = RegularFile::irregularKind(list.file); !kind.isEmpty()) {
        list.problem =
            panelListProblemLine(list.file, kind + QStringLiteral(", not a regular file"));
        return list;
    }
    if (!readPanelListFile(list.file, list.panelString, &error)) {
        // Drops whatever a failed read left behind, as only an empty string selects the designed
        // panels.
        list.panelString.clear();
        list.problem = panelListProblemLine(list.file, error);
    } else if (list.panelString.isEmpty()) {
        // The read itself succeeded here, so without this line the default panels would appear
        // unexplained.
        list.problem = panelListProblemLine(list.file, QStringLiteral("the file is empty"));
    }
    return list;
}

QString panelListProblemLine(const QString& file, const QString& why) {
    return QStringLiteral("状态栏面板文件") + file + QStringLiteral("不能使用（") + why +
           QStringLiteral("），使用默认面板！");
}
