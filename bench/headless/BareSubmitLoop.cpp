// bare-submit-loop: the ceiling the send pass is measured against. The same log-on and submit
// requests the gateway client sends, through one reused libcurl handle, with nothing else per
// request: no database, no XML parsing, no log. Prints "bare: N requests in T s, R req/s".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <string>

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
    std::fputs("Usage: bare-submit-loop --host HOST:PORT --uid UID --pwd PWD --count N\n"
               "Logs on once, then sends N submit requests through one libcurl handle.\n",
               stderr);
}

} // namespace

int main(int argc, char** argv) {
    std::string host, uid, pwd;
    long count = 0;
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
        else {
            usage();
            return 2;
        }
    }
    if (host.empty() || count <= 0) {
        usage();
        return 2;
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL* curl = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
    std::string body;
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);

    const std::string logon =
        "HTTP://" + host + "/OCM/SMS.asp?UID=" + encode(uid) + "&PWD=" + encode(pwd);
    curl_easy_setopt(curl, CURLOPT_URL, logon.c_str());
    if (curl_easy_perform(curl) != CURLE_OK || body.find("<Result>0<") == std::string::npos) {
        std::fprintf(stderr, "bare-submit-loop: log-on failed: %s\n", body.c_str());
        return 1;
    }
    const std::string content = encode("您的验证码是 123456，请在5分钟内使用。");
    std::string url;
    long failed = 0;
    const auto start = std::chrono::steady_clock::now();
    for (long i = 1; i <= count; ++i) {
        url = logon;
        url += "&MsgID=" + std::to_string(i) + "&DesAddr=138" +
               std::to_string(10000000 + i % 1000) + "&ReplyAddr=&Content=" + content;
        body.clear();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        if (curl_easy_perform(curl) != CURLE_OK || body.find("<Result>-") != std::string::npos)
            ++failed;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
    curl_global_cleanup();
    if (failed > 0) {
        std::fprintf(stderr, "bare-submit-loop: %ld of %ld submits failed\n", failed, count);
        return 1;
    }
    std::printf("bare: %ld requests in %.3f s, %.0f req/s\n", count, seconds, count / seconds);
    return 0;
}
