// VornicSession: keeps the one session record of the user in the secret store.
//   read    prints the record (exit 0), or nothing (exit 2) when none is stored
//   save    stores standard input as the record (exit 0)
//   forget  removes the record (exit 0; 2 when there was none)
// Any other exit status means the secret store could not be opened, or the record could not be
// passed through standard input or output.
#include <unistd.h>
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QTimer>
#include <cerrno>
#include <cstdio>

#include "platform/base/PlatformError.h"
#include "platform/linux/secrets/KeychainSecretStore.h"

namespace {

const QString service = QStringLiteral("report.vornic.recorder.session.helper");
const QString account = QStringLiteral("session");

constexpr int storeUnavailable = 1;
constexpr int nothingStored = 2;
constexpr int usage = 64;

struct Failure {
    QString reason;
};

QByteArray readStandardInput() {
    QByteArray all;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got == 0) {
            return all;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw Failure{QStringLiteral("standard input: %1").arg(qt_error_string(errno))};
        }
        all.append(chunk, got);
    }
}

void writeStandardOutput(const QByteArray& bytes) {
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t put =
            ::write(STDOUT_FILENO, bytes.constData() + written, size_t(bytes.size() - written));
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw Failure{QStringLiteral("standard output: %1").arg(qt_error_string(errno))};
        }
        written += put;
    }
}

QCoro::Task<int> run(QString command) {
    KeychainSecretStore store;
    try {
        if (command == QLatin1String("read")) {
            const auto record = co_await store.read(service, account);
            if (!record) {
                co_return nothingStored;
            }
            writeStandardOutput(*record);
            co_return 0;
        }
        if (command == QLatin1String("save")) {
            const QByteArray record = readStandardInput();
            if (record.isEmpty()) {
                throw Failure{QStringLiteral("no record on standard input")};
            }
            co_await store.write(service, account, record);
            co_return 0;
        }
        if (command == QLatin1String("forget")) {
            const bool existed = (co_await store.read(service, account)).has_value();
            co_await store.remove(service, account);
            co_return existed ? 0 : nothingStored;
        }
    } catch (const PlatformError& error) {
        std::fprintf(stderr, "VornicSession: %s\n", error.what());
        co_return storeUnavailable;
    } catch (const Failure& failure) {
        std::fprintf(stderr, "VornicSession: %s\n", qPrintable(failure.reason));
        co_return storeUnavailable;
    }
    std::fputs("usage: VornicSession read|save|forget\n", stderr);
    co_return usage;
}

QCoro::Task<void> runAndQuit(QString command) {
    const int status = co_await run(std::move(command));
    QCoreApplication::exit(status);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::fputs("usage: VornicSession read|save|forget\n", stderr);
        return usage;
    }
    const QString command = QString::fromLocal8Bit(argv[1]);
    QTimer::singleShot(0, [command] { runAndQuit(command); });
    return QCoreApplication::exec();
}
