#pragma once

#include "DataRecords.h"
#include "Database.h"

#include <QByteArray>
#include <QString>

#include <vector>

// Reads Japan Post's national postal-code file (KEN_ALL.CSV layout: CP932, 15 columns, an area
// split over consecutive rows joined back, the "no listing" placeholder read as an empty area)
// and installs it as the ADRNO table.
class PostalCsvImporter
{
public:
    struct ParseResult
    {
        bool ok = true;
        QString message;
        std::vector<PostalRecord> rows;
    };

    static ParseResult parse(const QByteArray &cp932Bytes);
    static ParseResult parseFile(const QString &csvPath);
    // Parses the file and replaces the postal table's contents in one transaction; rows = count installed.
    static DataResult install(Database &module, const QString &csvPath);
};
