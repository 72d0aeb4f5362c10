#pragma once

#include <QHash>
#include <QString>

#include <optional>

// Where passwords live instead of the settings file.
class SecretStore
{
public:
    virtual ~SecretStore() = default;
    // Whether the store answers at all; decided on first use and kept for the run.
    virtual bool available() = 0;
    // The secret under that key; nullopt when there is none or the store failed.
    virtual std::optional<QString> read(const QString &key) = 0;
    virtual bool write(const QString &key, const QString &secret) = 0;
};

// The desktop's secret store through QtKeychain (Secret Service, KWallet, Windows credentials).
class KeychainSecretStore final : public SecretStore
{
public:
    explicit KeychainSecretStore(QString service);
    bool available() override;
    std::optional<QString> read(const QString &key) override;
    bool write(const QString &key, const QString &secret) override;

private:
    QString m_service;
    std::optional<bool> m_available;
};

// A store kept in memory: for tests, and where a run must not touch the desktop's store.
class MemorySecretStore final : public SecretStore
{
public:
    explicit MemorySecretStore(bool available = true) : m_available(available) {}
    bool available() override { return m_available; }
    std::optional<QString> read(const QString &key) override;
    bool write(const QString &key, const QString &secret) override;
    const QHash<QString, QString> &contents() const { return m_secrets; }

private:
    bool m_available;
    QHash<QString, QString> m_secrets;
};
