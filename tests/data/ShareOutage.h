#pragma once

// A network share that goes away and comes back, as SQLite sees it: a VFS over the default one whose opens
// fail while the share is down, and whose files opened before it went down answer every call with an I/O
// error for good (their handles are stale, as on a share that reconnected); only a new open works again.
// Registered as the default VFS, so the module under test (through Qt's driver on the same libsqlite3)
// uses it unchanged.

#include <sqlite3.h>

#include <atomic>
#include <cstring>

class ShareOutage
{
public:
    ShareOutage()
    {
        s_real = sqlite3_vfs_find(nullptr);
        s_vfs = *s_real;
        s_vfs.zName = "share-outage";
        s_vfs.szOsFile = int(sizeof(File)) + s_real->szOsFile;
        s_vfs.xOpen = &open;
        s_vfs.xAccess = &access;
        sqlite3_vfs_register(&s_vfs, 1);
    }
    ~ShareOutage()
    {
        s_down = false;
        sqlite3_vfs_unregister(&s_vfs);
    }
    ShareOutage(const ShareOutage &) = delete;
    ShareOutage &operator=(const ShareOutage &) = delete;

    void drop()
    {
        s_down = true;
        ++s_generation;
    }
    void restore() { s_down = false; }

private:
    struct File
    {
        sqlite3_file base;
        sqlite3_file *real;
        int generation;
    };

    static inline sqlite3_vfs *s_real = nullptr;
    static inline sqlite3_vfs s_vfs{};
    static inline std::atomic<bool> s_down{false};
    static inline std::atomic<int> s_generation{0};

    static sqlite3_file *real(sqlite3_file *file) { return reinterpret_cast<File *>(file)->real; }
    static bool gone(sqlite3_file *file) { return s_down || reinterpret_cast<File *>(file)->generation != s_generation; }

    static int open(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags)
    {
        auto *shim = reinterpret_cast<File *>(file);
        shim->base.pMethods = nullptr;
        if (s_down)
            return SQLITE_CANTOPEN;
        shim->real = reinterpret_cast<sqlite3_file *>(shim + 1);
        shim->generation = s_generation;
        const int rc = s_real->xOpen(s_real, name, shim->real, flags, outFlags);
        if (rc == SQLITE_OK && shim->real->pMethods)
            shim->base.pMethods = &s_methods;
        return rc;
    }
    static int access(sqlite3_vfs *, const char *name, int flags, int *result)
    {
        if (s_down)
            return SQLITE_IOERR_ACCESS;
        return s_real->xAccess(s_real, name, flags, result);
    }

    // Closing and unlocking always reach the real file, so nothing leaks while the share is down.
    static int close(sqlite3_file *f) { return real(f)->pMethods->xClose(real(f)); }
    static int read(sqlite3_file *f, void *out, int amount, sqlite3_int64 offset)
    {
        return gone(f) ? SQLITE_IOERR_READ : real(f)->pMethods->xRead(real(f), out, amount, offset);
    }
    static int write(sqlite3_file *f, const void *in, int amount, sqlite3_int64 offset)
    {
        return gone(f) ? SQLITE_IOERR_WRITE : real(f)->pMethods->xWrite(real(f), in, amount, offset);
    }
    static int truncate(sqlite3_file *f, sqlite3_int64 size)
    {
        return gone(f) ? SQLITE_IOERR_TRUNCATE : real(f)->pMethods->xTruncate(real(f), size);
    }
    static int sync(sqlite3_file *f, int flags)
    {
        return gone(f) ? SQLITE_IOERR_FSYNC : real(f)->pMethods->xSync(real(f), flags);
    }
    static int fileSize(sqlite3_file *f, sqlite3_int64 *size)
    {
        return gone(f) ? SQLITE_IOERR_FSTAT : real(f)->pMethods->xFileSize(real(f), size);
    }
    static int lock(sqlite3_file *f, int level)
    {
        return gone(f) ? SQLITE_IOERR_LOCK : real(f)->pMethods->xLock(real(f), level);
    }
    static int unlock(sqlite3_file *f, int level) { return real(f)->pMethods->xUnlock(real(f), level); }
    static int checkReserved(sqlite3_file *f, int *out)
    {
        return gone(f) ? SQLITE_IOERR_CHECKRESERVEDLOCK : real(f)->pMethods->xCheckReservedLock(real(f), out);
    }
    static int fileControl(sqlite3_file *f, int op, void *arg)
    {
        return real(f)->pMethods->xFileControl(real(f), op, arg);
    }
    static int sectorSize(sqlite3_file *f) { return real(f)->pMethods->xSectorSize(real(f)); }
    static int deviceCharacteristics(sqlite3_file *f)
    {
        return real(f)->pMethods->xDeviceCharacteristics(real(f));
    }

    // Version 1: no shared memory and no memory mapping, as on a share where WAL is never chosen.
    static inline const sqlite3_io_methods s_methods = {
        1,    &close,  &read,          &write,     &truncate,   &sync, &fileSize, &lock, &unlock, &checkReserved,
        &fileControl, &sectorSize, &deviceCharacteristics, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
};
