#include "XmlDeclaration.h"

#include <QByteArrayView>
#include <algorithm>

namespace XmlDeclaration {

namespace {

constexpr qsizetype HeadBytes = 256;

// As the expression's classes read them: ASCII only, whatever the byte above 127.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool isAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
bool isWord(char c) {
    return isAlnum(c) || c == '_';
}
bool isNameChar(char c) {
    return isAlnum(c) || c == '.' || c == '_' || c == ':' || c == '-';
}
bool isQuote(char c) {
    return c == '"' || c == '\'';
}

/** The value of `encoding\s*=\s*["']NAME["']` starting at `at`, empty when it is not one. */
QByteArrayView valueAt(QByteArrayView head, qsizetype at) {
    if (!head.sliced(at).startsWith("encoding"))
        return {};
    qsizetype i = at + 8;
    const qsizetype n = head.size();
    while (i < n && isSpace(head[i]))
        ++i;
    if (i >= n || head[i] != '=')
        return {};
    ++i;
    while (i < n && isSpace(head[i]))
        ++i;
    if (i >= n || !isQuote(head[i]))
        return {};
    const qsizetype from = ++i;
    while (i < n && isNameChar(head[i]))
        ++i;
    if (i == from || i >= n || !isQuote(head[i]))
        return {};
    return head.sliced(from, i - from);
}

} // namespace

QByteArray encoding(const QByteArray& body) {
    const QByteArrayView head = QByteArrayView(body).first(std::min(body.size(), HeadBytes));
    const qsizetype n = head.size();
    qsizetype i = 0;
    while (i < n && isSpace(head[i]))
        ++i;
    if (!head.sliced(i).startsWith("<?xml"))
        return {};
    // The name may follow anywhere before the declaration's first '>', after a word boundary;
    // the first place where the whole of it matches wins, as with the lazy expression.
    for (qsizetype at = i + 5; at < n && head[at] != '>'; ++at) {
        if (head[at] != 'e' || isWord(head[at - 1]))
            continue;
        if (const QByteArrayView value = valueAt(head, at); !value.isEmpty())
            return value.toByteArray();
    }
    return {};
}

} // namespace XmlDeclaration
