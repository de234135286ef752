/*
 * Hosts one design-mode status bar and the property page that edits it, and moves panel lists
 * between them and files. Loading puts the text into a property bag, has the bar read it and then
 * selects the bar on the page again. Saving runs the other way: apply() writes the page into the
 * bar, and saveFile() writes the bar's stored PanelString, so page edits reach a file only after
 * apply() has succeeded. m_fileName names the file that OK saves to without asking.
 */
#include "StatusBarDesigner.h"

#include "MainWindowPanels.h"
#include "MemoryPropertyBag.h"
#include "PanelListFile.h"
#include "StatusBarError.h"
#include "common/SyncedFile.h"
#include "ppgStatusBar.h"
#include "ucStatusBar.h"
#include "ui/CenterForm.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

StatusBarDesigner::StatusBarDesigner(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("ucStatusBar - Panels"));
    // With user mode off the bar counts as sitting in a designer, so ReadProperties does not start
    // its timer.
    m_bar = new ucStatusBar(this, /*userMode=*/false);
    m_bar->setObjectName(QStringLiteral("stb"));
    m_bar->setFixedHeight(kMainWindowStatusBarHeight / ucStatusBar::TwipsPerPixel);
    m_bar->InitProperties();
    m_page = new ppgStatusBar(this);

    auto* open = new QPushButton(QStringLiteral("Open..."), this);
    auto* save = new QPushButton(QStringLiteral("Save As..."), this);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_apply = new QPushButton(QStringLiteral("Apply"), this);
    m_apply->setEnabled(false);
    ok->setObjectName(QStringLiteral("cmdOK"));
    cancel->setObjectName(QStringLiteral("cmdCancel"));
    m_apply->setObjectName(QStringLiteral("cmdApply"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(open);
    buttons->addWidget(save);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(m_apply);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_bar);
    layout->addWidget(m_page, 0, Qt::AlignHCenter);
    layout->addLayout(buttons);

    // Apply follows the page's changed flag, which is why it starts out disabled.
    connect(m_page, &ppgStatusBar::changedFlagChanged, m_apply, &QPushButton::setEnabled);
    connect(m_page, &ppgStatusBar::errorOccurred, this, &StatusBarDesigner::showError);
    connect(m_apply, &QPushButton::clicked, this, [this] { apply(); });
    connect(ok, &QPushButton::clicked, this, [this] { this->ok(); });
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    connect(open, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Open PanelString"));
        QString error;
        if (!path.isEmpty() && !openFile(path, &error))
            showError(error);
    });
    connect(save, &QPushButton::clicked, this, [this] {
        // A refused field stops here, before any file name is asked for. Cancelling the file
        // question later writes no file, but the edits already applied stay in the bar.
        if (!apply())
            return;
        const QString path = m_askSaveName(m_fileName);
        QString error;
        if (!path.isEmpty() && !saveFile(path, &error))
            showError(error);
    });
    m_page->setSelectedControls({m_bar});
    // The click handler and ok() look this member up when they run, so a question set later
    // through setSaveQuestion replaces the dialog for both.
    m_askSaveName = [this](const QString& suggested) {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Save PanelString"), suggested);
    };
    // Placed as the station's forms are, not wherever the window system puts a new window.
    adjustSize();
    CenterForm(this);
}

bool StatusBarDesigner::ok() {
    if (!apply())
        return false;
    // The main window's list has no file yet: the edits are saved somewhere, never dropped.
    const QString path = m_fileName.isEmpty() ? m_askSaveName(QString()) : m_fileName;
    if (path.isEmpty())
        return false;
    QString error;
    if (!saveFile(path, &error)) {
        showError(error);
        return false;
    }
    close();
    return true;
}

void StatusBarDesigner::showError(const QString& message) {
    QMessageBox::warning(this, windowTitle(), message);
}

bool StatusBarDesigner::apply() {
    try {
        m_page->ApplyChanges();
        // Reached only when ApplyChanges did not throw; after a refused field the page is not
        // marked as unchanged.
        m_page->setChanged(false);
        return true;
    } catch (const StatusBarError& e) {
        showError(QString::fromStdString(e.what()));
        return false;
    }
}

void StatusBarDesigner::loadText(const QString& text) {
    MemoryPropertyBag bag;
    bag.set(QStringLiteral("Font"), QVariant::fromValue(songTi9()));
    bag.set(QStringLiteral("PanelString"), text);
    // ParsePanelString returns before its own Clear when the text is empty, so without this call
    // the previous panels would survive loading an empty list.
    m_bar->control().Clear();
    m_bar->ReadProperties(bag);
    try {
        m_page->setSelectedControls({m_bar});
    } catch (const StatusBarError& e) {
        showError(QString::fromStdString(e.what()));
    }
}

void StatusBarDesigner::loadMainWindowList() {
    loadText(mainWindowPanelString());
}

bool StatusBarDesigner::openFile(const QString& path, QString* error) {
    QString text;
    if (!readPanelListFile(path, text, error))
        return false;
    // Set only after a successful read, so a failed open leaves the earlier list and its file name
    // together.
    m_fileName = path;
    loadText(text);
    return true;
}

bool StatusBarDesigner::saveFile(const QString& path, QString* error) {
    // Whole or not at all: a full disk leaves the old list as it was.
    const SyncedFile::Result saved = SyncedFile::write(
        path, m_bar->control().StoredPanelString().toUtf8(), SyncedFile::Place::Replace);
    if (!saved.written()) {
        if (error)
            *error = QStringLiteral("Cannot save %1: %2").arg(path, saved.why);
        return false;
    }
    // A failed save keeps the earlier name, so a later OK still goes to the file used before.
    m_fileName = path;
    return true;
}
