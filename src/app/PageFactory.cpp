#include "PageFactory.h"

#include "ContactsPage.h"
#include "GroupsPage.h"
#include "HistoryPage.h"

PageSet makePages(const AppContext &context)
{
    PageSet pages;
    pages.contacts = new ContactsPage(context);
    pages.groups = new GroupsPage(context);
    pages.history = new HistoryPage(context);
    return pages;
}
