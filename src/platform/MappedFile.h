#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vantrel {

// A file mapped read-only into memory, so that large files are read without copies. Move-only.
class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // False with a description in `error` when the file cannot be opened or mapped. An empty file
    // maps to an empty view.
    bool open(const std::string& path, std::string* error = nullptr);
    std::string_view bytes() const { return {static_cast<const char*>(m_data), m_size}; }

private:
    void unmap();

    void* m_data = nullptr;
    std::size_t m_size = 0;
};

} // namespace vantrel
