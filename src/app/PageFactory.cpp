#include "PageFactory.h"

#include "ContactsPage.h"
#include "GroupsPage.h"
#include "TransferPage.h"

PageSet makePages(const AppContext &context)
{
    PageSet pages;
    pages.contacts = new ContactsPage(context);
    pages.groups = new GroupsPage(context);
    pages.transfer = new TransferPage(context);
    return pages;
}
