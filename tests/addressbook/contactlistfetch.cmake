email_add_test(tst_contactlistfetch SOURCES tst_contactlistfetch.cpp LIBS addressbook Qt6::Widgets)
