/*
 * Reads, writes, copies and replaces files through POSIX calls, reporting failures as text with
 * strerror when an error pointer is given. Atomic writes go to a hidden temporary file in the
 * target's folder, are fsynced, take the old file's mode and are renamed into place, so readers
 * see either the old or the new content. TempFile takes an exclusive flock on its file.
 * removeAbandonedTempFiles uses that lock to tell live temporaries from those left by a process
 * that died.
 */
#include "FileUtil.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vantrel {

namespace {

// Callers may pass a null error pointer to skip the message.
void setError(std::string* error, const std::string& what, int err) {
    if (error) *error = what + ": " + std::strerror(err);
}

// Owns a file descriptor and closes it on scope exit unless release() has handed it off.
class Fd {
public:
    explicit Fd(int fd)
        : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    int release() {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

bool writeAll(int fd, const std::uint8_t* p, size_t n, int& err) {
    while (n > 0) {
        // write may accept fewer bytes than asked, so the loop advances by what was written and
        // retries on EINTR.
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            err = errno;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Replacing by rename would slip past a file the user made read-only: honour its permissions.
bool mayReplace(const fs::path& path, std::string* error) {
    // A missing file passes; an existing one must be writable by this process.
    if (::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0) {
        setError(error, "cannot write " + path.string(), errno);
        return false;
    }
    return true;
}

bool writeAtomic(const fs::path& path, const std::uint8_t* data, size_t size, std::string* error) {
    if (!mayReplace(path, error)) return false;
    std::string tmpl = (path.parent_path().empty() ? fs::path(".") : path.parent_path()).string() + "/." +
                       path.filename().string() + ".XXXXXX";
    // mkstemp rewrites the template in place, so it needs a mutable, NUL-terminated buffer.
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    Fd fd(::mkstemp(name.data()));
    if (fd.get() < 0) {
        setError(error, "cannot create a file in " + path.parent_path().string(), errno);
        return false;
    }
    int err = 0;
    bool ok = writeAll(fd.get(), data, size, err);
    if (ok && ::fsync(fd.get()) != 0) ok = false, err = errno;
    // Keep the mode of the file being replaced (mkstemp makes 0600).
    struct stat st {};
    if (ok && ::stat(path.c_str(), &st) == 0)
        ::fchmod(fd.get(), st.st_mode & 07777);
    else if (ok)
        ::fchmod(fd.get(), 0644); // a new file gets ordinary permissions
    // close can report a delayed write error, so it is checked before the rename.
    if (ok && ::close(fd.release()) != 0) ok = false, err = errno;
    if (ok && ::rename(name.data(), path.c_str()) != 0) ok = false, err = errno;
    // On any failure the temporary is unlinked and the original file is left untouched.
    if (!ok) {
        ::unlink(name.data());
        setError(error, "cannot write " + path.string(), err);
    }
    return ok;
}

} // namespace

std::optional<Bytes> readFileBytes(const fs::path& path, std::string* error) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        setError(error, "cannot open " + path.string(), errno);
        return std::nullopt;
    }
    Bytes out;
    struct stat st {};
    // The size only presizes the buffer; reading continues to end of file, so files that grow or
    // report size 0 are still read whole.
    if (::fstat(fd.get(), &st) == 0 && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
    std::uint8_t buf[1 << 16];
    for (;;) {
        const ssize_t r = ::read(fd.get(), buf, sizeof buf);
        if (r < 0) {
            if (errno == EINTR) continue;
            setError(error, "cannot read " + path.string(), errno);
            return std::nullopt;
        }
        if (r == 0) break;
        out.insert(out.end(), buf, buf + r);
    }
    return out;
}

bool writeFileAtomically(const fs::path& path, const Bytes& data, std::string* error) {
    return writeAtomic(path, data.data(), data.size(), error);
}

bool writeFileAtomically(const fs::path& path, const std::string& data, std::string* error) {
    return writeAtomic(path, reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), error);
}

bool writeFile(const fs::path& path, const Bytes& data, std::string* error) {
    // Writes in place with O_TRUNC, so a failure can leave the file truncated or only partly
    // written.
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    int err = 0;
    // When open or close fails, err stays 0 and errno is reported; a write failure reports its
    // saved err.
    if (fd.get() < 0 || !writeAll(fd.get(), data.data(), data.size(), err) || ::close(fd.release()) != 0) {
        setError(error, "cannot write " + path.string(), err ? err : errno);
        return false;
    }
    return true;
}

bool replaceFile(const fs::path& from, const fs::path& to, std::string* error) {
    if (!mayReplace(to, error)) return false;
    Fd fd(::open(from.c_str(), O_RDWR | O_CLOEXEC));
    // from is synced before the rename so its data is on disk when it takes to's name.
    if (fd.get() < 0 || ::fsync(fd.get()) != 0) {
        setError(error, "cannot write " + from.string(), errno);
        return false;
    }
    if (::rename(from.c_str(), to.c_str()) != 0) {
        setError(error, "cannot replace " + to.string(), errno);
        return false;
    }
    return true;
}

bool copyFile(const fs::path& from, const fs::path& to, std::string* error) {
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) {
        setError(error, "cannot open " + from.string(), errno);
        return false;
    }
    // O_EXCL makes the copy fail rather than overwrite an existing destination.
    Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (out.get() < 0) {
        setError(error, "cannot create " + to.string(), errno);
        return false;
    }
    std::uint8_t buf[1 << 16];
    int err = 0;
    bool ok = true;
    for (;;) {
        const ssize_t r = ::read(in.get(), buf, sizeof buf);
        if (r < 0) {
            if (errno == EINTR) continue;
            ok = false, err = errno;
            break;
        }
        if (r == 0) break;
        if (!writeAll(out.get(), buf, static_cast<size_t>(r), err)) {
            ok = false;
            break;
        }
    }
    if (ok && ::close(out.release()) != 0) ok = false, err = errno;
    // A failed copy removes the destination it created, so no partial copy remains.
    if (!ok) {
        ::unlink(to.c_str());
        setError(error, "cannot copy to " + to.string(), err);
    }
    return ok;
}

void removeFileQuietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

TempFile::TempFile(const fs::path& dir, std::string* error) {
    std::string tmpl = (dir.empty() ? fs::path(".") : dir).string() + "/" + kPrefix + "XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    // O_CLOEXEC keeps child processes from inheriting the descriptor and its lock.
    m_fd = ::mkostemp(name.data(), O_CLOEXEC); // mode 0600
    if (m_fd < 0) {
        setError(error, "cannot create a file in " + dir.string(), errno);
        return;
    }
    // m_path is set only on success, so the destructor unlinks nothing when creation failed; the
    // flock that follows marks the file as in use for removeAbandonedTempFiles.
    m_path = name.data();
    ::flock(m_fd, LOCK_EX | LOCK_NB);
}

TempFile::~TempFile() {
    if (m_fd >= 0) ::close(m_fd);
    // An uncommitted file is removed together with a "-journal" sibling beside it.
    if (!m_committed && !m_path.empty()) {
        ::unlink(m_path.c_str());
        ::unlink((m_path.string() + "-journal").c_str());
    }
}

bool TempFile::commitTo(const fs::path& target, std::string* error) {
    if (m_fd < 0 || !mayReplace(target, error)) return false;
    if (::fsync(m_fd) != 0) {
        setError(error, "cannot write " + m_path.string(), errno);
        return false;
    }
    if (::rename(m_path.c_str(), target.c_str()) != 0) {
        setError(error, "cannot replace " + target.string(), errno);
        return false;
    }
    // Marked committed right after the rename so the destructor no longer unlinks m_path; a failed
    // folder sync is ignored.
    m_committed = true;
    // The rename is durable only once the folder is flushed too.
    Fd dir(::open(target.parent_path().empty() ? "." : target.parent_path().c_str(), O_RDONLY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
    return true;
}

bool TempFile::isTempName(const std::string& fileName) {
    return fileName.rfind(kPrefix, 0) == 0;
}

void removeAbandonedTempFiles(const fs::path& dir) {
    std::error_code ec;
    // increment(ec) ends the loop on an iteration error instead of throwing.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!TempFile::isTempName(name)) continue;
        const std::string journalSuffix = "-journal";
        const bool isJournal =
            name.size() > journalSuffix.size() &&
            name.compare(name.size() - journalSuffix.size(), journalSuffix.size(), journalSuffix) == 0;
        // For "name-journal" the owner is "name"; a plain temporary is its own owner.
        const fs::path owner =
            isJournal
                ? fs::path(it->path().string().substr(0, it->path().string().size() - journalSuffix.size()))
                : it->path();
        Fd fd(::open(owner.c_str(), O_RDONLY | O_CLOEXEC));
        // A journal whose file is gone, or a file nobody holds locked, belongs to a run that died.
        if (fd.get() >= 0 && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
        removeFileQuietly(it->path());
    }
}

bool setFolderMode(const fs::path& dir, unsigned mode) {
    return ::chmod(dir.c_str(), static_cast<mode_t>(mode)) == 0;
}

} // namespace vantrel
