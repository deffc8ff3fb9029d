// vornic-release: signs a built bundle, packs it into its installer image and prints the
// release feed's entry; makes and reads the Ed25519 keys whose pin the build carries.
// The private key stays with whoever publishes releases: it is never part of the repository.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>
#include <QVersionNumber>
#include <cerrno>
#include <cstdio>
#include <optional>

#include "platform/base/RegularFile.h"
#include "platform/linux/update/ArchiveInstallerImage.h"
#include "platform/linux/update/BundleManifest.h"
#include "platform/linux/update/Ed25519Keys.h"
#include "platform/linux/update/Ed25519ManifestSignature.h"
#include "platform/linux/update/LinuxApplicationBundles.h"
#include "platform/linux/update/PosixError.h"

namespace {

// Runs one of four commands on signing keys and application bundles, chosen by the first argument.
// main turns the arguments into a list and run picks the command by its word and its exact
// argument count. The steps below report trouble by throwing, and main turns what they throw into
// one line on standard error and status 1. Results meant for further use, a pin or the feed entry,
// go to standard output. A bundle has to be signed before it can be packed, because pack verifies
// the signature first.
constexpr int usageStatus = 2;
constexpr qint64 keyLimit = 64 * 1024;

const char usage[] =
    "usage:\n"
    "  vornic-release keygen KEY-FILE\n"
    "      writes a new Ed25519 private key (mode 0600, never over an existing file) and\n"
    "      prints its pin, the value of the build setting VORNIC_UPDATE_KEY_SHA256\n"
    "  vornic-release pin KEY-FILE\n"
    "      prints the pin of a private or public key\n"
    "  vornic-release sign BUNDLE KEY-FILE\n"
    "      signs the bundle in place: public key, manifest and signature in\n"
    "      Contents/_CodeSignature\n"
    "  vornic-release pack BUNDLE FOLDER --minimum VERSION --pin PIN\n"
    "      writes FOLDER/VornicRecorder-<version>-macos.dmg from a bundle of this\n"
    "      application signed with the key of PIN (the installed builds' setting) and prints\n"
    "      the release feed's entry {\"current\",\"minimum\",\"sha256\"}\n";

// Thrown for refusals found by this tool itself. The text is the whole message after the program's
// prefix, so it has to name the path or value concerned.
struct Failure {
    QString text;
};

void say(FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fputc('\n', stream);
}

QByteArray readKey(const QString& path) {
    const std::optional<QByteArray> key = readRegularFile(path, keyLimit);
    if (!key) {
        throw Failure{path + QStringLiteral(": not a regular file")};
    }
    return *key;
}

// The path serves only for the message. Private and public keys both pass through here, so keygen
// and the pin command print the same pin for the same key.
QString pinOf(const QByteArray& key, const QString& path) {
    const std::optional<QString> pin = Ed25519::pinOf(key);
    if (!pin) {
        throw Failure{path + QStringLiteral(": no Ed25519 key")};
    }
    return *pin;
}

int keygen(const QString& path) {
    const QByteArray key = Ed25519::generatePrivateKey();
    const QByteArray name = QFile::encodeName(path);
    // O_EXCL makes the call fail when the name is already taken, so an existing key is never
    // truncated. The mode is given at creation, which leaves no moment when others could read the
    // file.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw posixError(errno, path);
    }
    const bool written = ::write(fd, key.constData(), size_t(key.size())) == key.size();
    // Kept before close and unlink, since either may overwrite errno.
    const int error = errno;
    ::close(fd);
    // A short write counts as a failure too. The partial file is removed, otherwise O_EXCL would
    // refuse the next attempt at the same path.
    if (!written) {
        ::unlink(name.constData());
        throw posixError(error, path);
    }
    say(stdout, pinOf(key, path));
    return 0;
}

// The version rule of the release feed: three numbers, no leading zeros.
bool validVersion(const QString& version) {
    // Anchored to the whole text: "$" alone would also take a trailing line break.
    static const QRegularExpression rule(QRegularExpression::anchoredPattern(
        QStringLiteral("(0|[1-9][0-9]{0,2})\\.(0|[1-9][0-9]{0,2})\\.(0|[1-9][0-9]{0,4})")));
    // 1.20.3 passes; 01.2.3, 1.2 and 1.2.100000 do not. The first two numbers reach 999, the third
    // 99999.
    return rule.match(version).hasMatch();
}

QString sha256Of(const QString& path) {
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // addData reads the open file to its end in pieces, so a large image is not held in memory
    // whole, and returns false if reading fails.
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)) {
        throw Failure{path + QStringLiteral(": ") + file.errorString()};
    }
    return QString::fromLatin1(hash.result().toHex());
}

// All checks come before the first write, so a refused bundle leaves neither folder nor image
// behind.
int pack(const QString& bundle, const QString& folder, const QString& minimum, const QString& pin) {
    const QString identifier = QStringLiteral(VORNIC_BUNDLE_ID);
    const std::optional<BundleIdentity> identity =
        LinuxApplicationBundles(identifier).identity(bundle);
    if (!identity || identity->identifier != identifier) {
        throw Failure{bundle + QStringLiteral(": not a bundle of ") + identifier};
    }
    if (!identity->shortVersion || !validVersion(*identity->shortVersion)) {
        throw Failure{bundle +
                      QStringLiteral(": no version of the form 1.2.3 in Contents/Info.json")};
    }
    // Only digits and dots can get here, so the version cannot add a path separator to the image's
    // name.
    const QString current = *identity->shortVersion;
    // Compared number by number: 1.10.0 is newer than 1.9.0, which text order would reverse. A
    // minimum equal to the current version is allowed.
    if (!validVersion(minimum) ||
        QVersionNumber::fromString(minimum) > QVersionNumber::fromString(current)) {
        throw Failure{QStringLiteral("the minimum must be a version no newer than ") + current};
    }
    // Checked as every installed copy will check it: against the pin they carry, not the key
    // that the bundle brings along. A bundle rebuilt or touched after signing is refused too.
    if (!Ed25519ManifestSignature(pin).verify(bundle)) {
        throw Failure{bundle + QStringLiteral(": not signed with the key of ") + pin +
                      QStringLiteral(", or changed since it was signed")};
    }
    // Also succeeds when the folder already exists.
    if (!QDir().mkpath(folder)) {
        throw Failure{folder + QStringLiteral(": cannot be made")};
    }
    const QString image = QDir(folder).filePath(QStringLiteral("VornicRecorder-") + current +
                                                QStringLiteral("-macos.dmg"));
    ArchiveInstallerImage::pack(bundle, image);
    // Sent to standard error so that standard output holds nothing but the JSON entry and can be
    // redirected as it is.
    say(stderr, QStringLiteral("wrote ") + image);
    const QJsonObject entry{{QStringLiteral("current"), current},
                            {QStringLiteral("minimum"), minimum},
                            {QStringLiteral("sha256"), sha256Of(image)}};
    say(stdout, QString::fromUtf8(QJsonDocument(entry).toJson(QJsonDocument::Compact)));
    return 0;
}

int run(const QStringList& arguments) {
    // value gives an empty string for an empty list, where at would be out of range; without
    // arguments the call therefore ends at the usage text.
    const QString command = arguments.value(0);
    if (command == QStringLiteral("keygen") && arguments.size() == 2) {
        return keygen(arguments.at(1));
    }
    if (command == QStringLiteral("pin") && arguments.size() == 2) {
        say(stdout, pinOf(readKey(arguments.at(1)), arguments.at(1)));
        return 0;
    }
    if (command == QStringLiteral("sign") && arguments.size() == 3) {
        Ed25519ManifestSignature::sign(arguments.at(1), readKey(arguments.at(2)));
        return 0;
    }
    // The count includes the command itself, and the options are matched by position: --pin before
    // --minimum gets the usage text.
    if (command == QStringLiteral("pack") && arguments.size() == 7 &&
        arguments.at(3) == QStringLiteral("--minimum") &&
        arguments.at(5) == QStringLiteral("--pin")) {
        return pack(arguments.at(1), arguments.at(2), arguments.at(4), arguments.at(6));
    }
    std::fputs(usage, stderr);
    return usageStatus;
}

}  // namespace

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    try {
        return run(arguments);
    } catch (const Failure& failure) {
        say(stderr, QStringLiteral("vornic-release: ") + failure.text);
    } catch (const PlatformError& error) {
        say(stderr, QStringLiteral("vornic-release: ") + error.detail());
    } catch (const std::exception& error) {
        say(stderr, QStringLiteral("vornic-release: ") + QString::fromLocal8Bit(error.what()));
    }
    return 1;
}
