#include "PageFactory.h"

#include "ContactsPage.h"
#include "ContentsPage.h"
#include "GroupsPage.h"
#include "TemplatesPage.h"

PageSet makePages(const AppContext &context)
{
    PageSet pages;
    pages.contacts = new ContactsPage(context);
    auto *groups = new GroupsPage(context);
    pages.groups = groups;
    auto *contents = new ContentsPage(context);
    pages.contents = contents;
    // A group delete empties the contents sub-page's entry.
    QObject::connect(groups, &GroupsPage::contentsEntryClearRequested, contents, &ContentsPage::clearEntry);
    pages.templates = new TemplatesPage(context);
    return pages;
}
