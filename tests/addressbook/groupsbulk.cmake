# Groups and teams of many contacts at once: the import's group columns, the re-import that keeps
# memberships, the contact list's group actions.
email_add_test(tst_contactgroups SOURCES tst_contactgroups.cpp ContactsFixture.h LIBS addressbook_ui testsupport)
email_add_engine_run(tst_contactgroups_server tst_contactgroups)
