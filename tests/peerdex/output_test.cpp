#include "peerdex/output.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace peerdex {
namespace {

TEST(EncodeOutputLine, WritesOnlyPresentMembers) {
  const std::vector<std::pair<Output, std::string>> cases = {
      {{.error = "missing_mode"}, R"({"error":"missing_mode"})"},
      {{.ok = false,
        .error = "contacts_access_denied",
        .auth_status = "denied",
        .results = Results{}},
       R"({"auth_status":"denied","error":"contacts_access_denied","ok":false,"results":{}})"},
      {{.ok = true, .auth_status = "authorized"}, R"({"auth_status":"authorized","ok":true})"},
      {{.ok = true,
        .auth_status = "limited",
        .results = Results{{"+1 555", {std::nullopt, "Acme"}}, {"", {"Ann", std::nullopt}}}},
       R"({"auth_status":"limited","ok":true,"results":{"":{"display_name":"Ann"},)"
       R"("+1 555":{"organization":"Acme"}}})"},
  };
  for (const auto& [output, json] : cases) {
    EXPECT_EQ(encodeOutputLine(output), json + "\n");
  }
}

TEST(EncodeOutputLine, EscapesAndStaysOnOneLine) {
  const std::string awkward = "q\"b\\s/\n\r\t\x01 \u00E9\U0001F600";
  const Output output{
      .ok = true, .auth_status = "authorized", .results = Results{{awkward, {awkward, awkward}}}};
  const std::string line = encodeOutputLine(output);
  ASSERT_EQ(line.find('\n'), line.size() - 1);
  const nlohmann::json read = nlohmann::json::parse(line);
  EXPECT_EQ(read["results"][awkward]["display_name"], awkward);
  EXPECT_EQ(read["results"][awkward]["organization"], awkward);
}

// The document as nlohmann's json objects, dumped whole: what the line must
// equal byte for byte, though it is written without them.
std::string dumpedAsObjects(const Output& output) {
  const auto enrichmentJson = [](const Enrichment& record) {
    nlohmann::json object = nlohmann::json::object();
    if (record.display_name) object["display_name"] = *record.display_name;
    if (record.organization) object["organization"] = *record.organization;
    return object;
  };
  nlohmann::json document = nlohmann::json::object();
  if (output.ok) document["ok"] = *output.ok;
  if (output.error) document["error"] = *output.error;
  if (output.auth_status) document["auth_status"] = *output.auth_status;
  if (output.results) {
    document["results"] = nlohmann::json::object();
    for (const auto& [handle, record] : *output.results) {
      document["results"][handle] = enrichmentJson(record);
    }
  }
  return document.dump() + "\n";
}

TEST(EncodeOutputLine, IsWhatDumpingTheDocumentAsJsonObjectsGives) {
  // Escapes of every kind, texts that sort before and after the member
  // names, bytes that order differently signed and unsigned, empty texts.
  const std::string controls = "\x01\x1F\x7F\b\f\n\r\t";
  const std::vector<Output> cases = {
      {},
      {.ok = false},
      {.error = "", .auth_status = ""},
      {.ok = true,
       .error = controls,
       .auth_status = "q\"b\\s/",
       .results = Results{{"", {}},
                          {"\xC3\xA9", {"\xF0\x9F\x98\x80", "\xE2\x80\xA8"}},
                          {"a", {std::nullopt, ""}},
                          {"Z", {"", std::nullopt}},
                          {controls, {controls, controls}},
                          {"\"quoted\"", {"\\", "/"}},
                          {"~", {"display_name", "organization"}}}},
  };
  for (const Output& output : cases) {
    EXPECT_EQ(encodeOutputLine(output), dumpedAsObjects(output));
  }
}

TEST(EncodeOutputLine, FallsBackWhenATextIsNotUtf8) {
  for (const Output& output :
       {Output{.ok = true, .auth_status = "authorized", .results = Results{{"\xC3", {"Ann"}}}},
        Output{.ok = true, .auth_status = "authorized", .results = Results{{"x", {"\xFF\xFE"}}}},
        Output{.error = "bad \xE2\x82"},
        // The last text of all, after every other was written.
        Output{.ok = true,
        .auth_status = "authorized",
        .results = Results{{"a", {"Ann"}}, {"b", {"Bo", "\xED\xA0\x80"}}}}}) {
    EXPECT_EQ(encodeOutputLine(output), "{\"error\":\"encode_failed\"}\n");
  }
}

TEST(Emit, WritesTheLineToTheDescriptor) {
  std::FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(emit({.error = "invalid_mode"}, fileno(stream)), Written::whole);
  std::rewind(stream);
  char buffer[64] = {};
  const size_t read = std::fread(buffer, 1, sizeof buffer, stream);
  EXPECT_EQ(std::string(buffer, read), "{\"error\":\"invalid_mode\"}\n");
  std::fclose(stream);
}

}  // namespace
}  // namespace peerdex
