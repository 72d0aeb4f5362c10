#include "PageFactory.h"

#include "ContactsPage.h"
#include "GroupsPage.h"
#include "SendPage.h"

PageSet makePages(const AppContext &context)
{
    PageSet pages;
    pages.contacts = new ContactsPage(context);
    pages.groups = new GroupsPage(context);
    // "印刷" joins when the send memo is built: sendPage->setMemoPrinter(printSendMemo).
    pages.send = new SendPage(context);
    return pages;
}
