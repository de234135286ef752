#include "HttpFetcher.h"

#include "GatewayDefaults.h"
#include "GatewayFailure.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <curl/curl.h>
#include <mutex>

namespace {

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

/** How long wait() still waits when its caller comes after the request's time-out. */
constexpr std::chrono::milliseconds LateReadGrace{200};

// Bumped by abandonRequestsInFlight(); a transfer that began under an older value ends.
std::atomic<unsigned> g_abandonGeneration{0};
static_assert(std::atomic<unsigned>::is_always_lock_free);

/** libcurl's text for the code; for TLS failures also its detail, which says what was wrong. */
[[noreturn]] void throwTransport(CURLcode code, const char* detail = nullptr) {
    QString text = QString::fromUtf8(curl_easy_strerror(code));
    const bool tls = code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CONNECT_ERROR ||
                     code == CURLE_SSL_CACERT_BADFILE || code == CURLE_SSL_CERTPROBLEM;
    if (tls && detail && *detail)
        text += QStringLiteral(": ") + QString::fromUtf8(detail).trimmed();
    throw GatewayFailure{TransportErrorBase + static_cast<int>(code), text};
}

QByteArray charsetOf(const char* contentType) {
    if (!contentType)
        return {};
    const QByteArray ct(contentType);
    const QByteArray lower = ct.toLower();
    const qsizetype at = lower.indexOf("charset=");
    if (at < 0)
        return {};
    QByteArray value = ct.mid(at + 8);
    const qsizetype end = value.indexOf(';');
    if (end >= 0)
        value.truncate(end);
    value = value.trimmed();
    if (value.startsWith('"') && value.endsWith('"') && value.size() >= 2)
        value = value.mid(1, value.size() - 2);
    return value;
}

} // namespace

struct HttpFetcher::Impl {
    CURL* curl = nullptr;
    // Our own requests run here rather than in curl_easy_perform(), so that one can be left on
    // the wire while the caller works; every request of the handle goes through it, since the
    // kept connection lives in the multi handle that ran the last transfer.
    CURLM* multi = nullptr;
    bool inFlight = false;
    std::chrono::steady_clock::time_point startedAt;
    curl_slist* headers = nullptr;
    long connectMs = GatewayConnectTimeoutMs;
    long totalMs = GatewayRequestTimeoutMs;
    long long maxBytes = GatewayMaxReplyBytes;
    QByteArray systemCaFile; ///< that built-in default, to go back to
    char errorText[CURL_ERROR_SIZE] = {};

    // State of the transfer in progress.
    QByteArray body;
    QByteArray reason;
    bool tooLarge = false;
    unsigned generation = 0;

    static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        const auto* self = static_cast<const Impl*>(user);
        return g_abandonGeneration.load(std::memory_order_relaxed) != self->generation ? 1 : 0;
    }

    static size_t onData(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Impl*>(user);
        const size_t n = size * count;
        if (static_cast<long long>(self->body.size()) + static_cast<long long>(n) >
            self->maxBytes) {
            self->tooLarge = true;
            return 0; // aborts the transfer
        }
        self->body.append(data, static_cast<qsizetype>(n));
        return n;
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Impl*>(user);
        const size_t n = size * count;
        // Only status lines matter; the other headers of every reply are passed by uncopied.
        const QByteArrayView raw = QByteArrayView(data, static_cast<qsizetype>(n)).trimmed();
        if (raw.startsWith("HTTP/")) {
            const QByteArray line = raw.toByteArray();
            // "HTTP/1.1 500 Internal Server Error": keep the reason of the last status line.
            const qsizetype first = line.indexOf(' ');
            const qsizetype second = first < 0 ? -1 : line.indexOf(' ', first + 1);
            self->reason = second < 0 ? QByteArray() : line.mid(second + 1).trimmed();
        }
        return n;
    }
};

HttpFetcher::HttpFetcher() : d(new Impl) {
    initCurlOnce();
    d->curl = curl_easy_init();
    d->headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
    if (!d->curl)
        return;
    // Cookies live in memory for the handle's life: the log-off names the account only by them.
    curl_easy_setopt(d->curl, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(d->curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(d->curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(d->curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(d->curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(d->curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(d->curl, CURLOPT_HTTPHEADER, d->headers);
    curl_easy_setopt(d->curl, CURLOPT_WRITEFUNCTION, &Impl::onData);
    curl_easy_setopt(d->curl, CURLOPT_WRITEDATA, d);
    curl_easy_setopt(d->curl, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
    curl_easy_setopt(d->curl, CURLOPT_HEADERDATA, d);
    curl_easy_setopt(d->curl, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(d->curl, CURLOPT_ERRORBUFFER, d->errorText);
    // https: the peer's certificate and name are always checked; a failure is a failed request.
    curl_easy_setopt(d->curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(d->curl, CURLOPT_SSL_VERIFYHOST, 2L);
    char* builtIn = nullptr;
    if (curl_easy_getinfo(d->curl, CURLINFO_CAINFO, &builtIn) == CURLE_OK && builtIn)
        d->systemCaFile = builtIn;
    curl_easy_setopt(d->curl, CURLOPT_XFERINFOFUNCTION, &Impl::onProgress);
    curl_easy_setopt(d->curl, CURLOPT_XFERINFODATA, d);
    curl_easy_setopt(d->curl, CURLOPT_NOPROGRESS, 0L);
}

void HttpFetcher::abandonRequestsInFlight() {
    g_abandonGeneration.fetch_add(1, std::memory_order_relaxed);
}

unsigned HttpFetcher::abandonCount() {
    return g_abandonGeneration.load(std::memory_order_relaxed);
}

bool HttpFetcher::abandoned() const {
    return g_abandonGeneration.load(std::memory_order_relaxed) != d->generation;
}

HttpFetcher::~HttpFetcher() {
    if (d->inFlight)
        curl_multi_remove_handle(d->multi, d->curl);
    if (d->curl)
        curl_easy_cleanup(d->curl);
    if (d->multi)
        curl_multi_cleanup(d->multi);
    curl_slist_free_all(d->headers);
    delete d;
}

void HttpFetcher::setTimeouts(long connectMs, long totalMs) {
    d->connectMs = connectMs;
    d->totalMs = totalMs;
}

void HttpFetcher::setMaxReplyBytes(long long bytes) {
    d->maxBytes = bytes;
}

void HttpFetcher::setCAFile(const QByteArray& path) {
    if (!d->curl)
        return;
    const QByteArray& file = path.isEmpty() ? d->systemCaFile : path;
    curl_easy_setopt(d->curl, CURLOPT_CAINFO, file.isEmpty() ? nullptr : file.constData());
}

HttpFetcher::Reply HttpFetcher::get(const QByteArray& url) {
    start(url);
    return wait();
}

void HttpFetcher::start(const QByteArray& url) {
    begin(url);
    // The bound of the whole request is kept by wait() instead of libcurl, which counts it even
    // while nobody reads the socket: an answer that came while the caller was busy (a database
    // that took its time) is taken, not reported as a time-out.
    curl_easy_setopt(d->curl, CURLOPT_TIMEOUT_MS, 0L);
    if (!d->multi && !(d->multi = curl_multi_init()))
        throwTransport(CURLE_OUT_OF_MEMORY);
    // Refused also while the previous request still waits for wait(): one at a time.
    if (curl_multi_add_handle(d->multi, d->curl) != CURLM_OK)
        throwTransport(CURLE_FAILED_INIT);
    d->inFlight = true;
    d->startedAt = std::chrono::steady_clock::now();
    // Gets the request onto the wire now (a kept connection needs only this one call).
    int running = 0;
    curl_multi_perform(d->multi, &running);
}

HttpFetcher::Reply HttpFetcher::wait() {
    if (!d->inFlight)
        throwTransport(CURLE_FAILED_INIT);
    using namespace std::chrono;
    // A caller that comes late still gets what has arrived meanwhile.
    const steady_clock::time_point deadline =
        std::max(d->startedAt + milliseconds(d->totalMs), steady_clock::now() + LateReadGrace);
    CURLcode code = CURLE_OK;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(d->multi, &running) != CURLM_OK) {
            code = CURLE_FAILED_INIT;
            break;
        }
        int left = 0;
        const CURLMsg* m = curl_multi_info_read(d->multi, &left);
        if (m && m->msg == CURLMSG_DONE) {
            code = m->data.result;
            break;
        }
        const auto msLeft = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        if (msLeft <= 0) {
            code = CURLE_OPERATION_TIMEDOUT;
            break;
        }
        // Briefly, so that an abandoned request ends soon: a stop has little time left by then.
        curl_multi_poll(d->multi, nullptr, 0, static_cast<int>(std::min<long long>(msLeft, 100)),
                        nullptr);
    }
    curl_multi_remove_handle(d->multi, d->curl);
    d->inFlight = false;
    return finish(code);
}

void* HttpFetcher::handle() const {
    return d->curl;
}

void HttpFetcher::begin(const QByteArray& url) {
    if (!d->curl)
        throwTransport(CURLE_FAILED_INIT);
    // Only real web addresses: an address without a scheme (no log-on yet) must not be guessed.
    const QByteArray lower = url.left(8).toLower();
    if (!lower.startsWith("http://") && !lower.startsWith("https://"))
        throwTransport(CURLE_URL_MALFORMAT);

    d->body.clear();
    d->reason.clear();
    d->tooLarge = false;
    d->errorText[0] = '\0';
    d->generation = g_abandonGeneration.load(std::memory_order_relaxed);
    curl_easy_setopt(d->curl, CURLOPT_URL, url.constData());
    // An https gateway is never left for plain http, not even by its own redirect.
    curl_easy_setopt(d->curl, CURLOPT_REDIR_PROTOCOLS_STR,
                     lower.startsWith("https://") ? "https" : "http,https");
    curl_easy_setopt(d->curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(d->curl, CURLOPT_CONNECTTIMEOUT_MS, d->connectMs);
    curl_easy_setopt(d->curl, CURLOPT_TIMEOUT_MS, d->totalMs);
    curl_easy_setopt(d->curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(d->maxBytes));
}

HttpFetcher::Reply HttpFetcher::finish(int curlCode) {
    const auto code = static_cast<CURLcode>(curlCode);
    if (code != CURLE_OK) {
        d->body.clear();
        throwTransport(d->tooLarge ? CURLE_FILESIZE_EXCEEDED : code, d->errorText);
    }
    long status = 0;
    curl_easy_getinfo(d->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400) {
        QString text = QStringLiteral("HTTP ") + QString::number(status);
        if (!d->reason.isEmpty())
            text += QLatin1Char(' ') + QString::fromLatin1(d->reason);
        d->body.clear();
        throw GatewayFailure{HttpErrorBase + static_cast<int>(status), text};
    }
    char* contentType = nullptr;
    curl_easy_getinfo(d->curl, CURLINFO_CONTENT_TYPE, &contentType);
    Reply reply{std::move(d->body), charsetOf(contentType)};
    d->body = QByteArray();
    return reply;
}
