#pragma once
// A small file system of its own for full-disk tests: a tmpfs of a few kilobytes mounted on a
// folder. Mounting needs the right to mount (root in the test container); where it is missing
// the test skips with the reason.
#include <QString>

class CSmallDisk {
public:
    // Mounts a tmpfs of `bytes` (rounded up to whole pages) on `folder`, made when missing.
    CSmallDisk(const QString& folder, qint64 bytes);
    ~CSmallDisk();
    CSmallDisk(const CSmallDisk&) = delete;
    CSmallDisk& operator=(const CSmallDisk&) = delete;

    bool Mounted() const { return m_bMounted; }
    // Why it could not be mounted.
    QString Reason() const { return m_strReason; }
    // Fills the disk with a file of its own until at most `leftBytes` are free.
    bool Fill(qint64 leftBytes);
    // Frees what Fill took.
    void Unfill();
    qint64 FreeBytes() const;
    // Mounts it again read-only: nobody, root included, may write to it then.
    bool MakeReadOnly();

private:
    QString m_strFolder;
    bool m_bMounted = false;
    QString m_strReason;
};

// Runs f in a child process that has given up root for the user "nobody", so that file
// permissions hold for it; returns f's result (0 to 255), or -1 with the reason when the child
// cannot drop root (not root, or no such user).
int RunAsNobody(int (*f)(void* arg), void* arg, QString* reason = nullptr);
