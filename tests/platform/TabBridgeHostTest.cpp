#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/base/OwnedFd.h"
#include "platform/linux/tabbridge/FrameDecoder.h"
#include "platform/linux/tabbridge/TabBridgeHost.h"

using namespace std::chrono_literals;

// Our native-messaging host on its own thread, the test standing for the browser on the other
// side of its pipes and for the processes that connect to its socket.
namespace {

using Clock = std::chrono::steady_clock;

// Long enough for any machine: each wait ends as soon as what it waits for happens.
constexpr auto patience = 20s;

int remaining(Clock::time_point deadline) {
    return int(std::max<qint64>(
        std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count(), 0));
}

// Writes everything before the deadline to `fd` (which does not block); false when the other
// side stopped taking it.
bool writeBefore(int fd, const QByteArray& data, Clock::time_point deadline) {
    qsizetype done = 0;
    while (done < data.size()) {
        pollfd ready{fd, POLLOUT, 0};
        if (::poll(&ready, 1, remaining(deadline)) <= 0) {
            return false;
        }
        const ssize_t sent = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (sent < 0 && errno == EAGAIN) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        done += sent;
    }
    return true;
}

int nonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

// One end of a framed stream, read with a deadline.
class Reader {
public:
    explicit Reader(int fd) : fd_(fd) {}

    // The next message; nothing when the stream ended or the deadline passed first.
    std::optional<QByteArray> next(Clock::time_point deadline) {
        for (;;) {
            if (auto message = decoder_.next()) {
                return message;
            }
            if (!more(deadline)) {
                return std::nullopt;
            }
        }
    }

    // True once the other side has closed the stream (what it sent before is skipped).
    bool closed(Clock::time_point deadline) {
        while (more(deadline)) {
            while (decoder_.next()) {
            }
        }
        return ended_;
    }

private:
    bool more(Clock::time_point deadline) {
        pollfd ready{fd_, POLLIN, 0};
        if (ended_ || ::poll(&ready, 1, remaining(deadline)) <= 0) {
            return false;
        }
        char chunk[65536];
        const ssize_t got = ::read(fd_, chunk, sizeof chunk);
        if (got < 0 && errno == EAGAIN) {
            return true;
        }
        ended_ = got <= 0;
        if (!ended_) {
            decoder_.append(chunk, got);
        }
        return !ended_;
    }

    int fd_;
    FrameDecoder decoder_{64 * 1024 * 1024};
    bool ended_ = false;
};

QString idOf(const QByteArray& message) {
    return QJsonDocument::fromJson(message).object().value("id").toString();
}

QByteArray framed(const QJsonObject& message) {
    return FrameDecoder::frame(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

class BridgeHost : public ::testing::Test {
protected:
    // A process of the user connected to the host's socket.
    struct Client {
        std::unique_ptr<OwnedFd> socket;
        Reader reader;

        bool ask(const QString& id) {
            return writeBefore(socket->get(), framed({{"id", id}, {"method", "windows"}}),
                               Clock::now() + patience);
        }
        // The id of the next answer; "" when none came.
        QString answer() {
            const auto message = reader.next(Clock::now() + patience);
            return message ? idOf(*message) : QString();
        }
    };

    void start(TabBridgeHost::Limits limits) {
        int toHost[2], fromHost[2], stop[2];
        ASSERT_EQ(::pipe(toHost), 0);
        ASSERT_EQ(::pipe(fromHost), 0);
        ASSERT_EQ(::pipe(stop), 0);
        for (int* ends : {toHost, fromHost, stop}) {
            fds_.push_back(std::make_unique<OwnedFd>(ends[0]));
            fds_.push_back(std::make_unique<OwnedFd>(ends[1]));
        }
        browserOut_ = nonBlocking(toHost[1]);
        browserReader_ = std::make_unique<Reader>(fromHost[0]);
        stop_ = stop[1];
        host_ = std::make_unique<TabBridgeHost>(toHost[0], fromHost[1], path(), limits);
        ASSERT_TRUE(host_->listen());
        runner_ = std::thread([this, end = stop[0]] { host_->run(end); });
    }

    void TearDown() override {
        if (runner_.joinable()) {
            ASSERT_EQ(::write(stop_, "x", 1), 1);
            runner_.join();
        }
    }

    QString path() const { return folder_.filePath("host.sock"); }

    Client connect() {
        auto socket = std::make_unique<OwnedFd>(
            ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        const QByteArray name = QFile::encodeName(path());
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        EXPECT_EQ(
            ::connect(socket->get(), reinterpret_cast<const sockaddr*>(&address), sizeof address),
            0);
        const int fd = socket->get();
        return Client{std::move(socket), Reader(fd)};
    }

    // The browser: the id of the next request relayed to it, "" when none came.
    QString request() {
        const auto message = browserReader_->next(Clock::now() + patience);
        return message ? idOf(*message) : QString();
    }
    // The browser answers `id` with `size` bytes of tabs.
    bool answer(const QString& id, qsizetype size = 0) {
        const QJsonObject message{{"id", id}, {"windows", QString(size, QLatin1Char('t'))}};
        return writeBefore(browserOut_, framed(message), Clock::now() + patience);
    }

private:
    QTemporaryDir folder_;
    std::vector<std::unique_ptr<OwnedFd>> fds_;
    int browserOut_ = -1;
    int stop_ = -1;
    std::unique_ptr<Reader> browserReader_;
    std::unique_ptr<TabBridgeHost> host_;
    std::thread runner_;
};

}  // namespace

// A process that asks and never reads fills its socket: the host keeps the rest of its answers
// in a queue, lets it go once the queue passes its limit, and answers the others meanwhile.
TEST_F(BridgeHost, AClientThatDoesNotReadHoldsUpNobody) {
    TabBridgeHost::Limits limits;
    limits.queued = 1024 * 1024;
    ASSERT_NO_FATAL_FAILURE(start(limits));
    Client stalled = connect();
    constexpr int asked = 8;
    for (int i = 0; i < asked; ++i) {
        ASSERT_TRUE(stalled.ask(QStringLiteral("stalled-%1").arg(i)));
    }
    for (int i = 0; i < asked; ++i) {
        const QString id = request();
        ASSERT_EQ(id, QStringLiteral("stalled-%1").arg(i));
        ASSERT_TRUE(answer(id, 256 * 1024)) << "the host stopped reading the browser";
    }
    Client other = connect();
    ASSERT_TRUE(other.ask("other"));
    EXPECT_EQ(request(), "other");
    ASSERT_TRUE(answer("other"));
    EXPECT_EQ(other.answer(), "other");
    EXPECT_TRUE(stalled.reader.closed(Clock::now() + patience)) << "let go";
}

// The application connects once per read: a few connections at a time are plenty.
TEST_F(BridgeHost, ClientsOverTheLimitAreClosedAtOnce) {
    TabBridgeHost::Limits limits;
    limits.clients = 2;
    ASSERT_NO_FATAL_FAILURE(start(limits));
    Client first = connect();
    Client second = connect();
    Client third = connect();
    EXPECT_TRUE(third.reader.closed(Clock::now() + patience));
    for (Client* client : {&first, &second}) {
        ASSERT_TRUE(client->ask("asked"));
        EXPECT_EQ(request(), "asked");
        ASSERT_TRUE(answer("asked"));
        EXPECT_EQ(client->answer(), "asked");
    }
    // A place that frees up is taken again.
    first.socket.reset();
    Client fourth = connect();
    ASSERT_TRUE(fourth.ask("fourth"));
    EXPECT_EQ(request(), "fourth");
}

// Half a request holds what came of it: the client is let go once it has taken too long to send
// the rest. A client that sent nothing, or whole requests, stays.
TEST_F(BridgeHost, AClientLeavingARequestUnfinishedIsLetGo) {
    TabBridgeHost::Limits limits;
    limits.partial = 200ms;
    ASSERT_NO_FATAL_FAILURE(start(limits));
    Client idle = connect();
    Client whole = connect();
    ASSERT_TRUE(whole.ask("whole"));
    EXPECT_EQ(request(), "whole");
    Client half = connect();
    const QByteArray request = framed({{"id", "half"}, {"method", "windows"}});
    ASSERT_TRUE(
        writeBefore(half.socket->get(), request.left(request.size() / 2), Clock::now() + patience));
    const auto begun = Clock::now();
    EXPECT_TRUE(half.reader.closed(Clock::now() + patience));
    EXPECT_GE(Clock::now() - begun, limits.partial);
    for (Client* client : {&idle, &whole}) {
        ASSERT_TRUE(client->ask("later"));
        EXPECT_EQ(this->request(), "later");
        ASSERT_TRUE(answer("later"));
        EXPECT_EQ(client->answer(), "later");
    }
}
