#pragma once

#include "DataRecords.h"
#include "Database.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// Name searches of a short piece (one or two characters) scan the whole book, a second at a million
// contacts, so they run on a thread of their own with its own Database (a Database belongs to the thread
// that opened it). A new search stops the one before, whose result is then never delivered; the window
// never waits.
class NameSearchWorker : public QObject
{
    Q_OBJECT
public:
    using Done = std::function<void(const QString &text, std::vector<ContactBrief> found, const QString &error)>;

    // The data of data (the same file or server) is searched; done is called on this object's thread for
    // the last search started, unless it was stopped.
    NameSearchWorker(Database &data, Done done, QObject *parent = nullptr);
    ~NameSearchWorker() override;

    void start(const QString &text);
    // Stops the search under way (if any); its result is dropped.
    void stop();
    bool busy() const { return m_pending > 0; }

    // For tests: runs on the worker before each search (e.g. to hold it until a later one is started).
    void setBeforeSearch(std::function<void()> hook) { m_beforeSearch = std::move(hook); }
    // Searches that ended because a later one (or stop()) stopped them.
    int stoppedCount() const { return m_stopped.load(); }

private:
    QThread m_thread;
    QObject *m_context = nullptr; // lives on m_thread: the searches are queued to it
    std::shared_ptr<Database> m_module;
    Database::Place m_place;
    Done m_done;
    std::function<void()> m_beforeSearch;
    std::shared_ptr<std::atomic<bool>> m_current; // the stop flag of the last search started
    quint64 m_generation = 0;
    int m_pending = 0;
    std::atomic<int> m_stopped{0};
};
