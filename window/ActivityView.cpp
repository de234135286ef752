#include "ActivityView.h"

#include "station/ActivityLog.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

ActivityView::ActivityView(QPlainTextEdit* box) : m_box(box) {
    m_box->clear();
}

void ActivityView::append(const QString& stampedLine) {
    QScrollBar* bar = m_box->verticalScrollBar();
    const bool following = bar->value() >= bar->maximum();
    const bool selecting = m_box->textCursor().hasSelection();
    int scroll = bar->value();

    m_text = ActivityLog::append(m_text, stampedLine);
    const int lines = static_cast<int>(m_text.count(QStringLiteral("\r\n"))) + 1;
    const int dropped = m_lines + 1 - lines;
    m_lines = lines;

    QTextDocument* doc = m_box->document();
    // The box's own cursor moves with the text around it: the operator's selection stays put.
    QTextCursor edit(doc);
    edit.beginEditBlock();
    edit.movePosition(QTextCursor::End);
    edit.insertBlock();
    edit.insertText(stampedLine);
    for (int i = 0; i < dropped && doc->blockCount() > 1; ++i) {
        const QTextBlock first = doc->firstBlock();
        // Scrolled back, the view keeps its lines in place as the ones above them go.
        if (first.layout())
            scroll -= std::max(1, first.layout()->lineCount());
        QTextCursor top(first);
        top.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
        top.removeSelectedText();
    }
    edit.endEditBlock();

    if (following) {
        if (!selecting) {
            // As designed: the caret at the end of the newest line, in view.
            QTextCursor end = m_box->textCursor();
            end.movePosition(QTextCursor::End);
            m_box->setTextCursor(end);
            m_box->ensureCursorVisible();
        }
        bar->setValue(bar->maximum());
    } else {
        bar->setValue(std::max(0, scroll));
    }
}
