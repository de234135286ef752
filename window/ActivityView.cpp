#include "ActivityView.h"

#include "station/ActivityLog.h"

#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

namespace {
// About 4,000 lines of the send pass: a minute of reading at the gateway's full pace.
constexpr int HoldChars = 256 * 1024;
/** A tab or line break inside a line (a driver's text) as one space, any other control
 * character as U+FFFD: they would show as wide gaps, or not at all. */
QString shownText(QString line) {
    for (QChar& c : line) {
        const char16_t u = c.unicode();
        if (u == u'\t' || u == u'\n' || u == u'\r' || u == u'\v' || u == u'\f')
            c = u' ';
        else if (u < 0x20 || (u >= 0x7F && u < 0xA0))
            c = QChar(0xFFFD);
    }
    return line;
}

} // namespace

ActivityView::ActivityView(QPlainTextEdit* box) : m_box(box) {
    m_box->clear();
}

void ActivityView::append(const QString& stampedLine) {
    QScrollBar* bar = m_box->verticalScrollBar();
    // A button held over the box: the operator is selecting; the box's own cursor follows the
    // text as it moves, and neither the caret nor the view may jump under the pointer.
    const bool dragging =
        QGuiApplication::mouseButtons() != Qt::NoButton && m_box->viewport()->underMouse();
    const bool following = !dragging && bar->value() >= bar->maximum();
    // Numbers, not a cursor: a cursor would move with the text inserted at its place.
    const int anchor = m_box->textCursor().anchor();
    const int position = m_box->textCursor().position();
    const bool selecting = anchor != position;
    // The line at the top of the view, to keep there when the view is scrolled back.
    const QTextBlock top = m_box->cursorForPosition(QPoint(0, 0)).block();
    const int topLineOffset = bar->value() - (top.isValid() ? top.firstLineNumber() : 0);

    m_text = ActivityLog::append(m_text, stampedLine);
    // The log's text begins with a line break; the box does not show that empty first line.
    m_lines = static_cast<int>(m_text.count(QStringLiteral("\r\n"))) +
              (m_text.startsWith(QStringLiteral("\r\n")) ? 0 : 1);

    QTextDocument* doc = m_box->document();
    QTextCursor edit(doc);
    edit.beginEditBlock();
    edit.movePosition(QTextCursor::End);
    if (!doc->isEmpty())
        edit.insertBlock();
    edit.insertText(shownText(stampedLine));
    // The box holds the log's last lines. While the operator reads (scrolled back, or with a
    // selection) the lines that left the log stay in the box, up to a cap, so that what is
    // being read does not go from under the reader; at the bottom again, the box is trimmed.
    const bool holding = !following || selecting;
    int removed = 0;
    if (!holding || doc->characterCount() > HoldChars) {
        for (int excess = doc->blockCount() - m_lines; excess > 0; --excess) {
            const QTextBlock first = doc->firstBlock();
            removed += first.length();
            QTextCursor cut(first);
            cut.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
            cut.removeSelectedText();
        }
    }
    edit.endEditBlock();

    if (following && !selecting) {
        // As designed: the caret at the end of the newest line, in view.
        QTextCursor end = m_box->textCursor();
        end.movePosition(QTextCursor::End);
        m_box->setTextCursor(end);
        m_box->ensureCursorVisible();
    } else if (!dragging) {
        // The operator's selection or caret, on the same text: an end at the old end of the
        // text would otherwise grow with every line added there.
        QTextCursor kept(doc);
        kept.setPosition(std::max(0, anchor - removed));
        kept.setPosition(std::max(0, position - removed), QTextCursor::KeepAnchor);
        m_box->setTextCursor(kept);
    }
    if (following) {
        bar->setValue(bar->maximum());
        return;
    }
    // Scrolled back, the view keeps its lines in place as the ones above them go. The box
    // recounts its lines when it next lays them out, after this; so once now and once then.
    if (!top.isValid() || top.blockNumber() < 0)
        return; // the top line itself went
    const auto keepTop = [bar, top, topLineOffset] {
        if (top.isValid())
            bar->setValue(std::max(0, top.firstLineNumber() + topLineOffset));
    };
    keepTop();
    QTimer::singleShot(0, m_box, keepTop);
}
