#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

/** "确认": a yes/no question; the focus starts on cancel, so Enter or Space at once declines. */
class frmPrompt : public QDialog {
    Q_OBJECT
public:
    explicit frmPrompt(QWidget* parent = nullptr);

    /** Shows sPrompt modally; true only when the operator confirmed. */
    bool Prompt(const QString& sPrompt);

    QLabel* lblPrompt = nullptr;
    QPushButton* cmdYES = nullptr;
    QPushButton* cmdESC = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    /** The designed size and places. */
    void placeDesigned();
    /** The designed ones, grown where the question does not fit them in this machine's face. */
    void fitText();

    bool m_answer = false;
};
