#include "SecretStore.h"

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

} // namespace

bool KeychainSecretStore::available()
{
    if (!m_available) {
        // A probe read: "no such entry" means the store works, anything else means it does not.
        QKeychain::ReadPasswordJob probe(m_service);
        probe.setKey(QStringLiteral("probe"));
        const QKeychain::Error error = runJob(probe);
        m_available = error == QKeychain::NoError || error == QKeychain::EntryNotFound;
    }
    return *m_available;
}

std::optional<QString> KeychainSecretStore::read(const QString &key)
{
    if (!available())
        return std::nullopt;
    QKeychain::ReadPasswordJob job(m_service);
    job.setKey(key);
    if (runJob(job) != QKeychain::NoError)
        return std::nullopt;
    return job.textData();
}

bool KeychainSecretStore::write(const QString &key, const QString &secret)
{
    if (!available())
        return false;
    QKeychain::WritePasswordJob job(m_service);
    job.setKey(key);
    job.setTextData(secret);
    return runJob(job) == QKeychain::NoError;
}

std::optional<QString> MemorySecretStore::read(const QString &key)
{
    if (!m_available || !m_secrets.contains(key))
        return std::nullopt;
    return m_secrets.value(key);
}

bool MemorySecretStore::write(const QString &key, const QString &secret)
{
    if (!m_available)
        return false;
    m_secrets.insert(key, secret);
    return true;
}
