#pragma once

#include <QString>
#include <QWidget>
#include <functional>

class QPushButton;
class ppgStatusBar;
class ucStatusBar;

/**
 * A small designer: one bar in design mode and its "Panels" page with Apply, OK and Cancel,
 * opening and saving a PanelString file (UTF-8, CR LF between panels).
 */
class StatusBarDesigner : public QWidget {
    Q_OBJECT

public:
    explicit StatusBarDesigner(QWidget* parent = nullptr);

    /** Reads the file into the bar; false (with *error set) when it cannot be read. */
    bool openFile(const QString& path, QString* error = nullptr);
    /** Writes the bar's stored PanelString; false (with *error set) on failure. */
    bool saveFile(const QString& path, QString* error = nullptr);
    /** Loads the main window's twelve panels into the bar. */
    void loadMainWindowList();

    ucStatusBar* bar() const { return m_bar; }
    ppgStatusBar* page() const { return m_page; }
    QString fileName() const { return m_fileName; }

    /** Apply: writes the page into the bar; false when the bar refused a field. */
    bool apply();
    /** OK: applies, saves to the open file or, with none (the main window's list), asks for
     * one; closes once saved. Stays open when the save failed or the question was cancelled. */
    bool ok();

    /** Asks for the file to save into (the suggestion first); empty when cancelled. */
    using SaveQuestion = std::function<QString(const QString& suggested)>;
    void setSaveQuestion(SaveQuestion ask) { m_askSaveName = std::move(ask); }

private:
    void showError(const QString& message);
    void loadText(const QString& text);

    ucStatusBar* m_bar;
    ppgStatusBar* m_page;
    QPushButton* m_apply;
    QString m_fileName;
    SaveQuestion m_askSaveName;
};
