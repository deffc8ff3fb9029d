#include "update/MacUpdate.h"

#include <openssl/evp.h>
#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryFile>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <new>

#include "core/Dededada.h"
#include "core/Phase.h"
#include "platform/Alerts.h"
#include "platform/OffThread.h"
#include "platform/Settings.h"
#include "platform/SettingsKeys.h"
#include "platform/SystemErrorText.h"
#include "service/Bundle.h"
#include "service/RecorderError.h"
#include "service/TransportError.h"

namespace {

const QString failedPrefix = QStringLiteral("Обновление сорвалось. ");
const QString checkFailedPrefix = QStringLiteral("Проверка обновления не удалась. ");
const QString prepareFailed = QStringLiteral("Не удалось подготовить установщик.");
// Idle time of a request before it is given up, as the desktop's default sessions have it.
constexpr int requestSilenceMs = 60'000;
constexpr qint64 readPiece = 4 << 20;
constexpr qint64 mapWindow = 32 << 20;

QString upperUuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

bool idle(const QPointer<Dededada>& model) {
    return model && model->phase() == Phase::idle && !model->uploading();
}

QString replyFailureText(QNetworkReply::NetworkError error) {
    switch (error) {
        case QNetworkReply::ConnectionRefusedError:
            return QStringLiteral("Сервис не принимает подключения.");
        case QNetworkReply::HostNotFoundError:
            return QStringLiteral("Не удалось найти адрес сервиса.");
        case QNetworkReply::TimeoutError:
            return QStringLiteral("Сервис не ответил вовремя.");
        case QNetworkReply::SslHandshakeFailedError:
            return QStringLiteral("Не удалось установить защищённое соединение с сервисом.");
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
            return QStringLiteral("Соединение с сервисом прервалось.");
        case QNetworkReply::OperationCanceledError:
            return QStringLiteral("Запрос к сервису прерван.");
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyConnectionClosedError:
        case QNetworkReply::ProxyNotFoundError:
        case QNetworkReply::ProxyTimeoutError:
        case QNetworkReply::ProxyAuthenticationRequiredError:
            return QStringLiteral("Не удалось связаться с сервисом через прокси-сервер.");
        default:
            return QStringLiteral("Не удалось связаться с сервисом.");
    }
}

QNetworkRequest plainRequest(const QUrl& url) {
    QNetworkRequest request(url);
    // A redirect is an answer other than the one asked for: it is not followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(requestSilenceMs);
    return request;
}

// The reply's HTTP status; a reply without one that failed is a transport error.
int statusOf(QNetworkReply& reply) {
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        if (reply.error() != QNetworkReply::NoError) {
            throw TransportError(reply.error(), replyFailureText(reply.error()),
                                 reply.errorString());
        }
        return 0;
    }
    return status.toInt();
}

struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};
using Reply = std::unique_ptr<QNetworkReply, ReplyDeleter>;

QCoro::Task<MacRelease> fetchRelease(QNetworkAccessManager* network, QUrl url) {
    Reply reply(network->get(plainRequest(url)));
    if (!reply->isFinished()) {
        co_await qCoro(reply.get(), &QNetworkReply::finished);
    }
    if (statusOf(*reply) != 200) {
        throw RecorderError(QStringLiteral("Сервис версий недоступен."));
    }
    if (reply->error() != QNetworkReply::NoError) {
        // The answer began as a 200 and broke off.
        throw TransportError(reply->error(), replyFailureText(reply->error()),
                             reply->errorString());
    }
    MacRelease release = MacRelease::decode(reply->readAll());
    release.validate();
    co_return release;
}

// Streams the answer's body into `file` as it arrives; returns the HTTP status.
QCoro::Task<int> download(QNetworkAccessManager* network, QUrl url, QFile* file) {
    Reply reply(network->get(plainRequest(url)));
    // Only so much waits in memory for the disk.
    reply->setReadBufferSize(readPiece);
    auto writeFailure = std::make_shared<std::optional<PlatformError>>();
    QNetworkReply* source = reply.get();
    const auto drain = [source, file, writeFailure] {
        if (*writeFailure) {
            source->readAll();
            return;
        }
        const QByteArray piece = source->readAll();
        if (!piece.isEmpty() && file->write(piece) != piece.size()) {
            *writeFailure = fileError(*file, errno);
            source->abort();
        }
    };
    QObject::connect(source, &QNetworkReply::readyRead, source, drain);
    if (!reply->isFinished()) {
        co_await qCoro(source, &QNetworkReply::finished);
    }
    drain();
    if (*writeFailure) {
        throw **writeFailure;
    }
    const int status = statusOf(*reply);
    if (status == 200 && reply->error() != QNetworkReply::NoError) {
        throw TransportError(reply->error(), replyFailureText(reply->error()),
                             reply->errorString());
    }
    if (status == 200 && !file->flush()) {
        throw fileError(*file, errno);
    }
    co_return status;
}

void detachQuietly(const UpdatePlatform& platform, const QString& mountPoint) {
    try {
        (void)platform.image->detach(mountPoint);
    } catch (...) {
        // The mount point is in the temporary folder; nothing else depends on it.
    }
}

std::weak_ptr<MacUpdate>& sharedUpdater() {
    static std::weak_ptr<MacUpdate> updater;
    return updater;
}

}  // namespace

// The folder of one install attempt; removed at the attempt's end unless it became the stage.
class MacUpdate::WorkFolder {
public:
    WorkFolder() = default;
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    ~WorkFolder() {
        if (created_ && !kept_) {
            QDir(path_).removeRecursively();
        }
    }

    bool create(const QString& path) {
        path_ = path;
        created_ = QDir().mkdir(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return created_;
    }
    void keep() { kept_ = true; }
    const QString& path() const { return path_; }

private:
    QString path_;
    bool created_ = false;
    bool kept_ = false;
};

const QString MacUpdate::applicationName = QStringLiteral("Vornic Dededada.app");

MacUpdate::MacUpdate(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

MacUpdate::~MacUpdate() = default;

std::shared_ptr<MacUpdate> MacUpdate::makeShared(Services services) {
    Q_ASSERT(sharedUpdater().expired());
    auto updater = std::make_shared<MacUpdate>(std::move(services));
    sharedUpdater() = updater;
    return updater;
}

MacUpdate& MacUpdate::shared() {
    const std::shared_ptr<MacUpdate> updater = sharedUpdater().lock();
    Q_ASSERT_X(updater, "MacUpdate::shared", "the application has not made its updater");
    return *updater;
}

QString MacUpdate::downloadSite() {
    return QStringLiteral(VORNIC_DOWNLOAD_ORIGIN);
}

bool MacUpdate::automatic() const {
    return !services_.settings || SettingsKeys::autoUpdateOn(*services_.settings);
}

QCoro::Task<void> MacUpdate::check(Dededada& model, bool manual) {
    if (busy_) {
        co_return;
    }
    setBusy(true);
    QPointer<MacUpdate> self(this);
    QPointer<Dededada> recorder(&model);
    std::optional<MacRelease> release;
    QString failure;
    try {
        const QUrl feed(services_.origin + QStringLiteral("/api/recorder/macos"));
        release = co_await fetchRelease(services_.network, feed);
    } catch (...) {
        failure = describe(std::current_exception());
    }
    if (!self) {
        co_return;
    }
    if (!release) {
        if (manual) {
            setNote(checkFailedPrefix + failure);
        }
        setBusy(false);
        co_return;
    }

    const QString& installed = services_.version;
    setAvailable(versionBelow(installed, release->current) ? release : std::nullopt);
    required_ = versionBelow(installed, release->minimum);
    if (recorder) {
        recorder->setRequiredUpdate(required_);
    }
    // A value on one side only is a difference; none on either side is not.
    const auto field = [](const std::optional<MacRelease>& release, QString MacRelease::*member) {
        return release ? std::optional<QString>((*release).*member) : std::optional<QString>();
    };
    if (field(stagedRelease_, &MacRelease::sha256) != field(available_, &MacRelease::sha256) ||
        field(stagedRelease_, &MacRelease::current) != field(available_, &MacRelease::current)) {
        discardStage();
    }
    if (staged_) {
        // A verified update already waits; its note stands.
        setBusy(false);
        co_return;
    }
    if (required_) {
        setNote(QStringLiteral("Для записи требуется обновление."));
    } else if (manual && !available_) {
        setNote(QStringLiteral("Установлена актуальная версия ") + installed);
    } else {
        setNote(QString());
    }
    if (available_ && (automatic() || required_) && recorder) {
        setBusy(false);
        const MacRelease newest = *available_;
        co_await install(newest, *recorder, true);
        co_return;
    }
    setBusy(false);
}

QCoro::Task<void> MacUpdate::install(MacRelease release, Dededada& model, bool background) {
    if (busy_) {
        co_return;
    }
    if (!background && (model.phase() != Phase::idle || model.uploading())) {
        co_return;
    }
    setBusy(true);
    QPointer<MacUpdate> self(this);
    WorkFolder work;
    // Named first: no temporaries inside an awaited call (DESIGN.md, "Coroutine pitfalls").
    const QPointer<Dededada> recorder(&model);
    co_await installSteps(std::move(release), recorder, background, &work);
    if (self) {
        setBusy(false);
    }
}

QCoro::Task<void> MacUpdate::installSteps(MacRelease release, QPointer<Dededada> model,
                                          bool background, WorkFolder* work) {
    QPointer<MacUpdate> self(this);
    if (staged_) {
        // An earlier download waits.
        setNote(readyNote());
        if (background || !idle(model)) {
            co_return;
        }
        co_await restart(std::move(release), model);
        co_return;
    }
    const UpdatePlatform platform = services_.platform;
    if (!platform.complete()) {
        setNote(failedPrefix + QStringLiteral("Установка обновлений в этой сборке недоступна."));
        co_return;
    }

    const QString applicationFolder = QFileInfo(platform.bundles->running()).absolutePath();
    if (!work->create(applicationFolder + QStringLiteral("/.vornic-update-") + upperUuid())) {
        setNote(failedPrefix + QStringLiteral("Переместите Vornic Dededada в доступную для записи "
                                              "папку «Программы» и запустите оттуда."));
        co_return;
    }

    setNote(QStringLiteral("Скачиваем обновление…"));
    // Removed with this object on every way out.
    auto image = std::make_unique<QTemporaryFile>(QDir::tempPath() +
                                                  QStringLiteral("/vornic-update-XXXXXX.dmg"));
    if (!image->open()) {
        setNote(failedPrefix + fileError(*image, errno).description());
        co_return;
    }
    const QUrl address(services_.downloadOrigin + QStringLiteral("/downloads/VornicRecorder-") +
                       release.current + QStringLiteral("-macos.dmg"));
    int status = 0;
    QString failure;
    try {
        status = co_await download(services_.network, address, image.get());
    } catch (...) {
        failure = describe(std::current_exception());
    }
    if (!self) {
        co_return;
    }
    if (!failure.isEmpty()) {
        setNote(failedPrefix + failure);
        co_return;
    }
    if (status != 200) {
        image.reset();
        setNote(failedPrefix + QStringLiteral("Установщик недоступен."));
        co_return;
    }
    image->close();

    std::optional<QString> staged;
    try {
        auto preparation = [platform, path = image->fileName(), release, folder = work->path()] {
            return prepare(platform, path, release, folder);
        };
        staged = co_await offThread(std::move(preparation));
    } catch (...) {
        failure = describe(std::current_exception());
    }
    image.reset();
    if (!self) {
        co_return;
    }
    if (!staged) {
        setNote(failedPrefix + failure);
        co_return;
    }
    work->keep();
    setStage(staged, release);
    setNote(readyNote());
    if (background || !idle(model)) {
        co_return;
    }
    co_await restart(std::move(release), model);
}

QCoro::Task<void> MacUpdate::restart(MacRelease release, QPointer<Dededada> model) {
    QPointer<MacUpdate> self(this);
    const std::shared_ptr<Alerts> alerts = services_.alerts;
    int answer = -1;
    if (alerts) {
        Alert alert{
            QStringLiteral("Перезапустить Vornic Dededada?"),
            QStringLiteral("Версия ") + release.current + QStringLiteral(" готова к установке."),
            {QStringLiteral("Обновить и перезапустить"), QStringLiteral("Позже")},
            1};
        answer = co_await alerts->run(std::move(alert));
    }
    if (!self) {
        co_return;
    }
    if (answer != 0) {
        setNote(QString());
        co_return;
    }
    // The stage may have gone at a quit while the question was open.
    if (!idle(model) || !staged_ || !stagedRelease_) {
        co_return;
    }
    model->setPhase(Phase::updating);
    const UpdatePlatform platform = services_.platform;
    const QString staged = *staged_;
    const MacRelease stagedRelease = *stagedRelease_;
    QString failure;
    try {
        auto verification = [platform, staged, stagedRelease] {
            verify(platform, staged, stagedRelease);
            return true;
        };
        co_await offThread(std::move(verification));
        if (self) {
            swap(staged);
        }
    } catch (...) {
        failure = describe(std::current_exception());
    }
    if (!self) {
        co_return;
    }
    if (!failure.isEmpty()) {
        if (model) {
            model->setPhase(Phase::idle);
        }
        setNote(failedPrefix + failure);
        co_return;
    }

    std::exception_ptr launchError;
    const std::shared_ptr<ApplicationBundles> bundles = platform.bundles;
    const QString running = bundles->running();
    try {
        co_await bundles->launchNewInstance(running);
    } catch (...) {
        launchError = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (!launchError) {
        // The work folder now holds the old application.
        discardStage();
        emit terminateRequested();
        if (model) {
            model->setPhase(Phase::idle);
        }
        co_return;
    }
    // The old application goes back to its place; the stage stays for the next try.
    QString description = describe(launchError);
    try {
        swap(staged);
    } catch (...) {
        description = describe(std::current_exception());
    }
    if (model) {
        model->setPhase(Phase::idle);
    }
    setNote(failedPrefix + description);
}

QString MacUpdate::prepare(const UpdatePlatform& platform, const QString& image,
                           const MacRelease& release, const QString& work) {
    if (imageDigest(image) != release.sha256.toLower()) {
        throw RecorderError(QStringLiteral("Не совпала контрольная сумма загрузки."));
    }
    const QString mountPoint = QDir::tempPath() + QLatin1Char('/') + upperUuid();
    if (!platform.image->attach(image, mountPoint)) {
        throw RecorderError(prepareFailed);
    }
    const QString staged = work + QLatin1Char('/') + applicationName;
    try {
        if (!platform.image->copy(mountPoint + QLatin1Char('/') + applicationName, staged)) {
            throw RecorderError(prepareFailed);
        }
        verify(platform, staged, release);
    } catch (...) {
        detachQuietly(platform, mountPoint);
        throw;
    }
    detachQuietly(platform, mountPoint);
    return staged;
}

void MacUpdate::verify(const UpdatePlatform& platform, const QString& app,
                       const MacRelease& release) {
    if (!platform.signature->verify(app)) {
        throw RecorderError(QStringLiteral("Не удалось проверить подпись приложения."));
    }
    const std::optional<BundleIdentity> identity = platform.bundles->identity(app);
    if (!identity || identity->identifier != Bundle::identifier() ||
        identity->shortVersion != release.current) {
        throw RecorderError(QStringLiteral("Версия приложения в установщике не совпадает."));
    }
}

QString MacUpdate::imageDigest(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw fileError(file, errno);
    }
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> hash(EVP_MD_CTX_new(),
                                                                       &EVP_MD_CTX_free);
    if (!hash || EVP_DigestInit_ex(hash.get(), EVP_sha256(), nullptr) != 1) {
        throw std::bad_alloc();
    }
    // Mapped a window at a time: the pages of a window leave the process with its unmapping, so
    // memory stays the same whatever the image's size.
    const qint64 size = file.size();
    qint64 offset = 0;
    while (offset < size) {
        const qint64 length = std::min(mapWindow, size - offset);
        uchar* window = file.map(offset, length);
        if (!window) {
            break;
        }
        EVP_DigestUpdate(hash.get(), window, size_t(length));
        file.unmap(window);
        offset += length;
    }
    // What could not be mapped is read in pieces.
    if (offset < size && !file.seek(offset)) {
        throw fileError(file, errno);
    }
    QByteArray piece(readPiece, Qt::Uninitialized);
    while (offset < size) {
        const qint64 read = file.read(piece.data(), piece.size());
        if (read < 0) {
            throw fileError(file, errno);
        }
        if (read == 0) {
            break;
        }
        EVP_DigestUpdate(hash.get(), piece.constData(), size_t(read));
        offset += read;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    EVP_DigestFinal_ex(hash.get(), digest, &digestLength);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest), int(digestLength)).toHex());
}

void MacUpdate::applyAtExit() {
    if (!automatic() && !required_) {
        discardStage();
        return;
    }
    if (staged_ && stagedRelease_ && services_.platform.complete()) {
        const QString staged = *staged_;
        verify(services_.platform, staged, *stagedRelease_);
        swap(staged);
        discardStage();
    }
}

void MacUpdate::swap(const QString& staged) {
    services_.platform.bundles->exchange(staged, services_.platform.bundles->running());
}

void MacUpdate::discardStage() {
    if (staged_) {
        QDir(QFileInfo(*staged_).absolutePath()).removeRecursively();
    }
    setStage(std::nullopt, std::nullopt);
}

QString MacUpdate::readyNote() const {
    return automatic() || required_ ? QStringLiteral("Обновление готово к установке при выходе.")
                                    : QStringLiteral("Обновление готово к установке.");
}

void MacUpdate::setStage(std::optional<QString> staged, std::optional<MacRelease> release) {
    stagedRelease_ = std::move(release);
    if (staged_ != staged) {
        staged_ = std::move(staged);
        emit stagedChanged();
    }
}

void MacUpdate::setAvailable(const std::optional<MacRelease>& value) {
    if (available_ != value) {
        available_ = value;
        emit availableChanged();
    }
}

void MacUpdate::setNote(const QString& value) {
    if (note_ != value) {
        note_ = value;
        emit noteChanged();
    }
}

void MacUpdate::setBusy(bool value) {
    if (busy_ != value) {
        busy_ = value;
        emit busyChanged();
    }
}
