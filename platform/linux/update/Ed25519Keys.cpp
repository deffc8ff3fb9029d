/*
 * Makes, converts and uses Ed25519 keys held as PEM text, through OpenSSL. Each call parses its
 * key afresh and keeps nothing between calls, so there is no key state to share or reset. Both PEM
 * readers pass through ed25519(), which turns a failed parse or a key of another type into null,
 * and the callers test just for that. Functions that must give a result throw KeyError, while
 * pinOf and verify report unusable input by an empty result or false.
 */
#include "platform/linux/update/Ed25519Keys.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <QCryptographicHash>
#include <functional>
#include <memory>

namespace Ed25519 {

namespace {

// These deleters let unique_ptr own the OpenSSL objects, so the paths below that throw or return
// early release them as well.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Bio = std::unique_ptr<BIO, BioFree>;
using Context = std::unique_ptr<EVP_MD_CTX, ContextFree>;

// The BIO reads straight from the bytes of `text` without copying them, so `text` has to outlive
// it.
Bio reading(const QByteArray& text) {
    return Bio(BIO_new_mem_buf(text.constData(), int(text.size())));
}

// Takes ownership of `key`, which may be null, so a key of another type, such as RSA, is freed
// here and the caller sees null.
Key ed25519(EVP_PKEY* key) {
    Key owned(key);
    // A failed parse leaves its reasons queued; they would confuse the next caller.
    ERR_clear_error();
    if (owned && EVP_PKEY_get_id(owned.get()) != EVP_PKEY_ED25519) {
        owned.reset();
    }
    return owned;
}

Key privateKey(const QByteArray& pem) {
    const Bio bio = reading(pem);
    return ed25519(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

Key publicKey(const QByteArray& pem) {
    const Bio bio = reading(pem);
    return ed25519(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
}

// `write` must return 1 for success, as the PEM writers do. The data pointer belongs to the BIO,
// so the bytes are copied into the result before the BIO is freed on return.
QByteArray written(const std::function<int(BIO*)>& write) {
    const Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || write(bio.get()) != 1) {
        throw KeyError("the key could not be written");
    }
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, qsizetype(size));
}

}  // namespace

// No cipher or passphrase is given to the writer, so the PEM text holds the private key
// unencrypted.
QByteArray generatePrivateKey() {
    const Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    if (!key) {
        throw KeyError("no Ed25519 key could be made");
    }
    return written([&](BIO* bio) {
        return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
}

QByteArray publicKeyOf(const QByteArray& privateKeyPem) {
    const Key key = privateKey(privateKeyPem);
    if (!key) {
        throw KeyError("the text holds no Ed25519 private key");
    }
    return written([&](BIO* bio) { return PEM_write_bio_PUBKEY(bio, key.get()); });
}

// The public form is tried first, then the private one. A key pair gives the same pin from either
// text, because only its public half is encoded and hashed.
std::optional<QString> pinOf(const QByteArray& keyPem) {
    Key key = publicKey(keyPem);
    if (!key) {
        key = privateKey(keyPem);
    }
    if (!key) {
        return std::nullopt;
    }
    // With a null pointer to start from, i2d_PUBKEY allocates the buffer itself; it is copied and
    // then has to be released with OPENSSL_free.
    unsigned char* der = nullptr;
    const int size = i2d_PUBKEY(key.get(), &der);
    if (size <= 0) {
        return std::nullopt;
    }
    const QByteArray encoded(reinterpret_cast<const char*>(der), size);
    OPENSSL_free(der);
    return QString::fromLatin1(
        QCryptographicHash::hash(encoded, QCryptographicHash::Sha256).toHex());
}

QByteArray sign(const QByteArray& privateKeyPem, const QByteArray& message) {
    const Key key = privateKey(privateKeyPem);
    const Context context(EVP_MD_CTX_new());
    if (!key || !context) {
        throw KeyError("the text holds no Ed25519 private key");
    }
    // An Ed25519 signature is 64 bytes long. `length` goes in as the room available and comes back
    // as the number of bytes written.
    QByteArray signature(64, Qt::Uninitialized);
    size_t length = size_t(signature.size());
    // The digest argument stays null because Ed25519 does its own hashing, and the whole message
    // goes in by one call since the scheme has no piecewise form here.
    if (EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.constData()),
                       size_t(message.size())) != 1) {
        ERR_clear_error();
        throw KeyError("the signature could not be made");
    }
    signature.truncate(qsizetype(length));
    return signature;
}

// An unreadable key, a signature of the wrong length and a mismatch all give false, so a caller
// cannot tell them apart.
bool verify(const QByteArray& publicKeyPem, const QByteArray& message,
            const QByteArray& signature) {
    const Key key = publicKey(publicKeyPem);
    const Context context(EVP_MD_CTX_new());
    if (!key || !context) {
        return false;
    }
    const bool valid =
        EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
        EVP_DigestVerify(
            context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
            size_t(signature.size()), reinterpret_cast<const unsigned char*>(message.constData()),
            size_t(message.size())) == 1;
    // A failed check leaves entries in OpenSSL's error queue, which belongs to the thread and
    // would otherwise show up in a later call.
    ERR_clear_error();
    return valid;
}

}  // namespace Ed25519
