#include "SecretStore.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QEventLoop>
#include <qt6keychain/keychain.h>

KeychainSecretStore::KeychainSecretStore(QString service) : m_service(std::move(service)) {}

namespace {

// QtKeychain jobs are asynchronous; the settings store reads and writes synchronously.
template <typename Job> QKeychain::Error runJob(Job &job)
{
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.setAutoDelete(false);
    job.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return job.error();
}

// Whether the session bus has a service that keeps secrets (Secret Service, KWallet), running or able
// to start. Without one every read fails with the same unspecific error a refusing store gives.
bool secretServiceOnBus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    static const QStringList names{QStringLiteral("org.freedesktop.secrets"), QStringLiteral("org.kde.kwalletd6"),
                                   QStringLiteral("org.kde.kwalletd5"), QStringLiteral("org.kde.kwalletd")};
    const QStringList activatable = bus.interface()->activatableServiceNames().value();
    for (const QString &name : names) {
        if (bus.interface()->isServiceRegistered(name).value() || activatable.contains(name))
            return true;
    }
    return false;
}

// Whether the Secret Service keeps an entry of ours for key that is locked. An unlock the user dismissed
// (or that failed) reaches QtKeychain as a plain "not found": the entry is there, it only could not be read.
bool lockedEntryOnBus(const QString &service, const QString &key)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() ||
        !bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value())
        return false;
    using Attributes = QMap<QString, QString>;
    qDBusRegisterMetaType<Attributes>();
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    // The attributes QtKeychain stores its entries under.
    call << QVariant::fromValue(Attributes{{QStringLiteral("user"), key}, {QStringLiteral("server"), service}});
    QDBusPendingReply<QList<QDBusObjectPath>, QList<QDBusObjectPath>> reply = bus.asyncCall(call, 10000);
    reply.waitForFinished();
    return reply.isValid() && !reply.argumentAt<1>().isEmpty();
}

// What a new entry in the default keyring would make the Secret Service ask: none, an unlock, or a new
// keyring (the "default" alias names no collection yet).
std::optional<SecretPrompt> promptBeforeWrite()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString secrets = QStringLiteral("org.freedesktop.secrets");
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(secrets).value())
        return std::nullopt;
    QDBusMessage alias = QDBusMessage::createMethodCall(secrets, QStringLiteral("/org/freedesktop/secrets"),
                                                        QStringLiteral("org.freedesktop.Secret.Service"),
                                                        QStringLiteral("ReadAlias"));
    alias << QStringLiteral("default");
    QDBusPendingReply<QDBusObjectPath> collection = bus.asyncCall(alias, 10000);
    collection.waitForFinished();
    if (!collection.isValid())
        return std::nullopt;
    if (collection.value().path() == QStringLiteral("/"))
        return SecretPrompt::NewKeyring;
    QDBusMessage locked = QDBusMessage::createMethodCall(secrets, collection.value().path(),
                                                         QStringLiteral("org.freedesktop.DBus.Properties"),
                                                         QStringLiteral("Get"));
    locked << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    QDBusPendingReply<QDBusVariant> state = bus.asyncCall(locked, 10000);
    state.waitForFinished();
    if (state.isValid() && state.value().variant().toBool())
        return SecretPrompt::Unlock;
    return std::nullopt;
}

} // namespace

void KeychainSecretStore::noticeOnce(SecretPrompt kind)
{
    if (!m_beforePrompt || m_noticed.contains(kind))
        return;
    m_noticed.append(kind);
    m_beforePrompt(kind);
}

bool KeychainSecretStore::available()
{
    if (!m_available) {
        // A probe read. Only a missing back end means there is no store: a locked or refusing
        // store is there, and its failures are reported as failures, not as "no password".
        QKeychain::ReadPasswordJob probe(m_service);
        probe.setKey(QStringLiteral("probe"));
        const QKeychain::Error error = runJob(probe);
        m_available = error != QKeychain::NoBackendAvailable && error != QKeychain::NotImplemented &&
                      (error != QKeychain::OtherError || secretServiceOnBus());
    }
    return *m_available;
}

SecretRead KeychainSecretStore::read(const QString &key)
{
    if (!available())
        return {SecretRead::Status::Missing, {}};
    if (const auto known = m_reads.constFind(key); known != m_reads.cend())
        return *known;
    if (m_beforePrompt && lockedEntryOnBus(m_service, key))
        noticeOnce(SecretPrompt::Unlock);
    QKeychain::ReadPasswordJob job(m_service);
    job.setKey(key);
    SecretRead read{SecretRead::Status::Failed, {}};
    switch (runJob(job)) {
    case QKeychain::NoError:
        read = {SecretRead::Status::Found, job.textData()};
        break;
    case QKeychain::EntryNotFound:
        if (!lockedEntryOnBus(m_service, key))
            read = {SecretRead::Status::Missing, {}};
        break;
    default:
        break;
    }
    m_reads.insert(key, read);
    return read;
}

bool KeychainSecretStore::write(const QString &key, const QString &secret)
{
    if (!available())
        return false;
    // The store holds it already: nothing to ask.
    if (const auto known = m_reads.constFind(key);
        known != m_reads.cend() && known->status == SecretRead::Status::Found && known->secret == secret)
        return true;
    if (m_beforePrompt) {
        if (const std::optional<SecretPrompt> prompt = promptBeforeWrite())
            noticeOnce(*prompt);
    }
    QKeychain::WritePasswordJob job(m_service);
    job.setKey(key);
    job.setTextData(secret);
    if (runJob(job) != QKeychain::NoError)
        return false;
    m_reads.insert(key, {SecretRead::Status::Found, secret});
    return true;
}

SecretRead MemorySecretStore::read(const QString &key)
{
    if (m_available && m_readsFail)
        return {SecretRead::Status::Failed, {}};
    if (!m_available || !m_secrets.contains(key))
        return {SecretRead::Status::Missing, {}};
    return {SecretRead::Status::Found, m_secrets.value(key)};
}

bool MemorySecretStore::write(const QString &key, const QString &secret)
{
    if (!m_available || m_writesFail)
        return false;
    m_secrets.insert(key, secret);
    return true;
}
