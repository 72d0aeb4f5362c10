#include "PageFactory.h"

#include "ContactsPage.h"

PageSet makePages(const AppContext &context)
{
    PageSet pages;
    pages.contacts = new ContactsPage(context);
    return pages;
}
