#include "PageFactory.h"

#include "ContactsPage.h"
#include "GroupsPage.h"
#include "TZSIYO.h"

PageSet makePages(const AppContext &context)
{
    PageSet pages;
    pages.contacts = new ContactsPage(context);
    pages.groups = new GroupsPage(context);
    pages.dataLocation = [context](QWidget *parent) {
        TZSIYO dialog(context, parent);
        dialog.exec();
        return dialog.endsProgram();
    };
    return pages;
}
