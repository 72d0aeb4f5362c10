#include "PageFactory.h"

#include "ContactsPage.h"
#include "GroupsPage.h"

PageSet makePages(const AppContext &context)
{
    PageSet pages;
    pages.contacts = new ContactsPage(context);
    pages.groups = new GroupsPage(context);
    return pages;
}
