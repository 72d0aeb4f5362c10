#pragma once

#include "DataRecords.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class ContactListModel;
class Database;
class NameSearchWorker;

// What the contact list shows: every contact in code order, the result of a name search (a short
// piece is searched on a thread of its own) or a group's members, and which search text it shows.
// Read errors throw ActionError; a background search's error goes to the handler given.
class ContactListController
{
public:
    using ErrorHandler = std::function<void(const QString &error)>;
    using NothingFoundHandler = std::function<void(const QString &text)>;

    // data may be null (no data open); the model belongs to the caller.
    ContactListController(Database *data, ContactListModel &model, ErrorHandler showError);
    ~ContactListController();

    // Empties the list and adds every contact's line in code order.
    void listAll();
    // Enter searches always; leaving the box, unless the list shows (or is about to show) this text's result.
    void searchByName(const QString &text, bool enterPressed);
    void listGroup(const QString &number, const QString &name);

    // Told when a name search finds nobody (the list is then empty).
    void setNothingFoundHandler(NothingFoundHandler handler) { m_nothingFound = std::move(handler); }

    // The thread that runs the searches of short pieces (made on first use; null while no data is open).
    NameSearchWorker *backgroundSearch();

private:
    void throwOnReadError();
    void showResult(const QString &text, std::vector<ContactBrief> found);
    void showFound(const QString &text, std::vector<ContactBrief> found);
    void stopBackgroundSearch();
    void backgroundSearchDone(const QString &text, std::vector<ContactBrief> found, const QString &error);

    Database *m_data;
    ContactListModel &m_model;
    ErrorHandler m_showError;
    NothingFoundHandler m_nothingFound;
    // The search text whose result the list shows.
    QString m_listedSearch;
    bool m_listShowsSearch = false;
    std::unique_ptr<NameSearchWorker> m_backgroundSearch;
    QString m_backgroundPlace;
    QString m_pendingSearch; // the text of the search under way on that thread
};
