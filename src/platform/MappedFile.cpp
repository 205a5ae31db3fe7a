/*
 * Maps a regular file read-only and privately into memory, and unmaps it on destruction, on
 * reopening or on move-assignment. A move hands over the mapping and leaves the source as an empty
 * view. open reports each failure through the optional error string as "path: system message".
 */
#include "MappedFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vantrel {

namespace {
bool fail(std::string* error, const std::string& path) {
    // Reads errno, so it must run before anything else that can change errno, such as close.
    if (error) *error = path + ": " + std::strerror(errno);
    return false;
}
} // namespace

MappedFile::~MappedFile() {
    unmap();
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr))
    , m_size(std::exchange(other.m_size, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        unmap();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

void MappedFile::unmap() {
    if (m_data) munmap(m_data, m_size);
    m_data = nullptr;
    m_size = 0;
}

bool MappedFile::open(const std::string& path, std::string* error) {
    unmap();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(error, path);
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        // fail runs before close so that the message describes fstat's error rather than close's.
        const bool r = fail(error, path);
        ::close(fd);
        return r;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        // Directories, devices and pipes are refused. errno is set by hand so that fail has a
        // message to describe them.
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return fail(error, path);
    }
    // mmap refuses a zero length, so an empty file leaves m_data null and bytes() returns an empty
    // view.
    if (st.st_size > 0) {
        void* p = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (p == MAP_FAILED) {
            const bool r = fail(error, path);
            ::close(fd);
            return r;
        }
        madvise(p, static_cast<std::size_t>(st.st_size), MADV_SEQUENTIAL);
        m_data = p;
        m_size = static_cast<std::size_t>(st.st_size);
    }
    ::close(fd);
    return true;
}

} // namespace vantrel
