// The encoding named by a reply's XML declaration, read by hand: it must take exactly what the
// expression it replaced took, on crafted heads, on the replies of the fuzz corpus and on many
// made from the pieces that matter.
#include "gateway/XmlDeclaration.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Gives the reference answer both tests hold XmlDeclaration::encoding to: the captured name, or an
// empty array when nothing matches. Latin-1 turns each byte into one character, so the cut at 256
// counts the same in both and bytes above 127 survive the round trip.
QByteArray byExpression(const QByteArray& body) {
    // Static, so the pattern is built once for the many thousand calls. [^>]*? keeps the search
    // before the first >, \b refuses "xencoding" yet takes "encoding" straight after a quote, and
    // the two quotes need not be alike.
    static const QRegularExpression decl(
        QStringLiteral(R"(^\s*<\?xml[^>]*?\bencoding\s*=\s*["']([A-Za-z0-9._:-]+)["'])"));
    const QRegularExpressionMatch m = decl.match(QString::fromLatin1(body.left(256)));
    return m.hasMatch() ? m.captured(1).toLatin1() : QByteArray();
}

TEST(XmlDeclaration, TakesWhatTheExpressionTakes) {
    // The head up to the blanks is 19 bytes, so "encoding" starts at offset 249 and the cut at 256
    // leaves only "encodin": no name is found.
    const QByteArray longHead =
        "<?xml version=\"1.0\"" + QByteArray(230, ' ') + "encoding=\"gbk\"?>";
    // Literals are split after \xA0 and \x85 where "encoding" follows, since the hex escape would
    // otherwise swallow the e as a further digit.
    const std::vector<std::pair<const char*, QByteArray>> cases = {
        {"plain", "<?xml version=\"1.0\" encoding=\"gb2312\"?><r/>"},
        {"single quotes", "<?xml version='1.0' encoding='UTF-8'?>"},
        {"mixed quotes", "<?xml encoding=\"utf-8'?>"},
        {"blanks around =", "<?xml version=\"1.0\" encoding \t=\n 'GBK' ?>"},
        {"leading blanks", " \r\n\t\v\f<?xml encoding=\"x\"?>"},
        {"leading other", "\xEF\xBB\xBF<?xml encoding=\"utf-8\"?>"},
        {"no declaration", "<r><a>1</a></r>"},
        {"no encoding", "<?xml version=\"1.0\"?><r/>"},
        {"after the first >", "<?xml version=\"1.0\"?><r encoding=\"gbk\"/>"},
        {"glued to a word", "<?xml version=\"1.0\"xencoding=\"gbk\"?>"},
        {"glued to xml", "<?xmlencoding=\"gbk\"?>"},
        {"after a quote", "<?xml version=\"1.0\"encoding=\"gbk\"?>"},
        {"after a byte above 127", "<?xml \xA0"
                                   "encoding=\"gbk\"?>"},
        {"after NEL", "<?xml \x85"
                      "encoding=\"gbk\"?>"},
        {"NBSP as a blank", "<?xml encoding\xA0=\"gbk\"?>"},
        {"first fails, second takes", "<?xml encoding=x encoding=\"big5\"?>"},
        {"empty name", "<?xml encoding=\"\" encoding='b'?>"},
        {"name cut by a space", "<?xml encoding=\"gb 2312\"?>"},
        {"name with every allowed kind", "<?xml encoding='a.b_c:d-9'?>"},
        {"unclosed", "<?xml encoding=\"gbk"},
        {"cut after =", "<?xml encoding="},
        {"upper case key", "<?xml ENCODING=\"gbk\"?>"},
        {"upper case XML", "<?XML encoding=\"gbk\"?>"},
        {"past 256 bytes", longHead},
        {"empty", ""},
    };
    for (const auto& [name, body] : cases)
        EXPECT_EQ(XmlDeclaration::encoding(body), byExpression(body)) << name;
}

TEST(XmlDeclaration, TakesWhatTheExpressionTakesOnTheCorpusAndOnMadeUpHeads) {
    // A missing folder lists no files and the loop would pass without a comparison; this count
    // makes that a failure.
    int compared = 0;
    const QDir corpus(QStringLiteral(SMSCLIENT_SOURCE_DIR "/tests/fuzz/corpus/gateway_reply"));
    for (const QString& name : corpus.entryList(QDir::Files)) {
        QFile f(corpus.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        const QByteArray body = f.readAll();
        EXPECT_EQ(XmlDeclaration::encoding(body), byExpression(body)) << name.toStdString();
        ++compared;
    }
    EXPECT_GT(compared, 0) << "the corpus is where it was";
    const std::vector<QByteArray> pieces = {
        "<?xml", "<?xml ", " ",   "\t", "\v", "\x85", "\xA0", "encoding", "encodin", "=",  "\"",
        "'",     ">",      "gbk", "a",  "_",  "-",    ".",    ":",        "x",       "?>", "\xFF",
    };
    QRandomGenerator rng(20270102); // the same heads every run
    for (int i = 0; i < 50000; ++i) {
        QByteArray body;
        // One to 12 pieces of at most 8 bytes give heads of up to 96 bytes, so these never reach
        // the 256-byte cut.
        const int count = 1 + static_cast<int>(rng.bounded(12));
        for (int j = 0; j < count; ++j)
            body += pieces[rng.bounded(static_cast<quint32>(pieces.size()))];
        // ASSERT ends the test at the first difference and prints that head, instead of reporting
        // thousands.
        ASSERT_EQ(XmlDeclaration::encoding(body), byExpression(body)) << body.toStdString();
    }
}

} // namespace
