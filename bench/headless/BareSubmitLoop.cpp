// bare-submit-loop: the ceiling the send pass is measured against. The same log-on and submit
// requests the gateway client sends, through one reused libcurl handle, with nothing else per
// request: no database, no XML parsing, no log. Prints "bare: N requests in T s, R req/s".
// With --sessions K: K sessions, each with its own log-on, cookies and connection, on one
// libcurl multi handle, a new submit started on each as soon as its last one is answered.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <string>
#include <vector>

namespace {

size_t collect(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

std::string encode(const std::string& text) {
    // The gateway's rule: letters, digits and '@' pass, every other byte is %XX. The bench
    // content is ASCII and Chinese, sent as GBK by the client; the byte count is what matters
    // here, so its UTF-8 bytes are encoded as they stand.
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '@')
            out += static_cast<char>(c);
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

void usage() {
    std::fputs("Usage: bare-submit-loop --host HOST:PORT --uid UID --pwd PWD --count N "
               "[--sessions K]\n"
               "Logs on once, then sends N submit requests through one libcurl handle; with K\n"
               "sessions, logs each on and keeps K submits in flight on one multi handle.\n",
               stderr);
}

curl_slist* g_headers = nullptr;

/** A handle set up as the gateway client's: its own cookies, no-cache, the body collected. */
CURL* newHandle(std::string* body) {
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, g_headers);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, body);
    return curl;
}

std::string submitUrl(const std::string& logon, const std::string& content, long i) {
    return logon + "&MsgID=" + std::to_string(i) + "&DesAddr=138" +
           std::to_string(10000000 + i % 1000) + "&ReplyAddr=&Content=" + content;
}

struct Session {
    CURL* curl = nullptr;
    std::string body;
    std::string url;
    bool loggedOn = false;
};

/** K sessions on one multi handle; returns the seconds the `count` submits took, or -1. */
double runSessions(const std::string& logon, const std::string& content, long count, int k) {
    CURLM* multi = curl_multi_init();
    std::vector<Session> sessions(static_cast<size_t>(k));
    for (Session& s : sessions) {
        s.curl = newHandle(&s.body);
        s.url = logon;
        curl_easy_setopt(s.curl, CURLOPT_URL, s.url.c_str());
        curl_easy_setopt(s.curl, CURLOPT_PRIVATE, &s);
        curl_multi_add_handle(multi, s.curl);
    }
    long started = 0, answered = 0, failed = 0;
    int loggedOn = 0;
    bool ok = true;
    auto start = std::chrono::steady_clock::now();
    const auto next = [&](Session& s) {
        s.body.clear();
        s.url = submitUrl(logon, content, ++started);
        curl_easy_setopt(s.curl, CURLOPT_URL, s.url.c_str());
        curl_multi_add_handle(multi, s.curl);
    };
    int running = 1;
    while (ok && answered < count) {
        curl_multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
            if (m->msg != CURLMSG_DONE)
                continue;
            Session* s = nullptr;
            curl_easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, &s);
            const bool good = m->data.result == CURLE_OK;
            curl_multi_remove_handle(multi, m->easy_handle);
            if (!s->loggedOn) {
                if (!good || s->body.find("<Result>0<") == std::string::npos) {
                    std::fprintf(stderr, "bare-submit-loop: log-on %d failed: %s\n", loggedOn + 1,
                                 s->body.c_str());
                    ok = false;
                    break;
                }
                s->loggedOn = true;
                // The clock starts once every session is logged on, as with the single one.
                if (++loggedOn == k) {
                    start = std::chrono::steady_clock::now();
                    for (Session& each : sessions)
                        if (started < count)
                            next(each);
                }
                continue;
            }
            if (!good || s->body.find("<Result>-") != std::string::npos)
                ++failed;
            ++answered;
            if (started < count)
                next(*s);
        }
        if (ok && answered < count)
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (Session& s : sessions) {
        curl_multi_remove_handle(multi, s.curl);
        curl_easy_cleanup(s.curl);
    }
    curl_multi_cleanup(multi);
    if (!ok)
        return -1;
    if (failed > 0) {
        std::fprintf(stderr, "bare-submit-loop: %ld of %ld submits failed\n", failed, count);
        return -1;
    }
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    std::string host, uid, pwd;
    long count = 0;
    int sessions = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            usage();
            return 0;
        }
        if (i + 1 >= argc) {
            usage();
            return 2;
        }
        const std::string v = argv[++i];
        if (a == "--host")
            host = v;
        else if (a == "--uid")
            uid = v;
        else if (a == "--pwd")
            pwd = v;
        else if (a == "--count")
            count = std::strtol(v.c_str(), nullptr, 10);
        else if (a == "--sessions")
            sessions = static_cast<int>(std::strtol(v.c_str(), nullptr, 10));
        else {
            usage();
            return 2;
        }
    }
    if (host.empty() || count <= 0 || sessions < 1 || sessions > 4096) {
        usage();
        return 2;
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    g_headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
    const std::string logon =
        "HTTP://" + host + "/OCM/SMS.asp?UID=" + encode(uid) + "&PWD=" + encode(pwd);
    const std::string content = encode("您的验证码是 123456，请在5分钟内使用。");
    double seconds = -1;
    if (sessions > 1) {
        seconds = runSessions(logon, content, count, sessions);
    } else {
        std::string body;
        CURL* curl = newHandle(&body);
        curl_easy_setopt(curl, CURLOPT_URL, logon.c_str());
        if (curl_easy_perform(curl) != CURLE_OK || body.find("<Result>0<") == std::string::npos) {
            std::fprintf(stderr, "bare-submit-loop: log-on failed: %s\n", body.c_str());
            return 1;
        }
        std::string url;
        long failed = 0;
        const auto start = std::chrono::steady_clock::now();
        for (long i = 1; i <= count; ++i) {
            url = submitUrl(logon, content, i);
            body.clear();
            curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
            if (curl_easy_perform(curl) != CURLE_OK || body.find("<Result>-") != std::string::npos)
                ++failed;
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        curl_easy_cleanup(curl);
        if (failed > 0) {
            std::fprintf(stderr, "bare-submit-loop: %ld of %ld submits failed\n", failed, count);
            seconds = -1;
        }
    }
    curl_slist_free_all(g_headers);
    curl_global_cleanup();
    if (seconds < 0)
        return 1;
    std::printf("bare: %ld requests in %.3f s, %.0f req/s\n", count, seconds, count / seconds);
    return 0;
}
