#pragma once

#include "dialogs/MessageBoxes.h"
#include "store/ProgramPaths.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <vector>

/** Readable QStrings in failure messages. */
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

/** What the platform delivers for a double click: press, release, press, double click, release. */
void DoubleClick(QWidget* widget, QPoint pos);

/** One message box a dialog asked for. */
struct ShownBox {
    QMessageBox::Icon icon;
    QString text;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;
};

/** Answers message boxes from a script (the default button when the script is empty). */
class ScriptedBoxes final : public MessageBoxes {
public:
    QMessageBox::StandardButton show(QWidget*, QMessageBox::Icon icon, const QString& text,
                                     QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton defaultButton) override {
        shown.push_back({icon, text, buttons, defaultButton});
        if (answers.empty())
            return defaultButton;
        const auto a = answers.front();
        answers.pop_front();
        return a;
    }
    QStringList texts() const {
        QStringList t;
        for (const auto& b : shown)
            t << b.text;
        return t;
    }

    std::deque<QMessageBox::StandardButton> answers;
    std::vector<ShownBox> shown;
};

/** A program folder of its own with an empty INI file and a private key file. */
class ProgramFolder {
public:
    ProgramFolder() {
        qputenv("SMSCLIENT_KEY_FILE", (m_keys.path() + QStringLiteral("/secret.key")).toUtf8());
        paths.programFolder = m_dir.path();
        paths.iniFile = m_dir.path() + QStringLiteral("/smsclient.ini");
    }
    QString path() const { return m_dir.path(); }
    QString iniText() const {
        QFile f(paths.iniFile);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    /** The keys of one section in the order the file holds them. */
    QStringList keysOf(const QString& section) const {
        QStringList keys;
        bool inSection = false;
        for (const QString& raw : iniText().split(QLatin1Char('\n'))) {
            const QString line = raw.trimmed();
            if (line.startsWith(QLatin1Char('[')))
                inSection = line == QLatin1Char('[') + section + QLatin1Char(']');
            else if (inSection && line.contains(QLatin1Char('=')))
                keys << line.left(line.indexOf(QLatin1Char('='))).trimmed();
        }
        return keys;
    }

    ProgramPaths paths;

private:
    QTemporaryDir m_dir;
    QTemporaryDir m_keys;
};

/**
 * Runs `open` (which shows a modal dialog and returns when it closes) and, once the dialog of
 * type T is up, `act` on it. A dialog still open after `act` is rejected, so a failing test
 * cannot hang.
 */
template <typename T>
bool whileModal(const std::function<void()>& open, const std::function<void(T*)>& act) {
    bool reached = false;
    auto* poll = new QTimer;
    poll->setInterval(5);
    QDeadlineTimer deadline(10000);
    QObject::connect(poll, &QTimer::timeout, [&] {
        if (auto* dlg = qobject_cast<T*>(QApplication::activeModalWidget())) {
            poll->stop();
            reached = true;
            act(dlg);
            if (dlg->isVisible())
                dlg->reject();
        } else if (deadline.hasExpired()) {
            poll->stop();
            if (auto* other = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                other->reject();
        }
    });
    poll->start();
    open();
    delete poll;
    return reached;
}

/** Renders the widget into testOutputDir()/name.png. */
void SaveRendering(QWidget* widget, const QString& name);

/**
 * The captions of `form` (labels, buttons, radio buttons) that this machine's face draws wider
 * than the control showing them, each with its widths; empty when every text is whole.
 */
QStringList cutTexts(const QWidget* form);
