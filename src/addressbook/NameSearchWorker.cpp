/*
 * Runs name searches on a thread of its own against a Database opened there, and hands each result
 * back on the owner's thread only while it is still the latest search. start() stops the previous
 * search by setting its shared flag and bumping m_generation, queues the new one to m_context, and
 * counts it in m_pending until its queued reply arrives.
 */
#include "NameSearchWorker.h"

#include "ContactSearch.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

NameSearchWorker::NameSearchWorker(Database &data, Done done, QObject *parent)
    : QObject(parent), m_place(data.place()), m_done(std::move(done))
{
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_context, &QObject::deleteLater);
    m_thread.setObjectName(u"name search"_s);
    m_thread.start();
}

NameSearchWorker::~NameSearchWorker()
{
    stop();
    // The module is closed on its own thread before that thread ends.
    QMetaObject::invokeMethod(m_context, [module = m_module] { if (module) module->close(); },
                              Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void NameSearchWorker::stop()
{
    if (m_current)
        m_current->store(true);
    m_current.reset();
    // Bumping the generation drops a reply already queued but not yet delivered.
    ++m_generation;
}

void NameSearchWorker::start(const QString &text)
{
    stop();
    auto flag = std::make_shared<std::atomic<bool>>(false);
    m_current = flag;
    const quint64 generation = m_generation;
    ++m_pending;
    // The Database is only created here; it is opened on the worker at its first search.
    if (!m_module)
        m_module = std::make_shared<Database>();
    QMetaObject::invokeMethod(m_context, [this, text, flag, generation, module = m_module] {
        if (m_beforeSearch)
            m_beforeSearch();
        QString error;
        std::vector<ContactBrief> found;
        if (!flag->load()) {
            if (!module->isOpen()) {
                if (const OpenResult opened = module->open(m_place); !opened.ok)
                    error = opened.message;
            }
            if (error.isEmpty()) {
                found = ContactSearch::byName(*module, text, *flag);
                error = module->lastError();
            }
        }
        // The flag is read again after the search, so one stopped midway is counted and not
        // delivered.
        const bool stopped = flag->load();
        if (stopped)
            m_stopped.fetch_add(1);
        QMetaObject::invokeMethod(this, [this, text, stopped, generation, found = std::move(found), error]() mutable {
            --m_pending;
            if (!stopped && generation == m_generation && m_done)
                m_done(text, std::move(found), error);
        });
    });
}
