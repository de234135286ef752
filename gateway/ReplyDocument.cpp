#include "ReplyDocument.h"

#include "GatewayFailure.h"
#include "XmlDeclaration.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <mutex>

namespace {

[[noreturn]] void throwMissing() {
    throw GatewayFailure{ObjectRequiredError, QStringLiteral("object required")};
}

/** The Chinese gateways label GBK bytes as gb2312; GB18030 reads both. */
QByteArray normalized(const QByteArray& name) {
    const QByteArray n = name.toLower();
    if (n == "gb2312" || n == "gbk" || n == "gb_2312-80" || n == "x-gbk" || n == "cp936" ||
        n == "windows-936" || n == "euc-cn" || n == "csgb2312" || n == "gb18030")
        return QByteArrayLiteral("GB18030");
    return name;
}

/** libxml2 prints encoding and I/O errors itself; the reply's failure is reported by us. */
void ignoreXmlMessage(void*, const char*, ...) {}

bool hasUnicodeBom(const QByteArray& body) {
    return body.startsWith("\xFF\xFE") || body.startsWith("\xFE\xFF") ||
           body.startsWith("\xEF\xBB\xBF");
}

/**
 * The thread's parser, kept from reply to reply: setting one up (its dictionary, its input
 * tables) cost a third of each parse. libxml2 resets it at every read; its dictionary keeps the
 * names it has seen, so a parser that has gathered many (a gateway sending ever new tags) is
 * made afresh.
 */
class ThreadParser {
public:
    ~ThreadParser() {
        if (m_ctxt)
            xmlFreeParserCtxt(m_ctxt);
    }
    xmlParserCtxtPtr get() {
        if (m_ctxt && xmlDictSize(m_ctxt->dict) > MaxNames) {
            xmlFreeParserCtxt(m_ctxt);
            m_ctxt = nullptr;
        }
        if (!m_ctxt)
            m_ctxt = xmlNewParserCtxt();
        return m_ctxt;
    }

private:
    static constexpr int MaxNames = 256;
    xmlParserCtxtPtr m_ctxt = nullptr;
};

} // namespace

void ReplyDocument::Free::operator()(_xmlDoc* doc) const {
    xmlFreeDoc(doc);
}

ReplyDocument ReplyDocument::parse(const QByteArray& body, const QByteArray& httpCharset) {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
    // Per thread in libxml2, so set for whichever thread parses: garbled bytes from a gateway
    // must not reach standard error (the service's diagnostics) once per poll.
    xmlSetGenericErrorFunc(nullptr, &ignoreXmlMessage);

    QByteArray encoding;
    const QByteArray declared = XmlDeclaration::encoding(body);
    if (!declared.isEmpty())
        encoding = normalized(declared);
    else if (hasUnicodeBom(body))
        encoding.clear(); // libxml2 detects it
    else if (!httpCharset.isEmpty())
        encoding = normalized(httpCharset);
    else
        encoding = QByteArrayLiteral("UTF-8");

    static thread_local ThreadParser parser;
    xmlParserCtxtPtr ctxt = parser.get();
    if (!ctxt)
        throw GatewayFailure{XmlErrorBase + XML_ERR_NO_MEMORY, QStringLiteral("out of memory")};
    // No network, no external entities; errors are reported to us, not printed.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    xmlDocPtr doc =
        xmlCtxtReadMemory(ctxt, body.constData(), static_cast<int>(body.size()), nullptr,
                          encoding.isEmpty() ? nullptr : encoding.constData(), options);
    if (!doc || !ctxt->wellFormed || !xmlDocGetRootElement(doc)) {
        const xmlError* err = xmlCtxtGetLastError(ctxt);
        int code = err && err->code ? err->code : XML_ERR_DOCUMENT_EMPTY;
        QString text = err && err->message ? QString::fromUtf8(err->message).trimmed()
                                           : QStringLiteral("Document is empty");
        if (doc)
            xmlFreeDoc(doc);
        throw GatewayFailure{XmlErrorBase + code, text};
    }
    ReplyDocument reply;
    reply.m_doc.reset(doc);
    return reply;
}

void ReplyDocument::requireGatewayShape() const {
    const Element root = this->root();
    const xmlNode* node = root.node();
    if (node && xmlStrcasecmp(node->name, BAD_CAST "html") == 0) {
        // Its title says what the server meant ("503 Service Temporarily Unavailable").
        const Element head = root.child("head");
        const Element title = head.isNull() ? Element() : head.child("title");
        const QString said = title.isNull() ? QString() : title.text().simplified().left(100);
        throw GatewayFailure{ForeignReplyError,
                             QStringLiteral("not the gateway's reply: an HTML page") +
                                 (said.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(said))};
    }
    const Element first = root.child(0);
    if (!first.isNull() && !first.child(0).isNull())
        throw GatewayFailure{
            ForeignReplyError,
            QStringLiteral("not the gateway's reply: <%1> holds elements where "
                           "the gateway writes its number")
                .arg(
                    QString::fromUtf8(reinterpret_cast<const char*>(first.node()->name)).left(40))};
}

ReplyDocument::Element ReplyDocument::root() const {
    return Element(m_doc ? xmlDocGetRootElement(m_doc.get()) : nullptr);
}

ReplyDocument::Element ReplyDocument::Element::child(int index) const {
    if (!m_node)
        throwMissing();
    int i = 0;
    // Text and comments between elements are not counted: in "<a/>x<b/>" index 1 is b. A negative
    // index or one past the end gives the empty Element.
    for (xmlNodePtr n = m_node->children; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE)
            continue;
        if (i++ == index)
            return Element(n);
    }
    return Element();
}

ReplyDocument::Element ReplyDocument::Element::child(const char* tag) const {
    if (!m_node)
        throwMissing();
    // Names are compared with case, and the first of several equal ones is returned.
    for (xmlNodePtr n = m_node->children; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, BAD_CAST tag) == 0)
            return Element(n);
    return Element();
}

QList<ReplyDocument::Element> ReplyDocument::Element::children() const {
    if (!m_node)
        throwMissing();
    QList<Element> out;
    for (xmlNodePtr n = m_node->children; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE)
            out.append(Element(n));
    return out;
}

QString ReplyDocument::Element::text() const {
    if (!m_node)
        throwMissing();
    // Joins the text of all descendants: "<a>1<b>2</b></a>" gives "12". The buffer is a copy owned
    // by the caller, hence the xmlFree() once it is converted.
    xmlChar* content = xmlNodeGetContent(m_node);
    QString text = QString::fromUtf8(reinterpret_cast<const char*>(content));
    xmlFree(content);
    return text;
}
