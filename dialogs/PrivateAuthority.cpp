/*
 * Checks a server's certificate chain with OpenSSL against one file of trusted authorities. The
 * first certificate is the one under test; the others only help to build the path and are not
 * trusted themselves. Any failure on the way, from an unreadable file to a malformed certificate,
 * gives false.
 */
#include "PrivateAuthority.h"

#include <QFile>
#include <memory>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

namespace PrivateAuthority {
namespace {

struct FreeStore {
    void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};
struct FreeContext {
    void operator()(X509_STORE_CTX* c) const { X509_STORE_CTX_free(c); }
};
struct FreeCert {
    void operator()(X509* x) const { X509_free(x); }
};
struct FreeStack {
    void operator()(STACK_OF(X509) * s) const { sk_X509_pop_free(s, X509_free); }
};

X509* fromDer(const QByteArray& der) {
    // d2i_X509 moves the pointer it is given, hence a local one.
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    return d2i_X509(nullptr, &p, static_cast<long>(der.size()));
}

} // namespace

bool vouchesFor(const QString& caFile, const QList<QByteArray>& derChain, const QString& host) {
    if (caFile.isEmpty() || derChain.isEmpty() || host.isEmpty())
        return false;
    std::unique_ptr<X509_STORE, FreeStore> store(X509_STORE_new());
    if (!store || X509_STORE_load_file(store.get(), QFile::encodeName(caFile).constData()) != 1)
        return false;
    std::unique_ptr<X509, FreeCert> leaf(fromDer(derChain.front()));
    std::unique_ptr<STACK_OF(X509), FreeStack> others(sk_X509_new_null());
    if (!leaf || !others)
        return false;
    // A successful push hands the certificate to the stack; after a failed one it is still ours to
    // free.
    for (qsizetype i = 1; i < derChain.size(); ++i)
        if (X509* x = fromDer(derChain[i]); !x || !sk_X509_push(others.get(), x)) {
            X509_free(x);
            return false;
        }
    // The context only borrows store, leaf and stack. Declared last, it is destroyed first.
    std::unique_ptr<X509_STORE_CTX, FreeContext> ctx(X509_STORE_CTX_new());
    if (!ctx || X509_STORE_CTX_init(ctx.get(), store.get(), leaf.get(), others.get()) != 1)
        return false;
    // Belongs to the context and must not be freed here.
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
    const QByteArray name = host.toUtf8();
    // An address is matched against the certificate's IP entries, a name against its DNS ones.
    if (X509_VERIFY_PARAM_set1_ip_asc(param, name.constData()) != 1 &&
        X509_VERIFY_PARAM_set1_host(param, name.constData(), static_cast<size_t>(name.size())) != 1)
        return false;
    X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
    return X509_verify_cert(ctx.get()) == 1;
}

} // namespace PrivateAuthority
