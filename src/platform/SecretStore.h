#pragma once

#include <QHash>
#include <QString>

#include <functional>
#include <optional>


// What a read from the store gave. A failed read (locked store, cancelled unlock, time-out) is not
// the same as "no secret stored": the caller must not take it for an empty password.
struct SecretRead
{
    enum class Status { Found, Missing, Failed };
    Status status = Status::Missing;
    QString secret;

    bool failed() const { return status == Status::Failed; }
};

// Where passwords live instead of the settings file.
class SecretStore
{
public:
    virtual ~SecretStore() = default;
    // Whether there is a store at all; decided on first use and kept for the run.
    virtual bool available() = 0;
    virtual SecretRead read(const QString &key) = 0;
    virtual bool write(const QString &key, const QString &secret) = 0;
    // A store that keeps what it answered asks again on the next read (the user unlocked it meanwhile).
    virtual void forgetReads() {}
};

// What the desktop's store is about to ask the user before it answers.
enum class SecretPrompt {
    Unlock,     // the keyring is locked: its unlock dialog comes next
    NewKeyring, // there is no keyring yet: the dialog that creates one comes next
};

// The desktop's secret store through QtKeychain (Secret Service, KWallet, Windows credentials).
class KeychainSecretStore final : public SecretStore
{
public:
    explicit KeychainSecretStore(QString service);
    bool available() override;
    SecretRead read(const QString &key) override;
    bool write(const QString &key, const QString &secret) override;
    // Each key is read from the desktop's store once per run: a dismissed unlock is not asked again
    // at every use, only after this.
    void forgetReads() override { m_reads.clear(); }
    // Called before a read or write that will make the store ask the user something, so that the program
    // can say first why it needs the store; once per kind of question in a run.
    void setBeforePrompt(std::function<void(SecretPrompt)> notice) { m_beforePrompt = std::move(notice); }

private:
    void noticeOnce(SecretPrompt kind);

    QString m_service;
    std::optional<bool> m_available;
    std::function<void(SecretPrompt)> m_beforePrompt;
    QList<SecretPrompt> m_noticed;
    QHash<QString, SecretRead> m_reads; // what each key's read gave in this run
};

// A store kept in memory: for tests, and where a run must not touch the desktop's store.
class MemorySecretStore final : public SecretStore
{
public:
    explicit MemorySecretStore(bool available = true) : m_available(available) {}
    bool available() override { return m_available; }
    SecretRead read(const QString &key) override;
    bool write(const QString &key, const QString &secret) override;
    const QHash<QString, QString> &contents() const { return m_secrets; }
    // A store that is there but fails, as a locked keyring does.
    void setFailing(bool reads, bool writes)
    {
        m_readsFail = reads;
        m_writesFail = writes;
    }

private:
    bool m_available;
    bool m_readsFail = false;
    bool m_writesFail = false;
    QHash<QString, QString> m_secrets;
};
