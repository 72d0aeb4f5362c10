#include "ContactListController.h"
#include "AddressBookStore.h"

#include "ActionError.h"
#include "ContactListModel.h"
#include "ContactSearch.h"
#include "Database.h"
#include "NameSearchWorker.h"
#include "TextHelpers.h"

#include <utility>

ContactListController::ContactListController(Database *data, ContactListModel &model, ErrorHandler showError)
    : m_data(data), m_model(model), m_showError(std::move(showError))
{
}

ContactListController::~ContactListController() = default;

void ContactListController::throwOnReadError()
{
    if (m_data && !m_data->lastError().isEmpty())
        throw ActionError(m_data->lastError());
}

void ContactListController::showResult(const QString &text, std::vector<ContactBrief> found)
{
    m_model.setContacts(std::move(found));
    m_listedSearch = text;
    m_listShowsSearch = true;
}

void ContactListController::listAll()
{
    stopBackgroundSearch();
    m_listShowsSearch = false;
    // A connection lost and not yet back is opened again by the read below, which says why when it cannot.
    if (!m_data || !m_data->hasPlace()) {
        m_model.setContacts({});
        return;
    }
    // Page by page along the code index: the first screen shows at once on a book of any size.
    m_model.listAll(*m_data);
    if (!m_model.readError().isEmpty())
        throw ActionError(m_model.readError());
}

void ContactListController::searchByName(const QString &text, bool enterPressed)
{
    // Leaving the box for a line of the list it filled must not refill the list under the click.
    if (!enterPressed && m_listShowsSearch && text == m_listedSearch)
        return;
    if (!enterPressed && !m_pendingSearch.isNull() && text == m_pendingSearch)
        return;
    stopBackgroundSearch();
    // A short piece scans the whole book: off this thread, so that the window never waits for it.
    if (ContactSearch::scansBook(text)) {
        if (NameSearchWorker *worker = backgroundSearch()) {
            m_pendingSearch = text;
            worker->start(text);
            return;
        }
    }
    std::vector<ContactBrief> found = ContactSearch::byName(*m_data, text);
    throwOnReadError();
    showFound(text, std::move(found));
}

void ContactListController::listGroup(const QString &number, const QString &name)
{
    stopBackgroundSearch();
    std::vector<ContactBrief> members = AddressBookStore(*m_data).contactsInGroup(number);
    throwOnReadError();
    showResult(name, std::move(members));
}

NameSearchWorker *ContactListController::backgroundSearch()
{
    if (!m_data || !m_data->isOpen())
        return nullptr;
    // Other data opened since: a new thread with a module on that.
    const QString place = m_data->placeName();
    if (!m_backgroundSearch || place != m_backgroundPlace) {
        m_backgroundSearch = std::make_unique<NameSearchWorker>(
            *m_data, [this](const QString &text, std::vector<ContactBrief> found, const QString &error) {
                backgroundSearchDone(text, std::move(found), error);
            });
        m_backgroundPlace = place;
    }
    return m_backgroundSearch.get();
}

void ContactListController::stopBackgroundSearch()
{
    if (m_backgroundSearch)
        m_backgroundSearch->stop();
    m_pendingSearch = QString();
}

void ContactListController::backgroundSearchDone(const QString &text, std::vector<ContactBrief> found,
                                                 const QString &error)
{
    m_pendingSearch = QString();
    if (!error.isEmpty()) {
        m_showError(error);
        return;
    }
    showFound(text, std::move(found));
}

// A search that finds nobody shows an empty list and says so: the lines of an earlier search would
// read as its result.
void ContactListController::showFound(const QString &text, std::vector<ContactBrief> found)
{
    const bool nobody = found.empty();
    showResult(text, std::move(found));
    if (nobody && m_nothingFound)
        m_nothingFound(trimBlanks(text));
}
