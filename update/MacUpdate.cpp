#include "update/MacUpdate.h"

#include <openssl/evp.h>
#include <QCoro/QCoroSignal>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QThread>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <new>

#include "core/Dededada.h"
#include "core/Phase.h"
#include "platform/Alerts.h"
#include "platform/base/OffThread.h"
#include "platform/base/Settings.h"
#include "platform/base/SettingsKeys.h"
#include "platform/base/SystemErrorText.h"
#include "service/Bundle.h"
#include "service/HttpSession.h"
#include "service/RecorderError.h"
#include "service/TransportError.h"

namespace {

const QString failedPrefix = QStringLiteral("Обновление сорвалось. ");
const QString checkFailedPrefix = QStringLiteral("Проверка обновления не удалась. ");
const QString prepareFailed = QStringLiteral("Не удалось подготовить установщик.");
// Work folders beside the running bundle; the stage is one of them.
const QString workPrefix = QStringLiteral("/.vornic-update-");
// The downloaded images in the temporary folder.
const QString imagePattern = QStringLiteral("vornic-update-XXXXXX.dmg");
// Idle time of a request before it is given up, as the desktop's default sessions have it.
constexpr int requestSilenceMs = 60'000;
constexpr int maxRedirects = 5;
// How often an ending instance asks whether the new version has taken over.
constexpr int handOverProbeMilliseconds = 50;
// What `download` answers for an image longer than the limit.
constexpr int tooLongStatus = -1;
constexpr qint64 readPiece = 4 << 20;
constexpr qint64 mapWindow = 32 << 20;

QString upperUuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

bool idle(const QPointer<Dededada>& model) {
    return model && model->phase() == Phase::idle && !model->uploading();
}

// A plain request as the desktop's default session makes it: none of the service client's
// headers or cookies, the default time limits.
HttpRequest plainRequest(const QUrl& url) {
    HttpRequest request;
    request.url = url;
    request.silence = std::chrono::milliseconds(requestSilenceMs);
    return request;
}

QCoro::Task<MacRelease> fetchRelease(HttpSession* http, QUrl url, qint64 limit) {
    // A redirect is an answer other than the one asked for: it is not followed.
    HttpRequest request = plainRequest(url);
    request.bodyLimit = limit;
    const HttpAnswer answer = co_await http->send(std::move(request));
    if (answer.status != 200) {
        throw RecorderError(QStringLiteral("Сервис версий недоступен."));
    }
    MacRelease release = MacRelease::decode(answer.body);
    release.validate();
    co_return release;
}

// Streams the answer's body into the file at `path`; returns the HTTP status. Redirects to
// secure addresses are followed: the image is trusted for its digest and signature, not for
// where it came from.
QCoro::Task<int> download(HttpSession* http, QUrl url, QString path, qint64 limit) {
    HttpRequest request = plainRequest(url);
    request.saveTo = std::move(path);
    request.bodyLimit = limit;
    request.redirects = maxRedirects;
    HttpAnswer answer;
    try {
        answer = co_await http->send(std::move(request));
    } catch (const TransportError& error) {
        if (!HttpSession::tooLong(error)) {
            throw;
        }
        answer.status = tooLongStatus;
    }
    co_return answer.status;
}

// What removing a tree of ours could not remove is swept at the next start.
void removeQuietly(ApplicationBundles& bundles, const QString& path) {
    try {
        bundles.remove(path);
    } catch (...) {
    }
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
            removeQuietly(*bundles_, path_);
        }
    }

    bool create(std::shared_ptr<ApplicationBundles> bundles, const QString& path) {
        bundles_ = std::move(bundles);
        path_ = path;
        created_ = QDir().mkdir(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return created_;
    }
    void keep() { kept_ = true; }
    const QString& path() const { return path_; }

private:
    std::shared_ptr<ApplicationBundles> bundles_;
    QString path_;
    bool created_ = false;
    bool kept_ = false;
};

const QString MacUpdate::applicationName = QStringLiteral("Vornic Dededada.app");

MacUpdate::MacUpdate(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
    // The last update was taken back by the version before this start: say why, once.
    if (services_.settings) {
        if (const std::optional<QString> failure =
                services_.settings->string(SettingsKeys::updateFailure)) {
            note_ = failedPrefix + *failure;
            services_.settings->remove(SettingsKeys::updateFailure);
        }
    }
}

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
        release = co_await fetchRelease(services_.http, feed, services_.limits.feedBytes);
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
    if (background && refused_ == release) {
        // This very image was refused; it is not fetched again until the feed changes.
        setNote(refusedNote_);
        co_return;
    }
    const UpdatePlatform platform = services_.platform;
    if (!platform.complete()) {
        setNote(failedPrefix + QStringLiteral("Установка обновлений в этой сборке недоступна."));
        co_return;
    }

    // An application outside a bundle of its own is no installation that can be updated.
    const std::optional<QString> running = platform.bundles->running();
    if (!running || !work->create(platform.bundles,
                                  QFileInfo(*running).absolutePath() + workPrefix + upperUuid())) {
        setNote(failedPrefix + QStringLiteral("Переместите Vornic Dededada в доступную для записи "
                                              "папку «Программы» и запустите оттуда."));
        co_return;
    }

    setNote(QStringLiteral("Скачиваем обновление…"));
    // Removed with this object on every way out.
    auto image = std::make_unique<QTemporaryFile>(QDir::tempPath() + u'/' + imagePattern);
    if (!image->open()) {
        setNote(failedPrefix + fileError(*image, errno).description());
        co_return;
    }
    const QUrl address(services_.downloadOrigin + QStringLiteral("/downloads/VornicRecorder-") +
                       release.current + QStringLiteral("-macos.dmg"));
    int status = 0;
    QString failure;
    try {
        const qint64 limit = services_.limits.imageBytes;
        status = co_await download(services_.http, address, image->fileName(), limit);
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
        if (status == tooLongStatus) {
            refuse(release);
        }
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
        refuse(release);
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
    PhaseLease updating = model->enter(Phase::updating);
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
        setNote(failedPrefix + failure);
        co_return;
    }

    std::exception_ptr launchError;
    const std::shared_ptr<ApplicationBundles> bundles = platform.bundles;
    const QString running = bundles->running().value_or(QString());
    qint64 successor = 0;
    try {
        successor = co_await bundles->launchNewInstance(running);
    } catch (...) {
        launchError = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (!launchError) {
        // The work folder now holds the old application: kept until the new version has taken
        // over (finishHandOver) and its start sweeps it away.
        handOver_ = HandOver{successor, staged, running};
        setStage(std::nullopt, std::nullopt);
        emit terminateRequested();
        co_return;
    }
    // The old application goes back to its place; the stage stays for the next try.
    QString description = describe(launchError);
    try {
        swap(staged);
    } catch (...) {
        description = describe(std::current_exception());
        // The new version stays in place and the stage holds the old one: there is no stage
        // left to install, and the old version is swept at the next start.
        setStage(std::nullopt, std::nullopt);
    }
    updating.release();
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
        probe(platform, staged);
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

void MacUpdate::probe(const UpdatePlatform& platform, const QString& app) {
    try {
        platform.bundles->probe(app);
    } catch (...) {
        // Built for another system, or damaged past what the signature sees: once it were in
        // place, nothing would be left to put the old version back.
        throw RecorderError(QStringLiteral("Новая версия не запускается на этом компьютере."));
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
        // The old version stays aside in the work folder until the new one's first start
        // sweeps it away.
        setStage(std::nullopt, std::nullopt);
    }
}

bool MacUpdate::finishHandOver(const std::function<bool()>& successorAnswers,
                               std::chrono::milliseconds limit) {
    if (!handOver_) {
        return true;
    }
    const HandOver handOver = *handOver_;
    handOver_.reset();
    ApplicationBundles& bundles = *services_.platform.bundles;
    const QDeadlineTimer deadline(limit);
    while (true) {
        if (successorAnswers()) {
            return true;
        }
        if (!bundles.stillRuns(handOver.process) || deadline.hasExpired()) {
            break;
        }
        QThread::msleep(handOverProbeMilliseconds);
    }
    bundles.end(handOver.process);
    QString failure = QStringLiteral("Новая версия не запустилась, возвращена прежняя.");
    try {
        bundles.exchange(handOver.old, handOver.running);
    } catch (...) {
        failure = describe(std::current_exception());
    }
    if (services_.settings) {
        services_.settings->set(SettingsKeys::updateFailure, failure);
    }
    return false;
}

void MacUpdate::sweepLeftovers() {
    const UpdatePlatform& platform = services_.platform;
    if (platform.image) {
        platform.image->sweep(QDir::tempPath());
    }
    // Downloads of a run that was killed; in a shared temporary folder only our own can go.
    const QDir temporary(QDir::tempPath());
    const QString images =
        QString(imagePattern).replace(QStringLiteral("XXXXXX"), QStringLiteral("??????"));
    for (const QFileInfo& image : temporary.entryInfoList({images}, QDir::Files | QDir::Hidden)) {
        if (!image.isSymLink()) {
            QFile::remove(image.filePath());
        }
    }
    const std::optional<QString> running =
        platform.bundles ? platform.bundles->running() : std::nullopt;
    if (!running) {
        return;
    }
    const QDir folder(QFileInfo(*running).absolutePath());
    const QStringList works = folder.entryList({workPrefix.mid(1) + u'*'},
                                               QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& work : works) {
        const QString path = folder.filePath(work);
        if (staged_ && QFileInfo(*staged_).absolutePath() == path) {
            continue;
        }
        removeQuietly(*platform.bundles, path);
    }
}

void MacUpdate::swap(const QString& staged) {
    const std::optional<QString> running = services_.platform.bundles->running();
    if (!running) {
        throw RecorderError(
            QStringLiteral("Переместите Vornic Dededada в доступную для записи "
                           "папку «Программы» и запустите оттуда."));
    }
    services_.platform.bundles->exchange(staged, *running);
}

void MacUpdate::discardStage() {
    if (staged_ && services_.platform.bundles) {
        removeQuietly(*services_.platform.bundles, QFileInfo(*staged_).absolutePath());
    }
    setStage(std::nullopt, std::nullopt);
}

void MacUpdate::refuse(const MacRelease& release) {
    refused_ = release;
    refusedNote_ = note_;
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
