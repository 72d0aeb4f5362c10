email_add_test(tst_contactimport SOURCES tst_contactimport.cpp ContactsFixture.h LIBS addressbook_ui testsupport)
email_add_test(tst_addresslistsheet SOURCES tst_addresslistsheet.cpp ContactsFixture.h LIBS addressbook_ui testsupport)
target_compile_definitions(tst_addresslistsheet PRIVATE EMAIL_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
email_add_test(tst_importcolumns SOURCES tst_importcolumns.cpp LIBS addressbook)
email_add_test(tst_importcolumnsdialog SOURCES tst_importcolumnsdialog.cpp LIBS addressbook_ui)
email_add_test(tst_vcardreader SOURCES tst_vcardreader.cpp LIBS addressbook)

# vCard reader fuzzing with libFuzzer.
email_add_fuzzer(vcard_reader_fuzz
    SOURCES ${PROJECT_SOURCE_DIR}/fuzz/vcard/VCardFuzz.cpp ${PROJECT_SOURCE_DIR}/src/addressbook/VCardReader.cpp
    INCLUDE ${PROJECT_SOURCE_DIR}/src/addressbook
    SEEDS ${PROJECT_SOURCE_DIR}/tests/data/addressbook/import/vcard-seeds)

# Workbook (.xlsx) reader fuzzing with libFuzzer.
email_add_fuzzer(xlsx_reader_fuzz
    SOURCES ${PROJECT_SOURCE_DIR}/fuzz/xlsx/XlsxFuzz.cpp ${PROJECT_SOURCE_DIR}/src/addressbook/SpreadsheetReader.cpp
    INCLUDE ${PROJECT_SOURCE_DIR}/src/addressbook
    SEEDS ${PROJECT_SOURCE_DIR}/tests/data/addressbook/import/xlsx-seeds
    FLAGS -I${PROJECT_SOURCE_DIR}/src/shell -lzip -lfreexl)

email_add_test(tst_importfilereader SOURCES tst_importfilereader.cpp LIBS addressbook TIMEOUT 120)
target_compile_definitions(tst_importfilereader PRIVATE EMAIL_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")

# Text table (CSV, TAB-separated, UTF-16) reader fuzzing with libFuzzer.
email_add_fuzzer(text_table_fuzz
    SOURCES ${PROJECT_SOURCE_DIR}/fuzz/texttable/TextTableFuzz.cpp ${PROJECT_SOURCE_DIR}/src/addressbook/TextTableReader.cpp
    INCLUDE ${PROJECT_SOURCE_DIR}/src/addressbook
    SEEDS ${PROJECT_SOURCE_DIR}/tests/data/addressbook/import
    FLAGS -I${PROJECT_SOURCE_DIR}/src/shell)
