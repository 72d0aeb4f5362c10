#pragma once

#include <QString>

// The folders the program works in, settled once at start. Nothing else in the program
// computes a platform path.
struct Paths
{
    QString userName;   // application-data folder (no trailing separator)
    QString desktop;    // the user's desktop
    QString documents;  // the user's documents folder
    QString programDir; // the program's own folder, with a trailing separator
    // Installed as a desktop program (its menu entry lies in the prefix's share folder): then
    // nothing is written beside the program, whoever may write there.
    bool installed = false;

    static Paths fromSystem();

    // UserName + "/Tarnwick/Email": settings, signatures, default data folder.
    QString userFolder() const;
    // UserName + "/Tarnwick"
    QString makerFolder() const;
    QString tempFolder() const;
    QString workFolder() const;     // documents + "/Tarnwick/Email"
    QString downloadFolder() const; // documents + "/Tarnwick/DownDr"
    QString backupFolder() const;   // maker folder + "/Tarnwick_DATA/Email"
    QString settingsFile() const;   // userFolder + "/FKANSET.INI"
    QString signatureFile(int number) const; // MEMO1.TXT / MEMO3.TXT
    // The sibling sales product's address database: maker folder + "/Addresu/ADDRESSDB.sqlite".
    QString siblingDatabase() const;

    // Files kept "beside the program" (HIST.INI, UpURL.INI, SetNetworkDr.sh): the program's
    // folder when it is writable and the program is not installed, else the per-user folder.
    QString besideProgram(const QString &fileName) const;
    // The history boxes' own profile file, named after the program.
    QString programProfile() const;

    // The data folder from the stored DATDR value; empty, blank or a Windows value on drive C
    // means the default folder.
    QString dataFolderFor(const QString &storedValue) const;
};
