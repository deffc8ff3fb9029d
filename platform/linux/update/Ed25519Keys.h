#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <stdexcept>

// Ed25519 keys in PEM text (PKCS #8 for private keys, SubjectPublicKeyInfo for public ones),
// through OpenSSL's libcrypto.
namespace Ed25519 {

// A text that holds no Ed25519 key of the kind asked for.
class KeyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A fresh private key.
QByteArray generatePrivateKey();
// The public key of a private key. Throws KeyError.
QByteArray publicKeyOf(const QByteArray& privateKeyPem);
// The key's pin: SHA-256 of the public key's DER SubjectPublicKeyInfo, 64 lower-case
// hexadecimal digits (what `openssl pkey -pubout -outform DER | sha256sum` prints). Takes a
// public or a private key; nothing when the text holds no Ed25519 key.
std::optional<QString> pinOf(const QByteArray& keyPem);
// The 64-byte signature of `message`. Throws KeyError.
QByteArray sign(const QByteArray& privateKeyPem, const QByteArray& message);
// Whether `signature` is the public key's signature of `message`.
bool verify(const QByteArray& publicKeyPem, const QByteArray& message, const QByteArray& signature);

}  // namespace Ed25519
