#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// Splits comma-separated UTF-8 text into rows of fields, one row at a time, in one pass over the text
// (which it does not copy: it may be a mapped file). The syntax:
// - fields are separated by ","; blanks and tabs right after a separator (outside quotes) are skipped,
//   blanks anywhere else stay part of the field;
// - a row ends at a run of newline characters outside quotes (LF, VT, FF, CR, NEL, U+2028, U+2029);
//   the whole run is consumed, so empty lines vanish;
// - a double quote switches quoting on and off wherever it stands and is dropped; while quoted, two
//   double quotes give one, and separators and newlines are ordinary text;
// - at the end of the text the last field counts if it is non-empty or the row has fields already; a
//   row without fields is dropped. A text that starts with newlines gives one row of one empty field.
class CsvReader {
public:
    explicit CsvReader(std::string_view text)
        : m_text(text) {}

    // Fills `fields` with the next row; false at the end of the text.
    bool nextRow(std::vector<std::string>& fields);
    // Bytes consumed so far (for progress).
    std::size_t position() const { return m_pos; }
    std::size_t size() const { return m_text.size(); }

    // The whole text as a list of rows.
    static std::vector<std::vector<std::string>> csvRows(std::string_view text);

private:
    // Length of the newline character at `at`, 0 when there is none.
    std::size_t newlineLength(std::size_t at) const;

    std::string_view m_text;
    std::size_t m_pos = 0;
};

} // namespace vantrel
