#pragma once

#include "station/DispatcherHost.h"

#include <QMap>
#include <QStringList>
#include <functional>

/** A scripted window: records what the dispatcher shows and answers its questions. */
class FakeHost final : public DispatcherHost {
public:
    // What the dispatcher showed.
    QStringList lines; ///< log texts without their time stamps
    QStringList stampedLines;
    QString logText;
    QMap<QString, QString> counters;
    int counterWrites = 0;
    bool logStyleChecked = false;
    QStringList prompts;
    QStringList diagnostics;
    int dbDialogs = 0;
    int gwDialogs = 0;
    int accountPages = 0;
    int closedCount = 0;
    int yields = 0;

    // Answers. The dialog scripts return the dialog's Canceled flag.
    std::function<bool()> dbDialog = [] { return true; };
    std::function<bool()> gwDialog = [] { return true; };
    bool promptAnswer = true;
    std::function<void()> onPrompt;
    /** Runs inside every yield: whatever the event loop would deliver at that point. */
    std::function<void()> onYield;

    void showLog(const QString& sLogText, const QString& sNewLine) override {
        logText = sLogText;
        stampedLines << sNewLine;
        const qsizetype colon = sNewLine.indexOf(u'\uFF1A');
        lines << sNewLine.mid(colon + 1);
    }
    void setCounter(const QString& key, const QString& value) override {
        counters[key] = value;
        ++counterWrites;
    }
    void setLogStyleChecked(bool checked) override { logStyleChecked = checked; }
    bool showDBSettingDialog() override {
        ++dbDialogs;
        return dbDialog();
    }
    bool showGWSettingDialog() override {
        ++gwDialogs;
        return gwDialog();
    }
    void showAccountPage() override { ++accountPages; }
    bool Prompt(const QString& sPrompt) override {
        prompts << sPrompt;
        if (onPrompt)
            onPrompt();
        return promptAnswer;
    }
    void windowClosed() override { ++closedCount; }
    void yield() override {
        ++yields;
        if (onYield) {
            // One level of scripted events at a time, as a test sets them up.
            auto script = std::move(onYield);
            onYield = nullptr;
            script();
            if (!onYield)
                onYield = std::move(script);
        }
    }
    void diagnostic(const QString& text) override { diagnostics << text; }

    /** Counter panels as "total/normal/successed/failed/mosms". */
    QString counterText() const {
        return counters.value(QStringLiteral("total")) + u'/' +
               counters.value(QStringLiteral("normal")) + u'/' +
               counters.value(QStringLiteral("successed")) + u'/' +
               counters.value(QStringLiteral("failed")) + u'/' +
               counters.value(QStringLiteral("mosms"));
    }
};
