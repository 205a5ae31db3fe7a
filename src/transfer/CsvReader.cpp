/*
 * Splits the text into rows by moving one cursor, m_pos, forward through it once. nextRow copies
 * runs of ordinary bytes whole, turns quoting on and off at each double quote, and ends a row at a
 * run of newline characters that newlineLength recognises. csvRows calls nextRow until the text is
 * used up and collects every row.
 */
#include "CsvReader.h"

#include <algorithm>

namespace vantrel {

std::size_t CsvReader::newlineLength(std::size_t at) const {
    const auto c = static_cast<unsigned char>(m_text[at]);
    // LF, VT, FF and CR are the one-byte newlines; the longer forms are compared only when their
    // lead byte matches, so most bytes cost a single test.
    if (c >= 0x0A && c <= 0x0D) return 1;
    const std::string_view rest = m_text.substr(at);
    if (c == 0xC2 && rest.starts_with("\xC2\x85")) return 2; // NEL
    if (c == 0xE2 && (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9"))) return 3;
    return 0;
}

namespace {
// Bytes that may end or split a field outside quotes: the quote, the separator and the first bytes of
// the newline characters. Runs of other bytes are copied whole.
bool special(unsigned char c) {
    return c == '"' || c == ',' || (c >= 0x0A && c <= 0x0D) || c == 0xC2 || c == 0xE2;
}
} // namespace

bool CsvReader::nextRow(std::vector<std::string>& fields) {
    fields.clear();
    const std::size_t n = m_text.size();
    if (m_pos >= n) return false;
    std::string field;
    bool quoted = false;
    while (m_pos < n) {
        const char c = m_text[m_pos];
        if (quoted) {
            if (c == '"') {
                if (m_pos + 1 < n && m_text[m_pos + 1] == '"') {
                    field += '"';
                    m_pos += 2;
                } else {
                    quoted = false;
                    ++m_pos;
                }
                continue;
            }
            // Inside quotes everything up to the next double quote is plain text, separators and
            // newlines included; with no closing quote, npos is clamped to n and the rest of the
            // text joins the field.
            const std::size_t end = std::min(m_text.find('"', m_pos), n);
            field.append(m_text, m_pos, end - m_pos);
            m_pos = end;
            continue;
        }
        if (c == '"') {
            quoted = true;
            ++m_pos;
        } else if (c == ',') {
            fields.push_back(std::move(field));
            field.clear();
            ++m_pos;
            while (m_pos < n && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t'))
                ++m_pos;
        } else if (std::size_t nl = newlineLength(m_pos)) {
            // Consumes the whole run, so "a\r\n\r\nb" gives the rows a and b with no empty row
            // between them.
            do {
                m_pos += nl;
            } while (m_pos < n && (nl = newlineLength(m_pos)) != 0);
            fields.push_back(std::move(field));
            return true;
        } else {
            // A lead byte 0xC2 or 0xE2 that starts no newline lands here and is copied as one byte
            // before the run continues.
            std::size_t end = m_pos + 1;
            while (end < n && !special(static_cast<unsigned char>(m_text[end])))
                ++end;
            field.append(m_text, m_pos, end - m_pos);
            m_pos = end;
        }
    }
    // At the end, "a," gives the two fields a and an empty one, while a row with no fields and an
    // empty field is dropped.
    if (!field.empty() || !fields.empty()) fields.push_back(std::move(field));
    return !fields.empty();
}

std::vector<std::vector<std::string>> CsvReader::csvRows(std::string_view text) {
    std::vector<std::vector<std::string>> rows;
    CsvReader reader(text);
    std::vector<std::string> row;
    while (reader.nextRow(row))
        rows.push_back(row);
    return rows;
}

} // namespace vantrel
