#include "peerdex/output.h"

#include <nlohmann/json.hpp>
#include <string_view>

#include "text/write_whole.h"

namespace peerdex {

namespace {

// The line is written as dump() of the document as json objects would
// write it, without building those objects (a std::map each, of copied
// texts): each text goes through nlohmann's own serializer, the one dump()
// uses, which escapes it as dump() does and throws when it is not valid
// UTF-8; the punctuation around the texts is the document's fixed shape.
// Members stand in the order a json object keeps them, by name, and the
// results come in that order from their map. One serializer serves the
// whole line: dump() of each text would make one per text, at twice the
// cost. The serializer is nlohmann's detail, not its documented interface:
// output_test and the result_document fuzz target hold the line to dump()'s.
struct LineWriter {
  explicit LineWriter(std::string& out)
      : line(out),
        serializer(nlohmann::detail::output_adapter<char>(out), ' ',
                   nlohmann::json::error_handler_t::strict) {}

  void text(std::string_view value) {
    heldText.assign(value);
    serializer.dump(held, /*pretty_print=*/false, /*ensure_ascii=*/false, /*indent_step=*/0);
  }

  // Opens the member `name` (plain ASCII, written as it is) of the object
  // being written; `first` says whether it is the object's first.
  void member(std::string_view name, bool& first) {
    if (!first) line += ',';
    first = false;
    line += '"';
    line += name;
    line += "\":";
  }

  std::string& line;
  nlohmann::json held = std::string();  // the one string value every text is written as
  std::string& heldText = held.get_ref<std::string&>();
  nlohmann::detail::serializer<nlohmann::json> serializer;
};

void writeEnrichment(LineWriter& writer, const Enrichment& record) {
  bool first = true;
  writer.line += '{';
  if (record.display_name) {
    writer.member("display_name", first);
    writer.text(*record.display_name);
  }
  if (record.organization) {
    writer.member("organization", first);
    writer.text(*record.organization);
  }
  writer.line += '}';
}

void writeOutput(LineWriter& writer, const Output& output) {
  bool first = true;
  writer.line += '{';
  if (output.auth_status) {
    writer.member("auth_status", first);
    writer.text(*output.auth_status);
  }
  if (output.error) {
    writer.member("error", first);
    writer.text(*output.error);
  }
  if (output.ok) {
    writer.member("ok", first);
    writer.line += *output.ok ? "true" : "false";
  }
  if (output.results) {
    writer.member("results", first);
    writer.line += '{';
    bool firstResult = true;
    for (const auto& [handle, record] : *output.results) {
      if (!firstResult) writer.line += ',';
      firstResult = false;
      writer.text(handle);
      writer.line += ':';
      writeEnrichment(writer, record);
    }
    writer.line += '}';
  }
  writer.line += '}';
}

}  // namespace

std::string encodeOutputLine(const Output& output) {
  try {
    // Compact, and strict about UTF-8, so a text that is not valid UTF-8
    // fails the encoding as a whole.
    std::string line;
    LineWriter writer(line);
    writeOutput(writer, output);
    line += '\n';
    return line;
  } catch (const nlohmann::json::exception&) {
    return kEncodeFailedLine;
  }
  // std::bad_alloc goes on to the caller: memory that runs out is no
  // encoding failure, and the run answers that memory ran out.
}

Written emit(const Output& output, int descriptor) {
  const std::string line = encodeOutputLine(output);
  const std::size_t written = velloway::text::writeWhole(descriptor, line);
  if (written == line.size()) return Written::whole;
  return written == 0 ? Written::nothing : Written::cut;
}

}  // namespace peerdex
