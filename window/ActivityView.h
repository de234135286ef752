#pragma once

#include <QString>

class QPlainTextEdit;

/**
 * The log box of the main window: the activity log's lines under its 4 KB rule, added one at a
 * time rather than the whole text set again, so that a selection the operator made stays, and
 * the view stays where the operator scrolled it unless it was at the newest line. While the
 * operator reads (scrolled back or selecting) the lines the rule drops stay in the box, up to a
 * cap; back at the newest line with nothing selected, the box is the log's 4 KB again.
 */
class ActivityView {
public:
    explicit ActivityView(QPlainTextEdit* box);

    /** Appends one stamped line; the oldest go as ActivityLog::append drops them. */
    void append(const QString& stampedLine);

private:
    QPlainTextEdit* m_box;
    QString m_text; ///< as ActivityLog keeps it: lines joined by CR LF
    int m_lines = 1;
};
