#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>

struct _xmlDoc;
struct _xmlNode;

/**
 * A parsed gateway reply. Elements are picked by position or by tag name; reading from one that
 * is missing throws GatewayFailure (object required), as the reply loader always did.
 */
class ReplyDocument {
public:
    /** A possibly missing element. */
    class Element {
    public:
        explicit Element(_xmlNode* node = nullptr) : m_node(node) {}
        bool isNull() const { return m_node == nullptr; }
        /** Child element at a 0-based position; null when there is none. Throws when null. */
        Element child(int index) const;
        /** First child element with this tag; null when there is none. Throws when null. */
        Element child(const char* tag) const;
        /** All child elements in document order, in one pass. Throws when null. */
        QList<Element> children() const;
        /** Text content. Throws when null. */
        QString text() const;

    private:
        friend class ReplyDocument;
        _xmlNode* node() const { return m_node; }
        _xmlNode* m_node;
    };

    /**
     * Parses with the encoding the XML declaration names (gb2312 read as its GBK superset), else
     * the HTTP charset, else UTF-8. Throws GatewayFailure (300000 + libxml2 code) when the reply
     * is not well-formed.
     */
    static ReplyDocument parse(const QByteArray& body, const QByteArray& httpCharset);

    /**
     * Throws GatewayFailure (ForeignReplyError) when the document is not shaped as the
     * gateway's replies are, whatever its tag names: an HTML page (a proxy's or web server's
     * error page served with status 200), or a first child that holds elements where the
     * gateway writes its number.
     */
    void requireGatewayShape() const;

    Element root() const;

private:
    struct Free {
        void operator()(_xmlDoc* doc) const;
    };
    std::unique_ptr<_xmlDoc, Free> m_doc;
};
