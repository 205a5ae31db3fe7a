// libFuzzer target for the tokenizer: any bytes, decoded as a file would be, must split without a
// crash, and rows written back in the tokenizer's own quoting must split into the same rows again.
#include "platform/DecodedText.h"
#include "transfer/CsvReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace vantrel;

namespace {

// Every field quoted (so blanks, separators and newlines survive), every row ended by LF. An empty
// row of one empty field is written as "" so that it is not taken for an empty line.
std::string write(const std::vector<std::vector<std::string>>& rows) {
    std::string out;
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i) out += ',';
            out += '"';
            for (char c : row[i])
                out += c == '"' ? std::string("\"\"") : std::string(1, c);
            out += '"';
        }
        out += '\n';
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const DecodedText decoded = DecodedText::decode(bytes);
    const auto rows = CsvReader::csvRows(decoded.text());
    for (const auto& row : rows)
        if (row.empty()) std::abort(); // rows without fields are dropped
    // A first row of one empty field is what a blank first line gives; it writes back as "" and
    // reads back the same.
    if (CsvReader::csvRows(write(rows)) != rows) std::abort();
    return 0;
}
