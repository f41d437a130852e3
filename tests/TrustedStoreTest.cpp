// Chains verified with the store of a bundle whose certificates are decoded only
// when a verification asks for their subject. (That a TLS connection uses it is
// checked by running orvelle-harvest against a TLS server, in HarvestCliTest.cpp.)
#include "crawl/TrustedStore.h"

#include <QByteArray>
#include <QStringBuilder>
#include <gtest/gtest.h>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <vector>

namespace {

using Key = std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)>;
using Certificate = std::unique_ptr<X509, void (*)(X509*)>;

struct Made {
    Key key{nullptr, EVP_PKEY_free};
    Certificate certificate{nullptr, X509_free};
};

// A certificate named cn, signed by issuer (by itself when null).
Made Make(const char* cn, const Made* issuer, bool authority) {
    Made made;
    made.key.reset(EVP_EC_gen("P-256"));
    made.certificate.reset(X509_new());
    X509* c = made.certificate.get();
    static long serial = 1;
    X509_set_version(c, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c), serial++);
    X509_gmtime_adj(X509_getm_notBefore(c), -3600);
    X509_gmtime_adj(X509_getm_notAfter(c), 86400);
    X509_set_pubkey(c, made.key.get());
    X509_NAME_add_entry_by_txt(X509_get_subject_name(c), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    X509* signer = issuer ? issuer->certificate.get() : c;
    X509_set_issuer_name(c, X509_get_subject_name(signer));
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, signer, c, nullptr, nullptr, 0);
    // The key identifiers tell apart two authorities of one name (RFC 5280,
    // section 4.2.1.1).
    const std::pair<int, const char*> extensions[] = {
        {NID_basic_constraints, authority ? "critical,CA:TRUE" : "CA:FALSE"},
        {NID_subject_key_identifier, "hash"},
        {NID_authority_key_identifier, issuer ? "keyid:always" : nullptr},
    };
    for (const auto& [nid, value] : extensions) {
        if (!value)
            continue;
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        X509_add_ext(c, extension, -1);
        X509_EXTENSION_free(extension);
    }
    X509_sign(c, issuer ? issuer->key.get() : made.key.get(), EVP_sha256());
    return made;
}

QByteArray PemOf(const Made& made) {
    std::unique_ptr<BIO, int (*)(BIO*)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_X509(bio.get(), made.certificate.get());
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, static_cast<qsizetype>(size));
}

bool Verifies(X509_STORE* store, const Made& leaf, const std::vector<const Made*>& sent) {
    std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)> chain(
        sk_X509_new_null(), [](STACK_OF(X509) * s) { sk_X509_free(s); });
    for (const Made* made : sent)
        sk_X509_push(chain.get(), made->certificate.get());
    std::unique_ptr<X509_STORE_CTX, void (*)(X509_STORE_CTX*)> context(X509_STORE_CTX_new(),
                                                                       X509_STORE_CTX_free);
    return X509_STORE_CTX_init(context.get(), store, leaf.certificate.get(), chain.get()) == 1 &&
           X509_verify_cert(context.get()) == 1;
}

TEST(TrustedStore, FindsTheAuthoritiesOfAChainAmongABundle) {
    std::vector<Made> others;
    QByteArray bundle = "Text before the first certificate.\n"
                        "-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydGlmaWNhdGU=\n"
                        "-----END CERTIFICATE-----\n"
                        "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n";
    for (int i = 0; i < 20; ++i) {
        others.push_back(Make(("Other root " + std::to_string(i)).c_str(), nullptr, true));
        bundle += PemOf(others.back());
    }
    const Made root = Make("Root", nullptr, true);
    // Another authority of the same name, which signed nothing here.
    const Made twin = Make("Root", nullptr, true);
    const Made intermediate = Make("Intermediate", &root, true);
    const Made leaf = Make("127.0.0.1", &intermediate, false);
    const Made stranger = Make("127.0.0.1", &others.front(), false);
    const Made unknown = Make("Unknown root", nullptr, true);
    const Made orphan = Make("127.0.0.1", &unknown, false);

    struct Row {
        const char* name;
        QByteArray bundle;
        const Made* leaf;
        std::vector<const Made*> sent;
        bool verifies;
    };
    const Row rows[] = {
        {"RootInTheBundle", QByteArray(bundle + PemOf(root)), &leaf, {&intermediate}, true},
        {"TwinOfTheRootFirst",
         QByteArray(bundle + PemOf(twin) + PemOf(root)),
         &leaf,
         {&intermediate},
         true},
        {"TwinOfTheRootAfter",
         QByteArray(bundle + PemOf(root) + PemOf(twin)),
         &leaf,
         {&intermediate},
         true},
        {"IntermediateFromTheBundle",
         QByteArray(bundle + PemOf(intermediate) + PemOf(root)),
         &leaf,
         {},
         true},
        {"RootNotInTheBundle", bundle, &leaf, {&intermediate}, false},
        {"IntermediateNotSent", QByteArray(bundle + PemOf(root)), &leaf, {}, false},
        {"SignedByAnotherOfTheBundle", bundle, &stranger, {}, true},
        {"UnknownRootSentToo", bundle, &orphan, {&unknown}, false},
    };
    for (const Row& row : rows) {
        TrustedStore trusted;
        X509_STORE* store = trusted.of(row.bundle);
        ASSERT_NE(store, nullptr) << row.name;
        EXPECT_EQ(Verifies(store, *row.leaf, row.sent), row.verifies) << row.name;
        // The second verification finds what the first put in the store.
        EXPECT_EQ(Verifies(store, *row.leaf, row.sent), row.verifies) << row.name;
    }
    TrustedStore none;
    EXPECT_EQ(none.of("-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n"), nullptr);
    EXPECT_EQ(none.ofFile("/nonexistent/bundle.pem"), nullptr);
}

} // namespace
