#pragma once

#include "StdFont.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class StatusBarControl;
class ucStatusBar;

/**
 * The "Panels" property page: edits the panels of the first selected bar one at a time, only
 * through the bar's public members; it keeps no copy of the list. The designer hosting it
 * calls setSelectedControls (selection changed) and ApplyChanges (Apply or OK) and watches
 * the changed flag. Errors from the bar reach the caller as StatusBarError; errors of the
 * page's own buttons are reported through errorOccurred.
 */
class ppgStatusBar : public QWidget {
    Q_OBJECT

public:
    explicit ppgStatusBar(QWidget* parent = nullptr);

    /** The designer's selection; the page works on the first. Runs SelectionChanged. */
    void setSelectedControls(const QList<ucStatusBar*>& controls);
    void SelectionChanged();
    void ApplyChanges();

    bool Changed() const { return m_changed; }
    void setChanged(bool changed);

signals:
    void changedFlagChanged(bool changed);
    void errorOccurred(const QString& message);

private:
    void createPositionRow();
    void createUpperFields();
    void createLowerFields();
    void connectFields();
    void connectButtons();

    StatusBarControl* control() const;
    qint16 position() const;
    void ShowPanel(int i);
    void ApplyPanel(int i);
    FontRef pageFont() const;
    QColor PreviewTextColor() const;
    void previewTextColor();
    void previewFont();

    void cmdPrev_Click();
    void cmdNext_Click();
    void cmdAdd_Click();
    void cmdNew_Click();
    void cmdRemove_Click();
    template <typename F> void guarded(F&& handler);

    QList<QPointer<ucStatusBar>> m_selected;
    bool m_changed = false;

    QGroupBox* fraPanels;
    QPushButton* cmdPrev;
    QLineEdit* txtIndex;
    QPushButton* cmdNext;
    QPushButton* cmdAdd;
    QPushButton* cmdNew;
    QPushButton* cmdRemove;
    QLineEdit* txtCaption;
    QLineEdit* txtKey;
    QComboBox* cmbTextColor;
    QComboBox* cmbAlignment;
    QComboBox* cmbFontName;
    QComboBox* cmbAutoSize;
    QLineEdit* txtFontSize;
    QLineEdit* txtMinWidth;
    QLineEdit* txtActualMinWidth;
    QCheckBox* chkBold;
    QCheckBox* chkStrikethrough;
    QLineEdit* txtDateFormat;
    QCheckBox* chkItalic;
    QCheckBox* chkUnderline;
    QComboBox* cmbPanelBorderStyle;
};
