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
    // Numbers, not a cursor: a cursor would move with the text inserted at its place.
    const int anchor = m_box->textCursor().anchor();
    const int position = m_box->textCursor().position();
    const bool selecting = anchor != position;
    int scroll = bar->value();

    m_text = ActivityLog::append(m_text, stampedLine);
    const int lines = static_cast<int>(m_text.count(QStringLiteral("\r\n"))) + 1;
    const int dropped = m_lines + 1 - lines;
    m_lines = lines;

    QTextDocument* doc = m_box->document();
    QTextCursor edit(doc);
    edit.beginEditBlock();
    edit.movePosition(QTextCursor::End);
    edit.insertBlock();
    edit.insertText(stampedLine);
    int removed = 0;
    for (int i = 0; i < dropped && doc->blockCount() > 1; ++i) {
        const QTextBlock first = doc->firstBlock();
        // Scrolled back, the view keeps its lines in place as the ones above them go.
        if (first.layout())
            scroll -= std::max(1, first.layout()->lineCount());
        removed += first.length();
        QTextCursor top(first);
        top.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
        top.removeSelectedText();
    }
    edit.endEditBlock();

    if (following && !selecting) {
        // As designed: the caret at the end of the newest line, in view.
        QTextCursor end = m_box->textCursor();
        end.movePosition(QTextCursor::End);
        m_box->setTextCursor(end);
        m_box->ensureCursorVisible();
    } else {
        // The operator's selection or caret, on the same text: an end at the old end of the
        // text would otherwise grow with every line added there.
        QTextCursor kept(doc);
        kept.setPosition(std::max(0, anchor - removed));
        kept.setPosition(std::max(0, position - removed), QTextCursor::KeepAnchor);
        m_box->setTextCursor(kept);
    }
    bar->setValue(following ? bar->maximum() : std::max(0, scroll));
}
