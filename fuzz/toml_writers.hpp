#pragma once
// The three TOML writers' sequences of line edits (Codex, Kimi Code, Grok
// Build) for one model, with what each of them owns in the file; shared by the
// fuzz target and the test that replays its corpus.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/toml_edit.hpp"

namespace velto::fuzz {

struct TomlOwned {
  std::vector<std::string> topKeys;
  // A whole table (empty prefix) or its keys that start with the prefix.
  std::vector<std::pair<std::string, std::string>> tables;
  std::vector<std::pair<std::string, std::string>> subTables;  // table, key
};

struct TomlWriterEdit {
  std::string text;
  std::vector<TomlWritten> written;
  TomlOwned owned;
};

inline TomlWriterEdit runTomlWriter(int writer, std::string_view old, const std::string& model) {
  const std::string base = tomlQuote("https://relay.example/v1"), key = tomlQuote("sk-fuzz");
  TomlEdit edit{std::string(old)};
  TomlOwned owned;
  auto modelTable = [&](std::string_view table) { return std::string(table) + "." + tomlQuote("velto/" + model); };
  auto dropModels = [&](std::string_view table) {
    const std::string prefix = std::string(table) + ".\"velto/";
    edit.removeSections([&](std::string_view name) { return name.starts_with(prefix); });
  };
  if (writer == 0) {  // Codex
    edit.setTop("model_provider", tomlQuote("velto"));
    edit.setTop("model", tomlQuote(model));
    edit.setTop("model_catalog_json", tomlQuote("velto-model-catalog.json"));
    edit.setSection("model_providers.velto", {{"name", tomlQuote("Velto")}, {"base_url", base},
                                              {"wire_api", tomlQuote("responses")},
                                              {"experimental_bearer_token", key}});
    owned = {{"model_provider", "model", "model_catalog_json"}, {}, {{"model_providers", "velto"}}};
  } else if (writer == 1) {  // Kimi Code
    edit.setTop("default_model", tomlQuote("velto/" + model));
    edit.setSection("providers.velto", {{"type", tomlQuote("openai")}, {"base_url", base}, {"api_key", key}});
    dropModels("models");
    edit.setSection(modelTable("models"), {{"provider", tomlQuote("velto")}, {"model", tomlQuote(model)},
                                           {"max_context_size", "200000"}, {"capabilities", "[\"tool_use\"]"}});
    owned = {{"default_model"}, {{"models", "velto/"}}, {{"providers", "velto"}}};
  } else {  // Grok Build
    edit.setSection("models", {{"default", tomlQuote("velto/" + model)}});
    dropModels("model");
    edit.setSection(modelTable("model"), {{"model", tomlQuote(model)}, {"base_url", base}, {"api_key", key},
                                          {"context_window", "200000"}});
    owned = {{}, {{"models", ""}, {"model", "velto/"}}, {}};
  }
  return {edit.text(), std::move(edit.written), std::move(owned)};
}

}  // namespace velto::fuzz
